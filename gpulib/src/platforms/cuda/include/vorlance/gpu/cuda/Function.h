#pragma once
// The CUDA half of Command and Function: the command's state (its queue's
// context and the wait flag), the kernel lookup through the process-wide module
// and kernel caches, and the launch.

#include <cuda.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/cuda/Context.h"

namespace vorlance {

namespace impl {

class Command : public std::enable_shared_from_this<Command> {
public:
    Command(const void* command_queue, bool wait_until_completed)
        : context(command_queue), wait_until_completed(wait_until_completed) {}

    cuda::Context context;
    bool wait_until_completed;
};

}  // namespace impl

namespace cuda {

// Finds a kernel by name in the module file and launches it.
//
// Kernel cache: queue -> kernel name -> CUfunction and the number of
// parameters the kernel declares (asked of the driver once, at the first
// lookup, so that every launch can check its bindings); the module a kernel came
// from is not part of the key, so on one queue a name resolves to the function
// found first. Module cache: queue -> FNV-1a 64 of the module path -> CUmodule.
// One mutex guards both, held across module loading and kernel lookup; both
// live until the process exits (modules are never unloaded).
class Function {
public:
    Function(Context* command, const std::string& kernel_name, const std::string& library_path);

    // One launch on the command's queue: a fresh encoder, the binder, the
    // argument check, the launch; with `wait` the call returns once the device
    // has finished. An extent with a zero width, height or depth launches
    // nothing (after the argument check).
    void execute(const std::function<vorlance::CommandEncoder::Size(vorlance::CommandEncoder&)>& binder, bool wait);

    // The geometry a launch of width x height x depth would get; nothing runs.
    vorlance::CommandEncoder::ComputeSize ask_compute_size(size_t width, size_t height, size_t depth);

    size_t get_block_max_size() const { return max_threads_per_block_; }
    const std::string& get_name() const { return kernel_name_; }
    const std::string& get_library_path() const { return library_path_; }
    Context* get_context() const { return command_; }
    CUfunction get_kernel() const { return kernel_; }
    // How many parameters the kernel declares; a launch must bind each of
    // them and no more.
    size_t get_parameter_count() const { return parameter_count_; }

private:
    Context* command_;
    std::string kernel_name_;
    std::string library_path_;
    CUfunction kernel_ = nullptr;
    size_t parameter_count_ = 0;
    size_t max_threads_per_block_ = 8;
};

}  // namespace cuda

namespace impl {

// In the CUDA backend the function state is cuda::Function itself.
class Function final : public cuda::Function {
public:
    using cuda::Function::Function;
};

}  // namespace impl

}  // namespace vorlance
