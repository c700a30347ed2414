#pragma once
// Frames of RGBA pixels in host memory and the pipeline's four-channel float
// textures: RgbaStreamToTexture turns a frame into a texture, and
// RgbaStreamFromTexture writes a texture back into a frame, each in one
// launch of a conversion kernel (one work item per pixel).
//
// A frame is height rows of row_bytes bytes each (rows may be padded), its
// pixels in one of the layouts below:
//   rgba_float  red, green, blue, alpha as 32-bit floats, copied as they are;
//   rgba_8b     the same as 8-bit channels: 255 stands for 1.0, and a texel
//               goes back saturated to 0 .. 1 and truncated (NaN giving 0);
//   bgr_8b      blue, green, red as 8-bit channels, 3 bytes a pixel, without
//               alpha: into textures only, every texel opaque;
//   aces_ap0    RGBA floats in ACES2065-1 (linear AP0 primaries); the
//               texture holds the same colours in ACEScct, alpha unchanged.
//
// Before anything is launched the frame is checked: no pixels, an empty
// frame, rows narrower than the width, row bytes that are not a whole number
// of channels or do not fit in 32 bits, and a frame larger than the address
// space are refused with std::invalid_argument, and nothing is written.
//
//   RgbaStreamToTexture in(queue, RgbaLayout::rgba_8b, pixels, 1920, 1080, 1920 * 4, true, "");
//   auto texture = in.get_texture();

#include <cstdint>
#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance {

enum class RgbaLayout : int { rgba_float = 0, rgba_8b = 1, bgr_8b = 2, aces_ap0 = 3 };

// The kernels of a layout ("" where none exists) and the sizes they address.
struct RgbaStreamKernels {
    std::string to_texture;
    std::string from_texture;
    uint32_t channel_bytes = 0;  // 4 for floats, 1 for 8-bit channels
    uint32_t pixel_bytes = 0;    // 16, 4, or 3 for bgr_8b
};
// A value outside the enumeration throws std::invalid_argument.
RgbaStreamKernels rgba_stream_kernels(RgbaLayout layout);

class RgbaStreamToTexture : public Function {
public:
    // Copies the frame (height x row_bytes bytes of `pixels`) to the device
    // and converts it into a new float texture of width x height; the kernel
    // has been launched when this returns (and has finished when
    // wait_until_completed is set).
    RgbaStreamToTexture(const void* command_queue, RgbaLayout layout, const void* pixels, uint64_t width,
                        uint64_t height, uint64_t row_bytes, bool wait_until_completed,
                        const std::string& library_path);
    ~RgbaStreamToTexture() override;

    std::shared_ptr<TextureHolder> get_texture() const { return texture_; }

private:
    std::shared_ptr<TextureHolder> texture_;
    std::shared_ptr<MemoryHolder> memory_;
};

class RgbaStreamFromTexture : public Function {
public:
    // Writes the texture into the frame `pixels` (the texture's height rows
    // of row_bytes bytes) at once; the bytes between the rows stay as they
    // were. The bgr_8b layout has no kernel this way and is refused.
    RgbaStreamFromTexture(const void* command_queue, RgbaLayout layout, const std::shared_ptr<TextureHolder>& texture,
                          void* pixels, uint64_t row_bytes, bool wait_until_completed, const std::string& library_path);
    ~RgbaStreamFromTexture() override;
};

}  // namespace vorlance
