/*
 * Binds values, buffers and textures to the arguments of one OpenCL kernel and works out the
 * work-group and global sizes for running it. The typed setters lay their value out as a block of
 * bytes and hand it to the byte setter, which calls clSetKernelArg; buffers and textures go in as
 * cl_mem handles instead. A successful binding marks its index in bound_, and check_arguments
 * throws at the lowest index still unmarked. Failures surface as std::runtime_error with the
 * kernel's name.
 */
#include "vorlance/gpu/opencl/CommandEncoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/StreamSpace.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance::opencl {

namespace {

[[noreturn]] void memory_object_error(const std::string& name, int index) {
    throw std::runtime_error("Unable to pass to kernel " + name +
                             " the memory object at index: " + std::to_string(index));
}

// Copies `count` 32-bit lanes of an Armadillo column into a 16- or 8-byte
// argument; a three-lane vector travels as four lanes with a zero fourth.
template <class Column>
void set_lanes(CommandEncoder& encoder, const Column& value, size_t count, size_t bytes, int index) {
    // count may be at most 4 and bytes at most 16, the size of this array. int3 {1, 2, 3} copies
    // 12 bytes and travels as the 16 bytes {1, 2, 3, 0}.
    uint32_t lanes[4] = {0, 0, 0, 0};
    std::memcpy(lanes, value.memptr(), count * 4);
    encoder.set(static_cast<const void*>(lanes), bytes, index);
}

// Sends the elements packed, column after column as Armadillo stores them, with no padding between
// columns: a 3x3 matrix goes as 9 floats, 36 bytes. count may be at most 16.
template <class Matrix>
void set_matrix(CommandEncoder& encoder, const Matrix& value, size_t count, int index) {
    float elements[16] = {};
    std::memcpy(elements, value.memptr(), count * sizeof(float));
    encoder.set(static_cast<const void*>(elements), count * sizeof(float), index);
}

}  // namespace

// argument_count must be the kernel's real parameter count: it sizes bound_ and is the limit
// check_index tests against.
CommandEncoder::CommandEncoder(cl_kernel kernel, const std::string& kernel_name, cl_device_id device,
                               cl_uint argument_count)
    : kernel_(kernel),
      kernel_name_(kernel_name),
      device_(device),
      argument_count_(argument_count),
      bound_(argument_count, false) {}

void CommandEncoder::check_index(int index) const {
    if (index < 0) {
        throw std::runtime_error("Unable to bind argument " + std::to_string(index) + " of kernel " + kernel_name_ +
                                 ": the index is negative");
    }
    // The sign is tested first because this cast would turn -1 into 4294967295 and report it as an
    // undeclared argument. Passing both tests is what makes bound_[index] valid in the setters.
    if (static_cast<cl_uint>(index) >= argument_count_) {
        throw std::runtime_error("Argument " + std::to_string(index) + " of kernel " + kernel_name_ +
                                 " is not declared: the kernel takes " + std::to_string(argument_count_) +
                                 (argument_count_ == 1 ? " argument" : " arguments"));
    }
}

void CommandEncoder::check_arguments() const {
    for (size_t i = 0; i < bound_.size(); ++i) {
        if (!bound_[i]) {
            throw std::runtime_error("Argument " + std::to_string(i) + " of kernel " + kernel_name_ + " is not set");
        }
    }
}

// Picks a block of at most m items and rounds the plane up to whole blocks. m = 256 gives 16 x 16,
// m = 512 gives 32 x 16 and m = 2048 gives 64 x 32; m = 100 gives 16 x 6, leaving 4 items unused.
CommandEncoder::ComputeSize CommandEncoder::compute_size_for(size_t m, size_t width, size_t height, size_t depth) {
    Size block{16, 16, 1};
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
    // Rounding up keeps the global size a multiple of the block: 100 x 50 in 16 x 16 blocks gives
    // gx = 7, gy = 4 and a grid of 112 x 64. Work items past the requested width or height
    // therefore run too.
    const size_t gx = (width + block.width - 1) / block.width;
    const size_t gy = (height + block.height - 1) / block.height;
    ComputeSize size;
    size.block = block;
    size.grid = Size{block.width * gx, block.height * gy, depth};
    // Counts the blocks of one depth slice, 28 in the example above, not single work items.
    size.threads_in_grid = gx * gy;
    return size;
}

size_t CommandEncoder::get_block_max_size() const {
    size_t m = 0;
    const cl_int code = clGetKernelWorkGroupInfo(kernel_, device_, CL_KERNEL_WORK_GROUP_SIZE, sizeof m, &m, nullptr);
    // A limit of 0 counts as a failure even when the call succeeds, because compute_size_for would
    // still form a block of one item.
    if (code != CL_SUCCESS || m == 0) {
        throw std::runtime_error("Unable to get the work-group size of kernel " + kernel_name_ +
                                 ", error code: " + std::to_string(code));
    }
    return m;
}

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(size_t width, size_t height, size_t depth) const {
    return compute_size_for(get_block_max_size(), width, height, depth);
}

