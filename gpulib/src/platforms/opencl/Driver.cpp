// What the OpenCL backend supplies to the shared code (vorlance/gpu/common/Driver.h):
// queue records, program building, kernel lookup, argument forms and the launch.
#include "vorlance/gpu/common/Driver.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vorlance/foundation/Hash.h"
#include "vorlance/gpu/DeviceDialect.h"
#include "vorlance/gpu/StreamSpace.h"
#include "vorlance/gpu/common/Arguments.h"
#include "vorlance/gpu/opencl/Context.h"
#include "vorlance/gpu/opencl/Launch.h"
#include "vorlance/gpu/opencl/Memory.h"
#include "vorlance/gpu/opencl/Program.h"
#include "vorlance/gpu/opencl/ProgramSource.h"
#include "vorlance/gpu/opencl/Texture.h"

namespace vorlance {

namespace opencl {

CommandEncoder::ComputeSize compute_size_for(size_t m, size_t width, size_t height, size_t depth) {
    CommandEncoder::Size block{16, 16, 1};
    if (m <= 256) {
        block.width = std::min<size_t>(16, m);
        block.height = m / 16;
    } else if (m <= 1024) {
        block.width = m / 16;
        block.height = 16;
    } else {
        block.width = m / 32;
        block.height = 32;
    }
    // A work-group limit below 16 would make the first rule's height 0 and the
    // global size impossible to form; such a kernel runs in rows of m items.
    block.width = std::max<size_t>(block.width, 1);
    block.height = std::max<size_t>(block.height, 1);
    const size_t gx = (width + block.width - 1) / block.width;
    const size_t gy = (height + block.height - 1) / block.height;
    CommandEncoder::ComputeSize size;
    size.block = block;
    size.grid = CommandEncoder::Size{block.width * gx, block.height * gy, depth};
    size.threads_in_grid = gx * gy;
    return size;
}

cl_uint work_dimension(const CommandEncoder::ComputeSize& size) {
    if (!(size.grid.depth == 1 && size.block.depth == 1)) return 3;
    if (size.grid.height != 1) return 2;
    return size.block.height == 1 ? 1 : 2;
}

}  // namespace opencl

namespace driver {

namespace {

const opencl::Context& context_of(const Queue& queue) {
    return static_cast<const opencl::Context&>(queue);
}

[[noreturn]] void memory_object_error(const std::string& kernel_name, int index) {
    throw std::runtime_error("Unable to pass to kernel " + kernel_name +
                             " the memory object at index: " + std::to_string(index));
}

// The runtime's refusal of one argument, in the words of its kind.
[[noreturn]] void binding_error(ArgumentKind kind, const std::string& kernel_name, int index, cl_int code) {
    switch (kind) {
        case ArgumentKind::buffer:
            memory_object_error(kernel_name, index);
        case ArgumentKind::texture:
            throw std::runtime_error("Unable to pass to kernel " + kernel_name +
                                     " the texture buffer at index: " + std::to_string(index));
        default:
            throw std::runtime_error("Unable to pass to kernel " + kernel_name + " bytes at index: " +
                                     std::to_string(index) + ", error code: " + std::to_string(code));
    }
}

// The bytes an argument of a declared type takes, from the type's name as the
// runtime reports it (the program is built with -cl-kernel-arg-info): scalars
// and vectors by their lanes (three-lane vectors occupy four), memory objects
// and samplers by their handle. 0 for a type the name does not tell (a
// struct); the runtime checks those when the argument is set.
size_t size_of_type(const std::string& name, cl_kernel_arg_address_qualifier address) {
    if (address == CL_KERNEL_ARG_ADDRESS_GLOBAL || address == CL_KERNEL_ARG_ADDRESS_CONSTANT) return sizeof(cl_mem);
    if (!name.empty() && name.back() == '*') return sizeof(cl_mem);
    if (name.rfind("image", 0) == 0 || name == "sampler_t") return sizeof(cl_mem);
    static const std::pair<const char*, size_t> scalars[] = {
        {"char", 1}, {"uchar", 1}, {"short", 2}, {"ushort", 2}, {"half", 2},   {"int", 4},
        {"uint", 4}, {"float", 4}, {"long", 8},  {"ulong", 8},  {"double", 8},
    };
    for (const auto& [scalar, bytes] : scalars) {
        const size_t length = std::char_traits<char>::length(scalar);
        if (name.compare(0, length, scalar) != 0) continue;
        const std::string lanes = name.substr(length);
        if (lanes.empty()) return bytes;
        if (lanes == "2") return 2 * bytes;
        if (lanes == "3" || lanes == "4") return 4 * bytes;
        if (lanes == "8") return 8 * bytes;
        if (lanes == "16") return 16 * bytes;
        return 0;
    }
    return 0;
}

std::string argument_type_name(cl_kernel kernel, cl_uint index) {
    size_t length = 0;
    if (clGetKernelArgInfo(kernel, index, CL_KERNEL_ARG_TYPE_NAME, 0, nullptr, &length) != CL_SUCCESS || length == 0) {
        return std::string();
    }
    std::string name(length, '\0');
    if (clGetKernelArgInfo(kernel, index, CL_KERNEL_ARG_TYPE_NAME, length, name.data(), nullptr) != CL_SUCCESS) {
        return std::string();
    }
    name.resize(std::char_traits<char>::length(name.c_str()));
    return name;
}

}  // namespace

std::shared_ptr<const Queue> open_queue(const void* command_queue) {
    return std::make_shared<opencl::Context>(command_queue);
}

uint64_t queue_identity(const void* command_queue) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(opencl::Context(command_queue).get_context_handle()));
}

