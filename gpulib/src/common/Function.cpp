/*
 * Turns a kernel name into a launchable function and runs it. Building a Function opens the queue
 * through its Command base, then finds the kernel in a process-wide cache, loading its program on
 * a miss. Each execute lets the binder set the arguments and return the extent, checks the
 * arguments, has the driver work out the sizes and launches; the public layer then counts the
 * launch. The cache is keyed by queue and context, and a queue's release notice drops its entries.
 */
#include "vorlance/gpu/common/Function.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "vorlance/gpu/Launches.h"
#include "vorlance/gpu/QueueRelease.h"
#include "vorlance/gpu/common/Arguments.h"

namespace vorlance {

namespace impl {

namespace {

// A queue and the context it belongs to.
using QueueKey = std::pair<const void*, const void*>;

// One mutex guards both maps, since a single lookup may fill both and forget has to clear both in
// one step.
struct Caches {
    std::mutex mutex;
    std::map<QueueKey, std::unordered_map<std::string, std::shared_ptr<driver::Kernel>>> kernels;
    std::map<QueueKey, std::unordered_map<uint64_t, void*>> programs;

    // A released queue's kernels and programs are forgotten, whatever context
    // they were found in: a later queue at the same address (of a context at
    // the old context's address, which a runtime may hand out again once the
    // context is gone) finds nothing and builds its own. Functions that still
    // hold a kernel keep it.
    void forget(const void* command_queue) {
        std::lock_guard lock(mutex);
        // Pairs compare by queue first, so the entries of one queue lie side by side whatever
        // their context, and a null context marks where they start.
        const QueueKey first{command_queue, nullptr};
        for (auto it = kernels.lower_bound(first); it != kernels.end() && it->first.first == command_queue;)
            it = kernels.erase(it);
        for (auto it = programs.lower_bound(first); it != programs.end() && it->first.first == command_queue;)
            it = programs.erase(it);
    }

    // Declared last, so the mutex and both maps are built before a notice can arrive.
    QueueReleaseSubscription release =
        subscribe_queue_release([this](const void* command_queue) { forget(command_queue); });
};

// Never destroyed, so functions made or queues released while static objects go at exit still find
// a live cache.
Caches& caches() {
    static Caches* instance = new Caches();
    return *instance;
}

// The lock is held through loading, so two threads asking for the same kernel cannot load its
// program twice; lookups for other kernels wait meanwhile.
std::shared_ptr<driver::Kernel> find_kernel(const driver::Queue& queue, const std::string& kernel_name,
                                            const std::string& library_path) {
    Caches& cache = caches();
    std::lock_guard lock(cache.mutex);
    const QueueKey key{queue.get_command_queue(), queue.get_context_handle()};
    auto& kernels = cache.kernels[key];
    if (const auto hit = kernels.find(kernel_name); hit != kernels.end()) return hit->second;

    const uint64_t program_key = driver::program_key(library_path, kernel_name);
    auto& programs = cache.programs[key];
    void* program = nullptr;
    if (const auto found = programs.find(program_key); found != programs.end()) program = found->second;
    // A null entry counts as not loaded. The program is stored only once load_program has
    // returned, so a throw leaves no entry and the next call tries again.
    if (program == nullptr) {
        program = driver::load_program(queue, program_key, library_path, kernel_name);
        programs[program_key] = program;
    }
    // Filled before it is stored, so a lookup that throws leaves no half-made kernel in the cache.
    auto kernel = std::make_shared<driver::Kernel>();
    driver::find_kernel(queue, program, kernel_name, *kernel);
    kernels[kernel_name] = kernel;
    return kernel;
}

}  // namespace

// The lookup reads queue_, not the parameter, which has been moved from. The class must therefore
// declare queue_, kernel_name_ and library_path_ ahead of kernel_.
Function::Function(std::shared_ptr<const driver::Queue> queue, const std::string& kernel_name,
                   const std::string& library_path)
    : queue_(std::move(queue)),
      kernel_name_(kernel_name),
      library_path_(library_path),
      kernel_(find_kernel(*queue_, kernel_name_, library_path_)) {}

CommandEncoder::Size Function::execute(const vorlance::Function::Binder& binder, bool wait) const {
    if (!binder) throw std::bad_function_call();
    Arguments arguments(*queue_, *kernel_, kernel_name_);
    const CommandEncoder::Size extent = binder(arguments);
    // Runs after the binder, when the arguments are set, and before the test for an empty extent,
    // so an empty launch has its arguments checked too.
    arguments.check();
    // Nothing to cover: an empty launch is no launch. Both runtimes refuse a
    // range with a zero dimension.
    if (extent.width == 0 || extent.height == 0 || extent.depth == 0) return extent;
    const CommandEncoder::ComputeSize size =
        driver::compute_size(*queue_, *kernel_, extent.width, extent.height, extent.depth);
    driver::launch(*queue_, *kernel_, kernel_name_, arguments, size, wait);
    return extent;
}

// The same driver computation that execute uses, without launching anything.
CommandEncoder::ComputeSize Function::ask_compute_size(size_t width, size_t height, size_t depth) const {
    return driver::compute_size(*queue_, *kernel_, width, height, depth);
}

}  // namespace impl

// ---- The public object model over the shared state.

Command::Command(const void* command_queue, bool wait_until_completed)
    : impl_(std::make_shared<impl::Command>(driver::open_queue(command_queue), wait_until_completed)) {}

// The flag is read at each execute, so a change applies from the next launch on.
void Command::set_wait_completed(bool wait_until_completed) {
    impl_->wait_until_completed = wait_until_completed;
}

bool Command::get_wait_completed() const {
    return impl_->wait_until_completed;
}

TextureSize Command::get_max_texture_size(TextureDesc::Type type) const {
    return impl_->queue->get_max_texture_size(type);
}

const void* Command::get_command_queue() const {
    return impl_->queue->get_command_queue();
}

// The Command base is built first, so impl_->queue is already open here and both halves share that
// one queue.
Function::Function(const void* command_queue, const std::string& kernel_name, bool wait_until_completed,
                   const std::string& library_path)
    : Command(command_queue, wait_until_completed),
      function_impl_(std::make_shared<impl::Function>(impl_->queue, kernel_name, library_path)) {}

size_t Function::get_block_max_size() const {
    return function_impl_->get_block_max_size();
}

CommandEncoder::ComputeSize Function::ask_compute_size(size_t width, size_t height, size_t depth) const {
    return function_impl_->ask_compute_size(width, height, depth);
}

void Function::execute(const Binder& binder) {
    // Counted after execute returns, so a launch that throws is not counted.
    impl::count_launch(function_impl_->execute(binder, impl_->wait_until_completed));
}

const std::string& Function::get_name() const {
    return function_impl_->get_name();
}

const std::string& Function::get_library_path() const {
    return function_impl_->get_library_path();
}

}  // namespace vorlance
