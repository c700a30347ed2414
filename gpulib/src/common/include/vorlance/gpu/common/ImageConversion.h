#pragma once
// The decode-and-convert step of TextureInput, apart so that it can be tested on
// images no codec here produces (two channels, 16-bit signed).

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/gpu/TextureDesc.h"

namespace vorlance::impl {

// Converts `image` in place to four channels in RGBA order in the target of
// `pixel_format` (8-bit, 16-bit or 32-bit float), scaled by the stored depth.
Error convert_image(cv::Mat& image, TextureDesc::PixelFormat pixel_format);

// Decodes encoded bytes as stored (any depth and channel count) and converts.
Error decode_image(const std::vector<uint8_t>& encoded, TextureDesc::PixelFormat pixel_format, cv::Mat& image);

// Bytes per texel of the data TextureInput uploads for a pixel format.
size_t input_bytes_per_texel(TextureDesc::PixelFormat pixel_format);

// The bits of the half float nearest to a float (ties to even); infinities
// and NaN are kept, values beyond the half range become infinities.
uint16_t float_to_half(float value);

}  // namespace vorlance::impl
