// What the CUDA backend supplies to the shared code (vorlance/gpu/common/Driver.h):
// queue records, module loading, kernel lookup, argument forms and the launch.
#include "vorlance/gpu/common/Driver.h"

#include <cuda.h>
#include <cuda_runtime.h>

#include <array>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

#include "vorlance/foundation/Hash.h"
#include "vorlance/gpu/DeviceDialect.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/StreamSpace.h"
#include "vorlance/gpu/common/Arguments.h"
#include "vorlance/gpu/cuda/Context.h"
#include "vorlance/gpu/cuda/ErrorText.h"
#include "vorlance/gpu/cuda/Memory.h"
#include "vorlance/gpu/cuda/Texture.h"

namespace vorlance::driver {

namespace {

constexpr const char* source_file = "src/platforms/cuda/Function";

// The cast is unchecked, so it holds only for queues that open_queue made, because those are
// cuda::Context objects.
const cuda::Context& context_of(const Queue& queue) {
    return static_cast<const cuda::Context&>(queue);
}

// The module path of a function: its own, else the program's.
std::string module_path(const std::string& library_path) {
    // program_key and load_program both resolve the path here, so the key and the loaded file
    // belong together as long as the program-wide path does not change between the two calls.
    return library_path.empty() ? gpu_library_path() : library_path;
}

// A plain cast would wrap silently: 4294967296 would become 0. Zero itself passes through
// unchanged.
unsigned int launch_dimension(size_t value, const std::string& kernel_name) {
    if (value > UINT_MAX) {
        throw std::runtime_error("Launch of kernel " + kernel_name +
                                 " exceeds the grid limits: " + std::to_string(value));
    }
    return static_cast<unsigned int>(value);
}

// Releases an event on every way out of a waiting launch.
struct EventGuard {
    // Stays null until cudaEventCreate succeeds, so a failed creation leaves the destructor
    // nothing to destroy.
    cudaEvent_t event = nullptr;
    ~EventGuard() {
        if (event != nullptr) cudaEventDestroy(event);
    }
};

}  // namespace

std::shared_ptr<const Queue> open_queue(const void* command_queue) {
    return std::make_shared<cuda::Context>(command_queue);
}

// The driver's stream id is unique for the life of the process, while a handle value may be used
// again once its stream is destroyed. A driver error is thrown, so a returned id is a real one.
uint64_t queue_identity(const void* command_queue) {
    unsigned long long id = 0;
    cuda::check_cuda(cuStreamGetId(static_cast<CUstream>(const_cast<void*>(command_queue)), &id),
                     "src/platforms/cuda/Context", __LINE__, "", "cuStreamGetId(command_queue, &id)");
    return id;
}

// The key depends on the module path alone, so all kernels of one module share a key. The kernel
// name only serves the error text.
uint64_t program_key(const std::string& library_path, const std::string& kernel_name) {
    const std::string path = module_path(library_path);
    // No module data is built into the programs, so there is nothing to fall
    // back to.
    if (path.empty()) throw std::runtime_error("Could not find path to CUDA module for '" + kernel_name + "'");
    return fnv1a64(path);
}

void* load_program(const Queue& queue, uint64_t /*key*/, const std::string& library_path,
                   const std::string& /*kernel_name*/) {
    const std::string path = module_path(library_path);
    // cuModuleLoad loads into whichever context is current, so the queue's own context has to be
    // current before the call.
    cuda::CurrentContext scope(context_of(queue));
    CUmodule module = nullptr;
    try {
        cuda::check_cuda(cuModuleLoad(&module, path.c_str()), source_file, __LINE__, "",
                         "cuModuleLoad(&module, p_path.c_str())");
    } catch (const std::runtime_error& e) {
        // The text from check_cuda names the call but not the file, so the path is added here and
        // the error thrown again.
        throw std::runtime_error(std::string(e.what()) + " module: " + path);
    }
    scope.pop();
    // The handle travels as an untyped pointer; find_kernel casts it back to CUmodule.
    return module;
}

// Fills the kernel record from a module that load_program returned for the same context. The
// handle is stored only after every parameter has been read, so a failure on the way leaves the
// previous handle in place, though the size list may already have changed.
void find_kernel(const Queue& queue, void* program, const std::string& kernel_name, Kernel& kernel) {
    const cuda::Context& context = context_of(queue);
    cuda::CurrentContext scope(context);
    CUfunction function = nullptr;
    try {
        cuda::check_cuda(cuModuleGetFunction(&function, static_cast<CUmodule>(program), kernel_name.c_str()),
                         source_file, __LINE__, "", "cuModuleGetFunction(&kernel_, module, kernel_name_.c_str())");
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) + " kernel: " + kernel_name);
    }
    // The driver answers CUDA_ERROR_INVALID_VALUE for the first index at or
    // beyond the kernel's parameters, so counting up to that answer gives the
    // parameters and their sizes.
    kernel.parameter_sizes.clear();
    // There is no upper bound in the loop: it ends by the break or by a throw. A kernel with three
    // parameters answers for indices 0, 1 and 2 and is refused at 3, which leaves three sizes in
    // the list.
    for (size_t index = 0;; ++index) {
        size_t offset = 0;
        size_t size = 0;
        const CUresult result = cuFuncGetParamInfo(function, index, &offset, &size);
        // This test must come before check_cuda, which would turn the expected end of the list
        // into an exception.
        if (result == CUDA_ERROR_INVALID_VALUE) break;
        cuda::check_cuda(result, source_file, __LINE__, kernel_name,
                         "cuFuncGetParamInfo(kernel, index, &offset, &size)");
        // Sizes are appended in index order, so entry i belongs to parameter i, the same numbering
        // launch uses for its pointers.
        kernel.parameter_sizes.push_back(size);
    }
    kernel.handle = function;
    kernel.block_max_size = context.get_max_threads_per_block();
    scope.pop();
}

