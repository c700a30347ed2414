#pragma once
// The backend state of commands and functions in the OpenCL builds.
//
// impl::Command is the queue's opencl::Context plus the wait flag.
// impl::Function finds or creates the cl_kernel of its name for its queue,
// building the program when the queue has none yet, and launches it.
//
// Programs and kernels stay in process-wide caches keyed by the command queue
// together with its context, so that a queue handle that the runtime hands
// out again for another context is never served the old context's kernels.
// They are never released: they live as long as the process. Each kernel is
// cached with the number of arguments it declares, asked of the runtime once
// when the kernel is created.
//
// A launch binds through a fresh encoder and is refused unless it bound every
// declared argument: the arguments of a shared cl_kernel outlive the launch
// that set them, so an argument a launch leaves out would silently be the one
// an earlier launch bound, perhaps an image released since.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/opencl/CommandEncoder.h"
#include "vorlance/gpu/opencl/Context.h"
#include "vorlance/gpu/opencl/Program.h"

namespace vorlance::impl {

class Command : public opencl::Context, public std::enable_shared_from_this<Command> {
public:
    Command(const void* command_queue, bool wait_until_completed)
        : opencl::Context(command_queue), wait_until_completed_(wait_until_completed) {}

    bool wait_until_completed() const { return wait_until_completed_; }
    void set_wait_until_completed(bool wait) { wait_until_completed_ = wait; }

private:
    bool wait_until_completed_;
};

class Function {
public:
    // Throws std::runtime_error: "Could not find embedded opencl source code for
    // '<name>'", "Unable to create kernel for: <name>", and the errors of the
    // program sources and builds.
    Function(Command* command, const std::string& kernel_name, const std::string& library_path);

    // Binds through a fresh encoder, refuses a launch that left a declared
    // argument unbound ("Argument <i> of kernel <name> is not set"), and
    // enqueues nothing for an extent with a zero width, height or depth.
    void execute(const vorlance::Function::Binder& block);
    const std::string& get_name() const { return kernel_name_; }
    const std::string& get_library_path() const { return library_path_; }
    size_t get_block_max_size() const { return encoder_->get_block_max_size(); }
    // The function's own encoder answers the geometry questions; launches
    // bind through an encoder of their own (see execute).
    const std::shared_ptr<opencl::CommandEncoder>& encoder() const { return encoder_; }
    cl_kernel kernel() const { return kernel_; }
    // CL_KERNEL_NUM_ARGS of the kernel.
    cl_uint argument_count() const { return argument_count_; }

    // The work dimension of a launch: 3 unless grid and block depth are both
    // 1; then 2 when the grid height is not 1; else 1 when the block height is
    // 1, otherwise 2.
    static cl_uint work_dimension(const vorlance::CommandEncoder::ComputeSize& size);

    // The steps of a program build, on this function's queue.
    opencl::ProgramBuilder builder() const { return opencl::ProgramBuilder(*command_, kernel_name_); }

private:
    Command* command_;
    std::string kernel_name_;
    std::string library_path_;
    cl_kernel kernel_ = nullptr;
    cl_uint argument_count_ = 0;
    std::shared_ptr<opencl::CommandEncoder> encoder_;
};

// Serialises every function construction and every launch of the process.
std::mutex& function_mutex();

}  // namespace vorlance::impl
