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

// The width and height an image's header declares: a PNG's header chunk, or
// a JPEG's first frame header. False for any other data, and for a header
// that is damaged or does not give a size.
bool header_size(const std::vector<uint8_t>& encoded, size_t& width, size_t& height);

// Error 300 unless the header gives a size within max_image_side: what every
// decode checks before the decoder allocates the image.
Error check_image_header(const std::vector<uint8_t>& encoded);

// Decodes encoded bytes as stored (any depth and channel count) and converts,
// once check_image_header has passed.
Error decode_image(const std::vector<uint8_t>& encoded, TextureDesc::PixelFormat pixel_format, cv::Mat& image);

// Bytes per texel of the data TextureInput uploads for a pixel format.
size_t input_bytes_per_texel(TextureDesc::PixelFormat pixel_format);

// The bits of the half float nearest to a float (ties to even); infinities
// and NaN are kept, values beyond the half range become infinities.
uint16_t float_to_half(float value);

}  // namespace vorlance::impl