// Square blocks of E x E threads, E the device's resident blocks per
// multiprocessor; grid (ceil(W / E), ceil(H / E), D).
CommandEncoder::ComputeSize compute_size(const Queue& queue, const Kernel& /*kernel*/, size_t width, size_t height,
                                         size_t depth) {
    // The edge must not be zero, as it divides below. With an edge of 16, a 1920 x 1080 extent
    // gives a grid of 120 x 68 blocks. These cover 1088 rows, so threads also run for 8 rows
    // beyond the extent and the kernel has to expect such positions.
    const size_t edge = context_of(queue).get_device_ref().block_edge;
    CommandEncoder::ComputeSize size;
    size.block = {edge, edge, 1};
    size.grid = {(width + edge - 1) / edge, (height + edge - 1) / edge, depth};
    // Holds the blocks in one layer of the grid, 8160 in the example of 120 x 68, with the depth
    // left out.
    size.threads_in_grid = size.grid.width * size.grid.height;
    return size;
}

// Needs a kernel filled by find_kernel. The grid is passed on as it is, and the driver refuses a
// zero dimension, so an empty extent has to be dealt with before this call. Without wait the
// function returns once the kernel is queued.
void launch(const Queue& queue, Kernel& kernel, const std::string& kernel_name, const impl::Arguments& arguments,
            const CommandEncoder::ComputeSize& size, bool wait) {
    // The driver reads parameter i through pointer i, as many bytes as the
    // kernel declares for it (the argument list has checked the sizes).
    constexpr size_t inline_parameters = 64;
    // Up to 64 pointers stay on the stack, so an ordinary launch allocates nothing for them. From
    // 65 on the vector takes over; it is declared at function level because pointers refers into
    // it until the launch call.
    std::array<void*, inline_parameters> inline_pointers{};
    std::vector<void*> more_pointers;
    void** pointers = inline_pointers.data();
    if (arguments.size() > inline_parameters) {
        more_pointers.resize(arguments.size());
        pointers = more_pointers.data();
    }
    // The driver's signature asks for non-const pointers, but it only reads the parameter values
    // through them, and it does so during the launch call.
    for (size_t i = 0; i < arguments.size(); ++i) pointers[i] = const_cast<void*>(arguments.at(i).bytes);

    // All six dimensions are narrowed before the context is made current, so an oversized launch
    // throws without having touched the driver.
    const unsigned int grid[3] = {launch_dimension(size.grid.width, kernel_name),
                                  launch_dimension(size.grid.height, kernel_name),
                                  launch_dimension(size.grid.depth, kernel_name)};
    const unsigned int block[3] = {launch_dimension(size.block.width, kernel_name),
                                   launch_dimension(size.block.height, kernel_name),
                                   launch_dimension(size.block.depth, kernel_name)};
    const cuda::Context& context = context_of(queue);
    cuda::CurrentContext scope(context);
    CUstream stream = context.get_cu_command_queue();
    // The 0 asks for no dynamic shared memory. The final null is the alternative way of passing
    // parameters, which must stay unused when the pointer array is given.
    cuda::check_cuda(cuLaunchKernel(static_cast<CUfunction>(kernel.handle), grid[0], grid[1], grid[2], block[0],
                                    block[1], block[2], 0, stream, pointers, nullptr),
                     source_file, __LINE__, kernel_name,
                     "cuLaunchKernel( kernel_, compute_size.grid.width, compute_size.grid.height, "
                     "compute_size.grid.depth, compute_size.block.width, compute_size.block.height, "
                     "compute_size.block.depth, 0, command_->get_cu_command_queue(), encoder->args_.data(), nullptr)");
    if (wait) {
        // The event goes on the command's own stream: a non-blocking stream a
        // host hands in does not wait for the default stream, so an event there
        // could complete before this kernel has run.
        EventGuard stop;
        cuda::check_cuda(cudaEventCreate(&stop.event), source_file, __LINE__, kernel_name, "cudaEventCreate(&stop)");
        cuda::check_cuda(cudaEventRecord(stop.event, stream), source_file, __LINE__, kernel_name,
                         "cudaEventRecord(stop, command_->get_cu_command_queue())");
        // Blocks the host until the stream has reached the event, which means this kernel and
        // everything queued before it on the stream. The guard then destroys the event at the end
        // of this block, while the context is still current.
        cuda::check_cuda(cudaEventSynchronize(stop.event), source_file, __LINE__, kernel_name,
                         "cudaEventSynchronize(stop)");
    }
    scope.pop();
}

