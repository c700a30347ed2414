/*
 * Turns a kernel name into an OpenCL kernel and launches it with arguments bound by the caller.
 * Constructing impl::Function looks up the kernel by queue and context; on a miss it gets the
 * program from a second cache or has ProgramBuilder make it, then creates the kernel. Each execute
 * binds arguments through a fresh encoder and enqueues that shared kernel. function_mutex covers
 * both caches and the bind-and-enqueue sequence. The public Command and Function at the end
 * forward to these impl objects.
 */
#include "vorlance/gpu/opencl/Function.h"

#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "vorlance/foundation/Hash.h"
#include "vorlance/gpu/opencl/ProgramSource.h"

namespace vorlance {

namespace impl {

namespace {

// A queue and the context it belongs to.
using QueueKey = std::pair<cl_command_queue, cl_context>;

// A kernel and the number of arguments it declares.
struct KernelRecord {
    cl_kernel kernel = nullptr;
    cl_uint argument_count = 0;
};

// Guarded by function_mutex. Only successfully created objects are stored.
std::map<QueueKey, std::unordered_map<std::string, KernelRecord>>& kernel_cache() {
    // Allocated once and not deleted here, so no static destructor tears the map down while the
    // process exits.
    static auto* cache = new std::map<QueueKey, std::unordered_map<std::string, KernelRecord>>();
    return *cache;
}
// The inner key is the hash of the library path, or for embedded source the value returned by
// get_embedded_opencl_source.
std::map<QueueKey, std::unordered_map<uint64_t, cl_program>>& program_cache() {
    static auto* cache = new std::map<QueueKey, std::unordered_map<uint64_t, cl_program>>();
    return *cache;
}

}  // namespace

// Construction holds this lock while ProgramBuilder takes program_build_mutex, so the order is
// this mutex first; taking them the other way round could deadlock.
std::mutex& function_mutex() {
    static std::mutex mutex;
    return mutex;
}

Function::Function(Command* command, const std::string& kernel_name, const std::string& library_path)
    : command_(command), kernel_name_(kernel_name), library_path_(library_path) {
    std::lock_guard<std::mutex> lock(function_mutex());
    const QueueKey key{command_->queue(), command_->get_context()};

    auto& kernels = kernel_cache()[key];
    if (auto found = kernels.find(kernel_name_); found != kernels.end()) {
        kernel_ = found->second.kernel;
        argument_count_ = found->second.argument_count;
    } else {
        std::string text;
        uint64_t program_key = 0;
        // A library path is hashed without loading its text, which is read only if the program is
        // missing from the cache. Embedded text is fetched at once because its key comes with it.
        if (!library_path_.empty()) {
            program_key = fnv1a64(library_path_);
        } else {
            program_key = opencl::get_embedded_opencl_source(text);
            if (text.empty()) {
                throw std::runtime_error("Could not find embedded opencl source code for '" + kernel_name_ + "'");
            }
        }

        auto& programs = program_cache()[key];
        cl_program program = nullptr;
        if (auto p = programs.find(program_key); p != programs.end()) program = p->second;
        if (program == nullptr) {
            if (!library_path_.empty()) opencl::find_named_opencl_source(text, library_path_);
            // The order matters: cache_check looks for a usable file, build_and_store_binary tries
            // to create one if there is none, and make_program then loads that file or compiles.
            // It throws on failure, so a null program is not cached.
            const opencl::ProgramBuilder steps = builder();
            if (!steps.cache_check(text)) steps.build_and_store_binary(text);
            program = steps.make_program(text, library_path_, kernel_name_);
            programs[program_key] = program;
        }

        cl_int code = CL_SUCCESS;
        cl_kernel kernel = clCreateKernel(program, kernel_name_.c_str(), &code);
        // A failure is not remembered: the next construction tries again and
        // fails the same way, instead of "succeeding" with a null kernel.
        if (code != CL_SUCCESS || kernel == nullptr) {
            throw std::runtime_error("Unable to create kernel for: " + kernel_name_);
        }
        cl_uint count = 0;
        code = clGetKernelInfo(kernel, CL_KERNEL_NUM_ARGS, sizeof count, &count, nullptr);
        if (code != CL_SUCCESS) {
            clReleaseKernel(kernel);
            throw std::runtime_error("Unable to get the argument count of kernel " + kernel_name_ +
                                     ", error code: " + std::to_string(code));
        }
        // Stored only after both OpenCL calls succeeded, so a cache hit can use the handle and
        // count without checking them again.
        kernels[kernel_name_] = KernelRecord{kernel, count};
        kernel_ = kernel;
        argument_count_ = count;
    }
    // This encoder answers size queries made outside a launch; execute builds its own.
    encoder_ =
        std::make_shared<opencl::CommandEncoder>(kernel_, kernel_name_, command_->get_device_id(), argument_count_);
}

// Picks the smallest dimension count that still covers grid and block. Grid 64x1x1 with block
// 8x1x1 gives 1, the same grid with block 8x4x1 gives 2, and a depth above 1 in either gives 3.
cl_uint Function::work_dimension(const vorlance::CommandEncoder::ComputeSize& size) {
    if (!(size.grid.depth == 1 && size.block.depth == 1)) return 3;
    if (size.grid.height != 1) return 2;
    return size.block.height == 1 ? 1 : 2;
}

void Function::execute(const vorlance::Function::Binder& block) {
    // Kernels are shared between Function objects, and OpenCL keeps arguments on the kernel
    // object. Without the lock, another thread could overwrite them between binding and
    // enqueueing.
    std::lock_guard<std::mutex> lock(function_mutex());
    if (!block) throw std::bad_function_call();
    // The bindings of this launch only: what earlier launches set on the shared
    // kernel object does not count.
    opencl::CommandEncoder encoder(kernel_, kernel_name_, command_->get_device_id(), argument_count_);
    // The binder runs with function_mutex held, so it must not construct or execute another
    // Function: the mutex is not recursive.
    const vorlance::CommandEncoder::Size extent = block(encoder);
    encoder.check_arguments();
    // Nothing to cover: an empty launch is no launch (a zero global size is an
    // error in OpenCL).
    if (extent.width == 0 || extent.height == 0 || extent.depth == 0) return;
    const vorlance::CommandEncoder::ComputeSize size = encoder.ask_compute_size(extent);
    const cl_uint dims = work_dimension(size);
    const size_t global[3] = {size.grid.width, size.grid.height, size.grid.depth};
    const size_t local[3] = {size.block.width, size.block.height, size.block.depth};
    // An event is requested only when waiting; otherwise there is none to release.
    const bool wait = command_->wait_until_completed();
    cl_event event = nullptr;
    // OpenCL captures the argument values at enqueue, so the kernel can be bound anew after this
    // returns even if the launch has not finished.
    cl_int code = clEnqueueNDRangeKernel(command_->queue(), kernel_, dims, nullptr, global, local, 0, nullptr,
                                         wait ? &event : nullptr);
    if (code != CL_SUCCESS) {
        throw std::runtime_error("Unable to enqueue kernel: " + kernel_name_ + " error code: " + std::to_string(code));
    }
    if (wait) {
        code = clWaitForEvents(1, &event);
        clReleaseEvent(event);
        if (code != CL_SUCCESS) {
            throw std::runtime_error("Unable to waiting execution of kernel: " + kernel_name_ +
                                     " error code: " + std::to_string(code));
        }
    }
}

}  // namespace impl

// The public command and function operations of this backend.

Command::Command(const void* command_queue, bool wait_until_completed)
    : impl_(std::make_shared<impl::Command>(command_queue, wait_until_completed)) {}

// Execute reads the flag at each launch, so a change also applies to a Function that already
// exists.
void Command::set_wait_completed(bool wait_until_completed) {
    impl_->set_wait_until_completed(wait_until_completed);
}
bool Command::get_wait_completed() const {
    return impl_->wait_until_completed();
}
const void* Command::get_command_queue() const {
    return impl_->get_command_queue();
}

TextureSize Command::get_max_texture_size(TextureDesc::Type type) const {
    const opencl::TextureLimits limits = impl_->get_max_texture_size(int(type));
    return TextureSize{limits.width, limits.height, limits.depth};
}

// The Command base is built first, so impl_ exists when its raw pointer is passed on. That pointer
// is kept for later launches and must not outlive the command.
Function::Function(const void* command_queue, const std::string& kernel_name, bool wait_until_completed,
                   const std::string& library_path)
    : Command(command_queue, wait_until_completed),
      function_impl_(std::make_shared<impl::Function>(impl_.get(), kernel_name, library_path)) {}

size_t Function::get_block_max_size() const {
    return function_impl_->get_block_max_size();
}

CommandEncoder::ComputeSize Function::ask_compute_size(size_t width, size_t height, size_t depth) const {
    return function_impl_->encoder()->ask_compute_size(width, height, depth);
}

void Function::execute(const Binder& binder) {
    function_impl_->execute(binder);
}
const std::string& Function::get_name() const {
    return function_impl_->get_name();
}
const std::string& Function::get_library_path() const {
    return function_impl_->get_library_path();
}

}  // namespace vorlance
