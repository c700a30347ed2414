#pragma once
// The description of one GPU texture, shared by every backend.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vorlance {

class TextureHolder;

struct TextureDesc {
    // Storage of each channel. Half float is stored however the backend can:
    // 16-bit channels where the device supports them, else 32-bit ones, and
    // TextureHolder::get_length counts what is really stored.
    enum PixelFormat : int32_t {
        rgba16float = 0,
        rgba32float = 1,
        rgba8uint = 2,
        rgba16uint = 3,
        rgba32uint = 4,
    };

    enum Type : int32_t {
        i1d = 0,
        i2d = 1,
        i3d = 2,
    };

    size_t width = 0;
    size_t height = 1;
    size_t depth = 1;
    // Always 4 (red, green, blue, alpha) for the textures the system makes.
    size_t channels = 4;
    PixelFormat pixel_format = rgba32float;
    Type type = i2d;
    // Memory flags, with the OpenCL memory-flag bit values. The OpenCL backend
    // hands the access bits to the runtime and drops every other bit; the CUDA
    // backend keeps the value without using it.
    static constexpr int32_t mem_read_write = 1;
    static constexpr int32_t mem_write_only = 2;
    static constexpr int32_t mem_read_only = 4;
    // The flag of the working textures a stage or a pass chain makes for
    // itself: none of the access bits, so OpenCL makes the image with its
    // default access (read-write). Descriptions compare their flags, so a
    // working texture never equals, and never stands in for, a texture of
    // the same size made with mem_read_write.
    static constexpr int32_t mem_intermediate = 8;
    int32_t mem_flags = mem_read_write;
    // Free text for diagnostics; it takes no part in comparisons.
    std::string label;

    // Equality compares every field except the label.
    bool operator==(const TextureDesc& other) const {
        return width == other.width && height == other.height && depth == other.depth && channels == other.channels &&
               pixel_format == other.pixel_format && type == other.type && mem_flags == other.mem_flags;
    }

    // A two-dimensional texture of width x height RGBA texels of 32-bit
    // floats, read-write, without a label: what a render writes its frame
    // into and what holds the image of a 2D LUT.
    static TextureDesc rgba32float_2d(size_t width, size_t height) {
        TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.channels = 4;
        desc.pixel_format = rgba32float;
        desc.type = i2d;
        desc.mem_flags = mem_read_write;
        return desc;
    }

    // TextureHolder::Make(command_queue, *this, from_memory) with host memory.
    std::shared_ptr<TextureHolder> make(const void* command_queue, const void* from_memory = nullptr) const;

    // The one rule by which a type follows from sizes: three-dimensional when
    // the depth is 2 or more, else one-dimensional when the height is 1, else
    // two-dimensional. So (8, 1, 0) is 1D, (8, 8, 1) 2D and (8, 8, 2) 3D.
    static Type type_for_size(size_t width, size_t height, size_t depth) {
        (void)width;
        if (depth >= 2) return i3d;
        if (height == 1) return i1d;
        return i2d;
    }

    // Whether a value read from outside is one of the five formats or three types.
    static bool is_valid(PixelFormat format) { return format >= rgba16float && format <= rgba32uint; }
    static bool is_valid(Type type) { return type >= i1d && type <= i3d; }
};

// The largest texture of one type on a device, in texels.
struct TextureSize {
    size_t width = 1;
    size_t height = 1;
    size_t depth = 1;
};

}  // namespace vorlance