// Three lanes of four bytes lie packed in CUDA, whereas OpenCL gives a three-lane vector the room
// of four, 16 bytes.
size_t three_lane_bytes() {
    return 12;
}

void set_stream_space(impl::Arguments& arguments, const StreamSpace& space, int index) {
    const auto record = make_stream_space_record<VRLN_StreamSpaceCuda>(space);
    arguments.set(static_cast<const void*>(&record), sizeof record, index);
}

// Never returns. The meaning of declared depends on the refusal: the number of parameters for
// undeclared, a size in bytes for wrong_size. The given size is used for wrong_size alone.
void refuse_argument(Refusal refusal, ArgumentKind /*kind*/, const std::string& kernel_name, int index, size_t declared,
                     size_t given) {
    const std::string head = "Unable to bind argument " + std::to_string(index) + " of kernel " + kernel_name;
    switch (refusal) {
        case Refusal::no_bytes:
            throw std::runtime_error(head + ": no bytes given");
        case Refusal::no_texture:
            throw std::runtime_error(head + ": no texture");
        case Refusal::undeclared:
            throw std::runtime_error("Argument " + std::to_string(index) + " of kernel " + kernel_name +
                                     " is not declared: the kernel takes " + std::to_string(declared) +
                                     (declared == 1 ? " argument" : " arguments"));
        case Refusal::wrong_size:
            throw std::runtime_error(head + ": the parameter takes " + std::to_string(declared) + " bytes, not " +
                                     std::to_string(given));
    }
    // Reached only by a refusal the switch does not list, so that such a value still throws.
    throw std::runtime_error(head);
}

