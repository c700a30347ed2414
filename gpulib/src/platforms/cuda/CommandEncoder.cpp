/*
 * Collects the arguments of one kernel launch as the array of pointers the CUDA driver reads. The
 * set overloads for values and raw bytes copy what they get into a heap box, while those for
 * buffers and textures point into the holder and share its ownership. Both ways end in place(),
 * which stores the owner in boxes_ and the address in args_, so an address stays valid as long as
 * its box is kept. check_arguments() belongs after the last set and before the launch, as it
 * compares the filled slots with the parameters the kernel declares.
 */
#include "vorlance/gpu/cuda/CommandEncoder.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/StreamSpace.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/cuda/Function.h"

namespace vorlance::cuda {

namespace {

// Copies the elements in the order matrix.mem holds them, without transposing. The count is the
// smaller of the two sizes, so neither the matrix nor the union is overrun, and entries without an
// element stay zero.
template <class Union, class Matrix>
Union encode_matrix(const Matrix& matrix) {
    Union encoded;
    std::memset(&encoded, 0, sizeof encoded);
    const size_t count = std::min<size_t>(matrix.n_elem, sizeof encoded.entries / sizeof(float));
    for (size_t i = 0; i < count; ++i) encoded.entries[i] = matrix.mem[i];
    return encoded;
}

}  // namespace

// The function is dereferenced without a null check by the size queries and check_arguments(), so
// it must be non-null and outlive the encoder.
CommandEncoder::CommandEncoder(CUfunction kernel, Function* function) : kernel_(kernel), function_(function) {}

size_t CommandEncoder::get_block_max_size() const {
    return function_->get_block_max_size();
}

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(size_t width, size_t height, size_t depth) const {
    cudaDeviceProp properties;
    // get_device_info() drops the result of its query, so after a failure these zeros remain and
    // the edge below becomes 1.
    std::memset(&properties, 0, sizeof properties);
    function_->get_context()->get_device_info(properties);
    // A device that reports no value would make every division below fail.
    const size_t edge = properties.maxBlocksPerMultiProcessor > 0
                            ? static_cast<size_t>(properties.maxBlocksPerMultiProcessor)
                            : size_t{1};
    ComputeSize size;
    size.block = {edge, edge, 1};
    // Rounds up so that a partial block still covers the last texels: with an edge of 16, a width
    // of 1920 gives 120 blocks and 1921 gives 121. A width of 0 gives 0 blocks.
    size.grid = {(width + edge - 1) / edge, (height + edge - 1) / edge, depth};
    size.threads_in_grid = size.grid.width * size.grid.height;
    return size;
}

void CommandEncoder::place(int index, std::shared_ptr<const void> box, void* value) {
    if (index < 0) {
        throw std::runtime_error("Unable to bind argument " + std::to_string(index) + " of kernel " +
                                 function_->get_name() + ": the index is negative");
    }
    // Arguments may be bound in any order. Binding index 2 first grows the array to three slots
    // and leaves 0 and 1 null, which check_arguments() reports if they are never filled.
    if (args_.size() <= static_cast<size_t>(index)) args_.resize(static_cast<size_t>(index) + 1, nullptr);
    // The owner is stored before its address, so a failing push_back leaves no dangling pointer in
    // args_. Binding an index again replaces the address only; the earlier box stays in boxes_.
    boxes_.push_back(std::move(box));
    args_[static_cast<size_t>(index)] = value;
}

template <class T>
void CommandEncoder::box(const T& value, int index) {
    auto boxed = std::make_shared<T>(value);
    // Read before the move, which leaves boxed empty. The heap object itself does not move, even
    // when boxes_ reallocates.
    void* address = boxed.get();
    place(index, std::move(boxed), address);
}

void CommandEncoder::set(const StreamSpace& space, int index) {
    box(make_stream_space_record<VRLN_StreamSpaceCuda>(space), index);
}

// The vector overloads rebuild the value as CUDA's own vector type, so the boxed bytes have that
// type's size and alignment whatever the layout of the math type.
void CommandEncoder::set(const math::int4& v, int index) {
    box(make_int4(v[0], v[1], v[2], v[3]), index);
}
void CommandEncoder::set(const math::int3& v, int index) {
    box(make_int3(v[0], v[1], v[2]), index);
}
void CommandEncoder::set(const math::int2& v, int index) {
    box(make_int2(v[0], v[1]), index);
}
void CommandEncoder::set(const math::uint4& v, int index) {
    box(make_uint4(v[0], v[1], v[2], v[3]), index);
}
void CommandEncoder::set(const math::uint3& v, int index) {
    box(make_uint3(v[0], v[1], v[2]), index);
}
void CommandEncoder::set(const math::uint2& v, int index) {
    box(make_uint2(v[0], v[1]), index);
}

void CommandEncoder::set(const math::float4x4& m, int index) {
    box(encode_matrix<encode_float4x4>(m), index);
}
void CommandEncoder::set(const math::float3x3& m, int index) {
    box(encode_matrix<encode_float3x3>(m), index);
}
void CommandEncoder::set(const math::float2x2& m, int index) {
    box(encode_matrix<encode_float2x2>(m), index);
}

void CommandEncoder::set(const math::float4& v, int index) {
    box(make_float4(v.x.ref(), v.y.ref(), v.z.ref(), v.w.ref()), index);
}
void CommandEncoder::set(const math::float3& v, int index) {
    box(make_float3(v.x.ref(), v.y.ref(), v.z.ref()), index);
}
void CommandEncoder::set(const math::float2& v, int index) {
    box(make_float2(v.x.ref(), v.y.ref()), index);
}
void CommandEncoder::set(float value, int index) {
    box(value, index);
}

// The bytes are copied, so the caller's memory may go or change once this returns.
void CommandEncoder::set(const void* bytes, size_t length, int index) {
    if (bytes == nullptr || length == 0) {
        throw std::runtime_error("Unable to bind argument " + std::to_string(index) + " of kernel " +
                                 function_->get_name() + ": no bytes given");
    }
    std::shared_ptr<char[]> copy(new char[length]);
    std::memcpy(copy.get(), bytes, length);
    void* address = copy.get();
    place(index, std::shared_ptr<const void>(copy, copy.get()), address);
}

void CommandEncoder::set(const std::shared_ptr<MemoryHolder>& buffer, int index) {
    // A missing buffer is skipped here, not thrown as for a texture: an unbound slot stays null
    // for check_arguments() to report, and one bound earlier keeps its old argument.
    if (!buffer) return;
    // The address of the holder's device-pointer member: the kernel receives
    // the device pointer itself. The holder is kept until the launch is made.
    void* address = buffer->get_pointer();
    if (address == nullptr) return;
    place(index, std::shared_ptr<const void>(buffer, address), address);
}

void CommandEncoder::set(const std::shared_ptr<TextureHolder>& texture, int index) {
    if (!texture || texture->get_memory() == nullptr) {
        throw std::runtime_error("Unable to bind argument " + std::to_string(index) + " of kernel " +
                                 function_->get_name() + ": no texture");
    }
    // The address of the texture's view (a VRLN_Texture1d, 2d or 3d); the
    // driver copies it byte for byte into the kernel parameter.
    void* address = texture->get_memory();
    // The pointer shares ownership of the whole holder while pointing at the view inside it, so
    // the view lives as long as the box.
    place(index, std::shared_ptr<const void>(texture, address), address);
}

void CommandEncoder::check_arguments() const {
    // The driver reads one pointer for each parameter the kernel declares, so
    // a launch of kernel_vorlance_pass (source, destination) that was given
    // only a destination would read a pointer beyond the array.
    const size_t declared = function_->get_parameter_count();
    for (size_t i = 0; i < declared; ++i) {
        if (i >= args_.size() || args_[i] == nullptr) {
            throw std::runtime_error("Argument " + std::to_string(i) + " of kernel " + function_->get_name() +
                                     " is not set");
        }
    }
    // Slots past the declared ones count only when filled. With two declared parameters and 0, 1
    // and 3 bound, slot 2 is passed over and argument 3 is reported.
    for (size_t i = declared; i < args_.size(); ++i) {
        if (args_[i] != nullptr) {
            throw std::runtime_error("Argument " + std::to_string(i) + " of kernel " + function_->get_name() +
                                     " is not declared: the kernel takes " + std::to_string(declared) +
                                     (declared == 1 ? " argument" : " arguments"));
        }
    }
}

}  // namespace vorlance::cuda
