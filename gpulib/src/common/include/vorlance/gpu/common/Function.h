#pragma once
// The shared state behind Command and Function: a command's queue record and
// wait flag; a function's kernel, found once per queue through the
// process-wide kernel and program caches, and its launch.
//
// Caches: (queue, context) -> kernel name -> kernel record, and (queue,
// context) -> program key -> program. On one queue a kernel name resolves to
// the kernel found first, whatever module or program a later function names.
// One mutex guards both caches and is held across a miss (program loading and
// building included), so two functions never load the same program twice.
// Failures are never cached. Both caches live until the process ends:
// programs are never unloaded and kernels never released, also for functions
// that static destructors still launch. The release notice of a queue
// (vorlance/gpu/QueueRelease.h) makes both forget that queue's entries.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/common/Driver.h"

namespace vorlance::impl {

class Command {
public:
    Command(std::shared_ptr<const driver::Queue> queue, bool wait_until_completed)
        : queue(std::move(queue)), wait_until_completed(wait_until_completed) {}

    std::shared_ptr<const driver::Queue> queue;
    bool wait_until_completed;
};

// Counts one pass over textures of that extent for launch_count() and the
// launch recorders: a kernel launch or a copy command that stands for one.
void count_launch(const CommandEncoder::Size& extent);

class Function {
public:
    // Throws std::runtime_error with the backend's texts when the kernel
    // cannot be found.
    Function(std::shared_ptr<const driver::Queue> queue, const std::string& kernel_name,
             const std::string& library_path);

    // One launch: the binder fills an argument list, which must bind every
    // declared parameter; an extent with a zero width, height or depth then
    // launches nothing; with `wait` the call returns once the device has
    // finished.
    // Returns the extent the binder gave.
    CommandEncoder::Size execute(const vorlance::Function::Binder& binder, bool wait) const;
    CommandEncoder::ComputeSize ask_compute_size(size_t width, size_t height, size_t depth) const;
    size_t get_block_max_size() const { return kernel_->block_max_size; }
    const std::string& get_name() const { return kernel_name_; }
    const std::string& get_library_path() const { return library_path_; }
    const driver::Kernel& kernel() const { return *kernel_; }

private:
    std::shared_ptr<const driver::Queue> queue_;
    std::string kernel_name_;
    std::string library_path_;
    std::shared_ptr<driver::Kernel> kernel_;
};

}  // namespace vorlance::impl