std::shared_ptr<TextureHolder> make_texture(const void* command_queue, const TextureDesc& desc, const void* from_memory,
                                            bool is_device_buffer) {
    return std::make_shared<cuda::TextureHolder>(command_queue, desc, from_memory, is_device_buffer);
}

// Half floats of two and three dimensions take 16-bit channels on devices of
// compute capability 5 and later; there is no one-dimensional half storage.
size_t stored_texel_bytes(const void* command_queue, const TextureDesc& desc) {
    // These sizes have to agree with the wrappers that make_wrapper picks in Texture.cpp,
    // otherwise callers would compute wrong row lengths.
    switch (desc.pixel_format) {
        case TextureDesc::rgba8uint:
            return 4;
        case TextureDesc::rgba16uint:
            return 8;
        case TextureDesc::rgba16float:
            // Four channels of two bytes make 8, four full floats make 16. The type is tested
            // first, so a one-dimensional texture does not open a context for the query.
            return desc.type != TextureDesc::i1d && cuda::Context(command_queue).has_half_texture() ? 8 : 16;
        default:
            return 16;
    }
}

// Returns false, with nothing queued, when a direct array copy is not possible, and leaves another
// way to the caller. CUDA errors are thrown instead.
bool copy_texture(const Queue& queue, const TextureHolder& source, TextureHolder& destination, bool wait) {
    const auto* from = dynamic_cast<const cuda::TextureHolder*>(&source);
    auto* to = dynamic_cast<cuda::TextureHolder*>(&destination);
    if (from == nullptr || to == nullptr) return false;
    const cuda::Context& context = context_of(queue);
    // Both textures must live in the context of the queue that runs the copy, since the call is
    // made with that context current.
    if (from->context().get_context_handle() != context.get_context_handle() ||
        to->context().get_context_handle() != context.get_context_handle()) {
        return false;
    }
    const nvcc::texture& texels = from->wrapper();
    nvcc::texture& target = to->wrapper();
    // An array copy moves raw texels and converts nothing, so a texture of 8-byte half texels
    // cannot be copied into one of 16-byte float texels.
    if (texels.texel_bytes() != target.texel_bytes()) return false;
    cuda::CurrentContext scope(context);
    CUstream stream = context.get_cu_command_queue();
    cudaMemcpy3DParms copy;
    // Zeroing puts both positions at the origin and leaves the pitched pointers null. The call
    // accepts either an array or a pointer for each side, not both.
    std::memset(&copy, 0, sizeof copy);
    copy.srcArray = const_cast<cudaArray_t>(texels.get_contents());
    copy.dstArray = target.get_contents();
    // The extent is counted in texels, as arrays take part, and comes from the source; the
    // destination must be at least as large.
    copy.extent = make_cudaExtent(texels.get_width(), texels.get_height(), texels.get_depth());
    copy.kind = cudaMemcpyDeviceToDevice;
    cuda::check_cuda(cudaMemcpy3DAsync(&copy, stream), source_file, __LINE__, "kernel_vorlance_pass",
                     "cudaMemcpy3DAsync(&copy, get_cu_command_queue())");
    if (wait) {
        // Waits for everything queued on the stream, not for this copy alone.
        cuda::check_cuda(cudaStreamSynchronize(stream), source_file, __LINE__, "kernel_vorlance_pass",
                         "cudaStreamSynchronize(get_cu_command_queue())");
    }
    scope.pop();
    return true;
}

std::shared_ptr<MemoryHolder> make_buffer(const void* command_queue, const void* data, size_t length, int flags) {
    return std::make_shared<cuda::MemoryHolder>(command_queue, data, length, flags);
}

// The holder made here does not own the memory, so the caller must keep the buffer alive for as
// long as the holder is in use.
std::shared_ptr<MemoryHolder> wrap_buffer(const void* command_queue, const void* device_buffer) {
    return cuda::MemoryHolder::wrap_device_memory(command_queue, device_buffer);
}

}  // namespace vorlance::driver

namespace vorlance {

DeviceDialect device_dialect() {
    return DeviceDialect::cuda;
}

}  // namespace vorlance