// A named source is keyed by its path, the embedded text by its own hash.
uint64_t program_key(const std::string& library_path, const std::string& kernel_name) {
    if (!library_path.empty()) return fnv1a64(library_path);
    std::string text;
    const uint64_t key = opencl::get_embedded_opencl_source(text);
    if (text.empty()) throw std::runtime_error("Could not find embedded opencl source code for '" + kernel_name + "'");
    return key;
}

void* load_program(const Queue& queue, uint64_t /*key*/, const std::string& library_path,
                   const std::string& kernel_name) {
    std::string text;
    if (library_path.empty()) {
        opencl::get_embedded_opencl_source(text);
    } else {
        opencl::find_named_opencl_source(text, library_path);
    }
    const opencl::ProgramBuilder steps(context_of(queue), kernel_name);
    if (!steps.cache_check(text)) steps.build_and_store_binary(text);
    return steps.make_program(text, library_path, kernel_name);
}

void find_kernel(const Queue& queue, void* program, const std::string& kernel_name, Kernel& kernel) {
    cl_int code = CL_SUCCESS;
    cl_kernel made = clCreateKernel(static_cast<cl_program>(program), kernel_name.c_str(), &code);
    if (code != CL_SUCCESS || made == nullptr) throw std::runtime_error("Unable to create kernel for: " + kernel_name);
    cl_uint count = 0;
    code = clGetKernelInfo(made, CL_KERNEL_NUM_ARGS, sizeof count, &count, nullptr);
    if (code != CL_SUCCESS) {
        clReleaseKernel(made);
        throw std::runtime_error("Unable to get the argument count of kernel " + kernel_name +
                                 ", error code: " + std::to_string(code));
    }
    // Asked once: the limit of a kernel on its device does not change.
    size_t block_max = 0;
    code = clGetKernelWorkGroupInfo(made, context_of(queue).get_device_id(), CL_KERNEL_WORK_GROUP_SIZE,
                                    sizeof block_max, &block_max, nullptr);
    if (code != CL_SUCCESS || block_max == 0) {
        clReleaseKernel(made);
        throw std::runtime_error("Unable to get the work-group size of kernel " + kernel_name +
                                 ", error code: " + std::to_string(code));
    }
    kernel.handle = made;
    kernel.parameter_sizes.assign(count, 0);
    for (cl_uint i = 0; i < count; ++i) {
        cl_kernel_arg_address_qualifier address = CL_KERNEL_ARG_ADDRESS_PRIVATE;
        clGetKernelArgInfo(made, i, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof address, &address, nullptr);
        kernel.parameter_sizes[i] = size_of_type(argument_type_name(made, i), address);
    }
    kernel.block_max_size = block_max;
}

CommandEncoder::ComputeSize compute_size(const Queue& /*queue*/, const Kernel& kernel, size_t width, size_t height,
                                         size_t depth) {
    return opencl::compute_size_for(kernel.block_max_size, width, height, depth);
}

