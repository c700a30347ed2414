/* The stand-in's texture and surface objects as kernels see them.
 *
 * A cudaTextureObject_t or cudaSurfaceObject_t of the stand-in is the address
 * of one of the records below, made by cudaCreateTextureObject or
 * cudaCreateSurfaceObject and valid until the matching destroy call. Kernel
 * code reads them through tex1D/tex2D/tex3D and surf*read/surf*write of
 * vorlance_standin/device.h; nothing else should look inside. */
#ifndef VRLN_STANDIN_OBJECTS_H
#define VRLN_STANDIN_OBJECTS_H

#include <cstddef>
#include <cstdint>

namespace vorlance_standin::detail {

/* Storage of one texel channel. */
enum class ChannelType : int {
    u8,
    u16,
    u32,
    s8,
    s16,
    s32,
    f16,
    f32,
};

/* Where an array's texels live: rows of width texels, height rows per slice,
 * depth slices, tightly packed. A one-dimensional array has height and depth
 * 1, a two-dimensional one depth 1. */
struct ArrayView {
    unsigned char* data;
    int width;
    int height;
    int depth;
    int dimensions;  // 1, 2 or 3
    int channels;    // 1, 2 or 4
    ChannelType type;
    int element_size;  // bytes of one texel
    std::size_t row_pitch;
    std::size_t slice_pitch;
};

inline constexpr std::uint32_t texture_magic = 0x54585256u;  // "VRXT"
inline constexpr std::uint32_t surface_magic = 0x53585256u;  // "VRXS"

struct TextureObject {
    std::uint32_t magic;
    ArrayView view;
    int address_mode[3];   // cudaTextureAddressMode per axis
    bool linear;           // linear filtering (only for reads that return floats)
    bool normalized_read;  // cudaReadModeNormalizedFloat on an 8- or 16-bit integer array
    bool normalized_coords;
    float border[4];
};

struct SurfaceObject {
    std::uint32_t magic;
    ArrayView view;
};

}  // namespace vorlance_standin::detail

#endif