void CommandEncoder::set(const StreamSpace& space, int index) {
    // The record can be a local because clSetKernelArg copies the bytes before it returns; the
    // same holds for the arrays of the other setters.
    const auto record = make_stream_space_record<VRLN_StreamSpaceOpenCL>(space);
    set(static_cast<const void*>(&record), sizeof record, index);
}

void CommandEncoder::set(const math::int4& v, int index) {
    set_lanes(*this, v, 4, 16, index);
}
void CommandEncoder::set(const math::int3& v, int index) {
    set_lanes(*this, v, 3, 16, index);
}
void CommandEncoder::set(const math::int2& v, int index) {
    set_lanes(*this, v, 2, 8, index);
}
void CommandEncoder::set(const math::uint4& v, int index) {
    set_lanes(*this, v, 4, 16, index);
}
void CommandEncoder::set(const math::uint3& v, int index) {
    set_lanes(*this, v, 3, 16, index);
}
void CommandEncoder::set(const math::uint2& v, int index) {
    set_lanes(*this, v, 2, 8, index);
}

void CommandEncoder::set(const math::float4x4& v, int index) {
    set_matrix(*this, v, 16, index);
}
void CommandEncoder::set(const math::float3x3& v, int index) {
    set_matrix(*this, v, 9, index);
}
void CommandEncoder::set(const math::float2x2& v, int index) {
    set_matrix(*this, v, 4, index);
}

void CommandEncoder::set(const math::float4& v, int index) {
    const float lanes[4] = {v.x.get(), v.y.get(), v.z.get(), v.w.get()};
    set(static_cast<const void*>(lanes), sizeof lanes, index);
}
void CommandEncoder::set(const math::float3& v, int index) {
    // An OpenCL float3 parameter has the size of a float4, so 12 bytes would be refused with
    // CL_INVALID_ARG_SIZE.
    const float lanes[4] = {v.x.get(), v.y.get(), v.z.get(), 0.0f};
    set(static_cast<const void*>(lanes), sizeof lanes, index);
}
void CommandEncoder::set(const math::float2& v, int index) {
    const float lanes[2] = {v.x.get(), v.y.get()};
    set(static_cast<const void*>(lanes), sizeof lanes, index);
}
void CommandEncoder::set(float value, int index) {
    set(static_cast<const void*>(&value), sizeof value, index);
}

// The typed setters end here. length must equal the size of the declared parameter, which the
// runtime checks. Null bytes are refused, so this setter cannot reserve local memory, which OpenCL
// requests with a null value.
void CommandEncoder::set(const void* bytes, size_t length, int index) {
    if (kernel_ == nullptr) throw std::runtime_error("Unable to pass bytes to null kernel " + kernel_name_);
    check_index(index);
    if (bytes == nullptr) memory_object_error(kernel_name_, index);
    const cl_int code = clSetKernelArg(kernel_, cl_uint(index), length, bytes);
    if (code != CL_SUCCESS) {
        throw std::runtime_error("Unable to pass to kernel " + kernel_name_ +
                                 " bytes at index: " + std::to_string(index) + ", error code: " + std::to_string(code));
    }
    // Reached only after the runtime accepted the value, so a failed call never marks an index.
    bound_[size_t(index)] = true;
}

void CommandEncoder::set(const std::shared_ptr<MemoryHolder>& buffer, int index) {
    if (kernel_ == nullptr) throw std::runtime_error("Unable to pass memory to null kernel " + kernel_name_);
    check_index(index);
    if (!buffer) return;  // an empty pointer binds nothing, so the launch finds the index unbound
    cl_mem memory = static_cast<cl_mem>(const_cast<void*>(buffer->get_memory()));
    if (memory == nullptr) memory_object_error(kernel_name_, index);
    // OpenCL takes the address of the handle and the handle's size, whatever the length of the
    // buffer. The kernel holds no reference to the memory object, so the caller must keep the
    // buffer alive until the launch is enqueued.
    if (clSetKernelArg(kernel_, cl_uint(index), sizeof memory, &memory) != CL_SUCCESS) {
        memory_object_error(kernel_name_, index);
    }
    bound_[size_t(index)] = true;
}

void CommandEncoder::set(const std::shared_ptr<TextureHolder>& texture, int index) {
    if (kernel_ == nullptr) throw std::runtime_error("Unable to pass texture to null kernel " + kernel_name_);
    check_index(index);
    // Unlike an empty buffer pointer, an empty texture pointer throws at once.
    if (!texture) memory_object_error(kernel_name_, index);
    cl_mem image = static_cast<cl_mem>(const_cast<void*>(texture->get_memory()));
    if (image == nullptr) memory_object_error(kernel_name_, index);
    if (clSetKernelArg(kernel_, cl_uint(index), sizeof image, &image) != CL_SUCCESS) {
        throw std::runtime_error("Unable to pass to kernel " + kernel_name_ +
                                 " the texture buffer at index: " + std::to_string(index));
    }
    bound_[size_t(index)] = true;
}

}  // namespace vorlance::opencl
