/*
 * Gathers the arguments of one kernel launch as entries of pointer, size and kind, checked against
 * the parameter sizes the kernel declares. Plain values are first copied into storage owned by
 * this object, while buffers and textures are bound by handle and their holders retained, so the
 * stored pointers stay valid as long as the object does. All these setters end in bind, and check
 * reports the first parameter that was left without a value.
 */
#include "vorlance/gpu/common/Arguments.h"

#include <cstring>
#include <stdexcept>

#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/common/Holders.h"

namespace vorlance::impl {

// The first inline_count entries live inside the object and only kernels with more parameters need
// the vector. It gets its full size here, so entry never has to grow it.
Arguments::Arguments(const driver::Queue& queue, const driver::Kernel& kernel, const std::string& kernel_name)
    : queue_(queue), kernel_(kernel), kernel_name_(kernel_name) {
    if (kernel_.parameter_sizes.size() > inline_count) more_.resize(kernel_.parameter_sizes.size() - inline_count);
}

size_t Arguments::get_block_max_size() const {
    return kernel_.block_max_size;
}

CommandEncoder::ComputeSize Arguments::ask_compute_size(size_t width, size_t height, size_t depth) const {
    return driver::compute_size(queue_, kernel_, width, height, depth);
}

// Does no range check; bind tests the index first. Index inline_count is element 0 of more_.
Arguments::Entry& Arguments::entry(size_t index) {
    return index < inline_count ? entries_[index] : more_[index - inline_count];
}

// Stores the pointer, not the bytes, so the memory must outlive the launch. Binding an index again
// replaces its entry.
void Arguments::bind(int index, const void* bytes, size_t size, Kind kind) {
    if (index < 0) {
        throw std::runtime_error("Unable to bind argument " + std::to_string(index) + " of kernel " + kernel_name_ +
                                 ": the index is negative");
    }
    const size_t at = static_cast<size_t>(index);
    const size_t declared = kernel_.parameter_sizes.size();
    // The code below relies on refuse_argument not returning, because an undeclared index would
    // read past the parameter table.
    if (at >= declared) driver::refuse_argument(driver::Refusal::undeclared, kind, kernel_name_, index, declared, size);
    const size_t expected = kernel_.parameter_sizes[at];
    // A declared size of 0 switches the size comparison off for that parameter.
    if (expected != 0 && expected != size) {
        driver::refuse_argument(driver::Refusal::wrong_size, kind, kernel_name_, index, expected, size);
    }
    entry(at) = Entry{bytes, size, kind};
}

void Arguments::bind_copy(int index, const void* bytes, size_t size) {
    // Aligned as the widest device type (float4), so a backend that reads the
    // bytes in place reads them aligned.
    const size_t start = (used_ + 15) & ~size_t{15};
    void* copy = nullptr;
    if (start + size <= inline_bytes) {
        copy = storage_ + start;
        used_ = start + size;
    } else {
        // A value that does not fit gets its own allocation. When the vector grows only the owning
        // pointers move, so addresses already bound remain valid. used_ is unchanged, and a later
        // smaller value can still take the inline space.
        large_values_.emplace_back(new unsigned char[size]);
        copy = large_values_.back().get();
    }
    std::memcpy(copy, bytes, size);
    bind(index, copy, size, Kind::value);
}

// Shares ownership so that a caller may drop its buffer or texture after setting it. The inline
// slots fill first, then the vector.
void Arguments::keep(std::shared_ptr<const void> holder) {
    if (held_ < inline_holders) {
        holders_[held_++] = std::move(holder);
    } else {
        more_holders_.push_back(std::move(holder));
    }
}

void Arguments::check() const {
    for (size_t i = 0; i < size(); ++i) {
        if (at(i).kind == Kind::unset) {
            throw std::runtime_error("Argument " + std::to_string(i) + " of kernel " + kernel_name_ + " is not set");
        }
    }
}

void Arguments::set(const StreamSpace& space, int index) {
    driver::set_stream_space(*this, space, index);
}

namespace {

// Lanes of an integer column; a three-lane vector takes the backend's width,
// its fourth lane zero.
template <class Column>
void set_lanes(Arguments& arguments, const Column& value, size_t lanes, int index) {
    // Always four lanes, so that a backend which wants 16 bytes for a three-lane vector reads a
    // zero and not stray memory.
    uint32_t bytes[4] = {0, 0, 0, 0};
    std::memcpy(bytes, value.memptr(), lanes * 4);
    const size_t size = lanes == 3 ? driver::three_lane_bytes() : lanes * 4;
    arguments.set(static_cast<const void*>(bytes), size, index);
}

// The elements of a matrix in its storage order (column by column).
template <class Matrix>
void set_matrix(Arguments& arguments, const Matrix& value, int index) {
    // The elements are contiguous, with no padding between columns: a float3x3 is sent as 9
    // floats, 36 bytes.
    arguments.set(static_cast<const void*>(value.memptr()), value.n_elem * sizeof(float), index);
}

}  // namespace

void Arguments::set(const math::int4& v, int index) {
    set_lanes(*this, v, 4, index);
}
void Arguments::set(const math::int3& v, int index) {
    set_lanes(*this, v, 3, index);
}
void Arguments::set(const math::int2& v, int index) {
    set_lanes(*this, v, 2, index);
}
void Arguments::set(const math::uint4& v, int index) {
    set_lanes(*this, v, 4, index);
}
void Arguments::set(const math::uint3& v, int index) {
    set_lanes(*this, v, 3, index);
}
void Arguments::set(const math::uint2& v, int index) {
    set_lanes(*this, v, 2, index);
}

void Arguments::set(const math::float4x4& m, int index) {
    set_matrix(*this, m, index);
}
void Arguments::set(const math::float3x3& m, int index) {
    set_matrix(*this, m, index);
}
void Arguments::set(const math::float2x2& m, int index) {
    set_matrix(*this, m, index);
}

// Float vectors are read through their accessors, in the order x, y, z, w.
void Arguments::set(const math::float4& v, int index) {
    const float lanes[4] = {v.x.get(), v.y.get(), v.z.get(), v.w.get()};
    set(static_cast<const void*>(lanes), sizeof lanes, index);
}
void Arguments::set(const math::float3& v, int index) {
    // The fourth element is there because three_lane_bytes may ask for more than the 12 bytes of
    // x, y and z.
    const float lanes[4] = {v.x.get(), v.y.get(), v.z.get(), 0.0f};
    set(static_cast<const void*>(lanes), driver::three_lane_bytes(), index);
}
void Arguments::set(const math::float2& v, int index) {
    const float lanes[2] = {v.x.get(), v.y.get()};
    set(static_cast<const void*>(lanes), sizeof lanes, index);
}
void Arguments::set(float value, int index) {
    set(static_cast<const void*>(&value), sizeof value, index);
}

// The bytes are copied before this returns, which is what lets the overloads above pass the
// address of a local array or parameter.
void Arguments::set(const void* bytes, size_t length, int index) {
    if (bytes == nullptr || length == 0) {
        driver::refuse_argument(driver::Refusal::no_bytes, Kind::value, kernel_name_, index, 0, 0);
    }
    bind_copy(index, bytes, length);
}

void Arguments::set(const std::shared_ptr<MemoryHolder>& buffer, int index) {
    // A null buffer, or one without a handle, leaves the entry as it was. If nothing had been
    // bound there, check later reports the argument as not set.
    if (!buffer) return;
    // The address of the holder's device handle: the kernel receives the
    // handle itself (a device pointer, a cl_mem).
    const void* handle = buffer->get_pointer();
    if (handle == nullptr) return;
    // The bound address lies with the holder, so the entry would dangle if the holder were not
    // kept too.
    bind(index, handle, sizeof(void*), Kind::buffer);
    keep(buffer);
}

void Arguments::set(const std::shared_ptr<TextureHolder>& texture, int index) {
    // The cast of a null pointer is null, so a missing texture and one of a foreign type take the
    // same refusal, and get_memory is called only on a real object.
    const auto* backend = dynamic_cast<const impl::Texture*>(texture.get());
    if (backend == nullptr || texture->get_memory() == nullptr) {
        driver::refuse_argument(driver::Refusal::no_texture, Kind::texture, kernel_name_, index, 0, 0);
    }
    const impl::Texture::Argument argument = backend->get_argument();
    bind(index, argument.bytes, argument.size, Kind::texture);
    // Comes after bind, so a texture whose argument was refused is not retained.
    keep(texture);
}

}  // namespace vorlance::impl