void launch(const Queue& queue, Kernel& kernel, const std::string& kernel_name, const impl::Arguments& arguments,
            const CommandEncoder::ComputeSize& size, bool wait) {
    const opencl::Context& context = context_of(queue);
    const auto cl_kernel_handle = static_cast<cl_kernel>(kernel.handle);
    const cl_uint dims = opencl::work_dimension(size);
    const size_t global[3] = {size.grid.width, size.grid.height, size.grid.depth};
    const size_t local[3] = {size.block.width, size.block.height, size.block.depth};
    cl_event event = nullptr;
    {
        // Arguments set on the kernel object stay until they are set again,
        // and every function of this kernel's name on this queue shares the
        // object: binding and enqueueing one launch must not interleave with
        // another's. Nothing else of the launch needs the lock.
        std::lock_guard lock(kernel.launch_mutex);
        for (size_t i = 0; i < arguments.size(); ++i) {
            const impl::Arguments::Entry& entry = arguments.at(i);
            const cl_int code = clSetKernelArg(cl_kernel_handle, static_cast<cl_uint>(i), entry.size, entry.bytes);
            if (code != CL_SUCCESS) binding_error(entry.kind, kernel_name, static_cast<int>(i), code);
        }
        const cl_int code = clEnqueueNDRangeKernel(context.queue(), cl_kernel_handle, dims, nullptr, global, local, 0,
                                                   nullptr, wait ? &event : nullptr);
        if (code != CL_SUCCESS) {
            throw std::runtime_error("Unable to enqueue kernel: " + kernel_name +
                                     " error code: " + std::to_string(code));
        }
    }
    if (wait) {
        const cl_int code = clWaitForEvents(1, &event);
        clReleaseEvent(event);
        if (code != CL_SUCCESS) {
            throw std::runtime_error("Unable to waiting execution of kernel: " + kernel_name +
                                     " error code: " + std::to_string(code));
        }
    }
}

// OpenCL's three-lane types occupy four lanes.
size_t three_lane_bytes() {
    return 16;
}

void set_stream_space(impl::Arguments& arguments, const StreamSpace& space, int index) {
    const auto record = make_stream_space_record<VRLN_StreamSpaceOpenCL>(space);
    arguments.set(static_cast<const void*>(&record), sizeof record, index);
}

void refuse_argument(Refusal refusal, ArgumentKind kind, const std::string& kernel_name, int index, size_t /*declared*/,
                     size_t /*given*/) {
    switch (refusal) {
        case Refusal::no_bytes:
        case Refusal::no_texture:
            memory_object_error(kernel_name, index);
        case Refusal::undeclared:
        case Refusal::wrong_size:
            break;
    }
    // What the runtime answers for an index beyond the kernel's parameters, or
    // a size the parameter cannot take.
    binding_error(kind, kernel_name, index,
                  refusal == Refusal::undeclared ? CL_INVALID_ARG_INDEX : CL_INVALID_ARG_SIZE);
}

std::shared_ptr<TextureHolder> make_texture(const void* command_queue, const TextureDesc& desc, const void* from_memory,
                                            bool is_device_buffer) {
    return std::make_shared<opencl::TextureHolder>(command_queue, desc, from_memory, is_device_buffer);
}

size_t stored_texel_bytes(const void* /*command_queue*/, const TextureDesc& desc) {
    return 4 * opencl::bytes_per_channel(desc.pixel_format);
}

