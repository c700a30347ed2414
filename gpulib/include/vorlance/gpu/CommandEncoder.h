#pragma once
// The arguments of one kernel launch, bound by index, and its launch geometry.
//
// Kernels bind their arguments through these overloads and nothing else: the
// source texture at 0, the destination at 1 (at 0 when there is no source),
// their own arguments from 2 on. Pass exactly the type a kernel parameter
// expects (a literal 1.0 is a double and matches no overload; write 1.0f).
//
// Every flag reaches the device as a 32-bit 0 or 1: kernels declare their flags
// as unsigned ints, so set(bool) binds four bytes, and the boolean vectors bind
// unsigned vectors whose lanes are 0 or 1.
//
// The base class implements the forms that reduce to others (marked "shared"
// below); a backend implements the rest and may override any of them.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vorlance/foundation/Math.h"
#include "vorlance/gpu/MathTypes.h"

namespace vorlance {

class TextureHolder;
class MemoryHolder;

struct StreamSpace;

class CommandEncoder {
public:
    // A launch size in texels (or work items for kernels without textures).
    struct Size {
        size_t width = 0;
        size_t height = 0;
        size_t depth = 0;
    };

    // grid: blocks (CUDA) or global work items (OpenCL) per axis; block: the
    // threads of one block or work-group; threads_in_grid: the number of blocks
    // in the width-height plane.
    struct ComputeSize {
        Size grid;
        Size block;
        size_t threads_in_grid = 0;
    };

    virtual size_t get_block_max_size() const = 0;
    virtual ComputeSize ask_compute_size(const std::shared_ptr<TextureHolder>& texture) const;  // shared
    virtual ComputeSize ask_compute_size(Size size) const;                                      // shared
    virtual ComputeSize ask_compute_size(size_t width, size_t height, size_t depth) const = 0;

    // The stream-space record in the form of the backend (vorlance/gpu/StreamSpace.h).
    virtual void set(const StreamSpace& space, int index) = 0;
    virtual void set(const math::bool4& value, int index);  // shared: uint4 of 0/1
    virtual void set(const math::bool3& value, int index);  // shared: uint3 of 0/1
    virtual void set(const math::bool2& value, int index);  // shared: uint2 of 0/1
    virtual void set(const math::int4& value, int index) = 0;
    virtual void set(const math::int3& value, int index) = 0;
    virtual void set(const math::int2& value, int index) = 0;
    virtual void set(const math::uint4& value, int index) = 0;
    virtual void set(const math::uint3& value, int index) = 0;
    virtual void set(const math::uint2& value, int index) = 0;
    virtual void set(const math::float4x4& value, int index) = 0;
    virtual void set(const math::float3x3& value, int index) = 0;
    virtual void set(const math::float2x2& value, int index) = 0;
    virtual void set(const math::float4& value, int index) = 0;
    virtual void set(const math::float3& value, int index) = 0;
    virtual void set(const math::float2& value, int index) = 0;
    virtual void set(float value, int index) = 0;
    virtual void set(uint32_t value, int index);  // shared: 4 bytes
    virtual void set(uint16_t value, int index);  // shared: 2 bytes
    virtual void set(uint8_t value, int index);   // shared: 1 byte
    virtual void set(int value, int index);       // shared: 4 bytes
    virtual void set(int16_t value, int index);   // shared: 2 bytes
    virtual void set(int8_t value, int index);    // shared: 1 byte
    virtual void set(char value, int index);      // shared: 1 byte
    virtual void set(bool value, int index);      // shared: 4 bytes, 0 or 1
    virtual void set(const void* bytes, size_t length, int index) = 0;
    // The buffer's device memory. An empty pointer binds nothing.
    virtual void set(const std::shared_ptr<MemoryHolder>& buffer, int index) = 0;
    // The texture's backend object. An empty pointer is refused with an error
    // that names the kernel and the index.
    virtual void set(const std::shared_ptr<TextureHolder>& texture, int index) = 0;
    virtual ~CommandEncoder() = default;
};

}  // namespace vorlance