namespace {

void wait_for(cl_event event, const char* what) {
    const cl_int code = clWaitForEvents(1, &event);
    clReleaseEvent(event);
    if (code != CL_SUCCESS) throw std::runtime_error(std::string(what) + " error code: " + std::to_string(code));
}

// The bands of rows a copy is cut into on a device that is the host's
// processor, or 1 on any other device. Such a runtime runs each copy command
// on one of its threads, at a fraction of what the memory moves; copies of
// separate bands run on as many threads at once.
size_t copy_bands(const opencl::Context& context, size_t rows) {
    cl_device_type type = 0;
    cl_uint units = 1;
    if (clGetDeviceInfo(context.get_device_id(), CL_DEVICE_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS ||
        (type & CL_DEVICE_TYPE_CPU) == 0 ||
        clGetDeviceInfo(context.get_device_id(), CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr) !=
            CL_SUCCESS) {
        return 1;
    }
    return std::max<size_t>(1, std::min<size_t>({rows, units, 16}));
}

// The copy in bands on a queue of its own that runs them out of order: they
// start once the commands before them on the command's queue are done, and
// the command's queue goes on once they all are. False, having enqueued
// nothing, when the runtime gives no such queue.
bool copy_in_bands(const opencl::Context& context, cl_mem source, cl_mem destination, const size_t (&region)[3],
                   size_t bands, bool wait) {
    cl_int code = CL_SUCCESS;
    cl_command_queue side = clCreateCommandQueue(context.get_context(), context.get_device_id(),
                                                 CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, &code);
    if (code != CL_SUCCESS || side == nullptr) return false;
    cl_event ready = nullptr;
    code = clEnqueueMarkerWithWaitList(context.queue(), 0, nullptr, &ready);
    if (code != CL_SUCCESS) {
        clReleaseCommandQueue(side);
        return false;
    }
    std::vector<cl_event> copied;
    for (size_t k = 0; k < bands && code == CL_SUCCESS; ++k) {
        const size_t first = region[1] * k / bands;
        const size_t end = region[1] * (k + 1) / bands;
        const size_t origin[3] = {0, first, 0};
        const size_t band[3] = {region[0], end - first, region[2]};
        cl_event event = nullptr;
        code = clEnqueueCopyImage(side, source, destination, origin, origin, band, 1, &ready, &event);
        if (code == CL_SUCCESS) copied.push_back(event);
    }
    clFlush(side);
    cl_event done = nullptr;
    const cl_int joined = copied.empty()
                              ? CL_INVALID_VALUE
                              : clEnqueueBarrierWithWaitList(context.queue(), static_cast<cl_uint>(copied.size()),
                                                             copied.data(), wait ? &done : nullptr);
    if (joined != CL_SUCCESS && !copied.empty()) clWaitForEvents(static_cast<cl_uint>(copied.size()), copied.data());
    for (cl_event event : copied) clReleaseEvent(event);
    clReleaseEvent(ready);
    // The queue goes once its copies are done.
    clReleaseCommandQueue(side);
    if (code != CL_SUCCESS || joined != CL_SUCCESS) {
        if (done != nullptr) clReleaseEvent(done);
        throw std::runtime_error("Unable to copy a texture, error code: " +
                                 std::to_string(code != CL_SUCCESS ? code : joined));
    }
    if (wait) wait_for(done, "Unable to wait for the copy of a texture:");
    return true;
}

}  // namespace

bool copy_texture(const Queue& queue, const TextureHolder& source, TextureHolder& destination, bool wait) {
    const auto* from = dynamic_cast<const opencl::TextureHolder*>(&source);
    auto* to = dynamic_cast<opencl::TextureHolder*>(&destination);
    if (from == nullptr || to == nullptr) return false;
    const opencl::Context& context = context_of(queue);
    if (from->context().get_context() != context.get_context() ||
        to->context().get_context() != context.get_context()) {
        return false;
    }
    const TextureDesc desc = source.get_desc();
    const size_t region[3] = {desc.width, desc.type == TextureDesc::i1d ? 1 : desc.height,
                              desc.type == TextureDesc::i3d ? desc.depth : 1};
    const size_t bands = copy_bands(context, region[1]);
    if (bands > 1 && copy_in_bands(context, from->image(), to->image(), region, bands, wait)) return true;
    const size_t origin[3] = {0, 0, 0};
    cl_event done = nullptr;
    const cl_int code = clEnqueueCopyImage(context.queue(), from->image(), to->image(), origin, origin, region, 0,
                                           nullptr, wait ? &done : nullptr);
    if (code != CL_SUCCESS) throw std::runtime_error("Unable to copy a texture, error code: " + std::to_string(code));
    if (wait) wait_for(done, "Unable to wait for the copy of a texture:");
    return true;
}

std::shared_ptr<MemoryHolder> make_buffer(const void* command_queue, const void* data, size_t length, int flags) {
    return std::make_shared<opencl::MemoryHolder>(command_queue, data, length, flags);
}

std::shared_ptr<MemoryHolder> wrap_buffer(const void* command_queue, const void* device_buffer) {
    return opencl::MemoryHolder::wrap_device_memory(command_queue, device_buffer);
}

}  // namespace driver

DeviceDialect device_dialect() {
    return DeviceDialect::opencl;
}

}  // namespace vorlance
