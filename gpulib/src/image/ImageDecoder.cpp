// The texture input's image decoder (TextureInput.h): decoding, the conversion
// to four channels at the target depth, and the size an image decodes to. It
// needs no GPU, so libraries that only read images (the damage patch
// repository) link it alone.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cstring>
#include <exception>
#include <string>

#include "vorlance/foundation/Hash.h"
#include "vorlance/gpu/TextureInput.h"
#include "vorlance/gpu/common/ImageConversion.h"

namespace vorlance {

namespace impl {

namespace {

int target_type(TextureDesc::PixelFormat pixel_format) {
    switch (pixel_format) {
        case TextureDesc::rgba8uint:
            return CV_8UC4;
        case TextureDesc::rgba16uint:
            return CV_16UC4;
        default:
            return CV_32FC4;
    }
}

// The factor from the stored depth to the target, or 0 for a depth that is not
// supported at all. Rows: stored depth; columns: 8-bit, 16-bit, float target.
double scale_factor(int depth, TextureDesc::PixelFormat pixel_format) {
    const int column = pixel_format == TextureDesc::rgba8uint ? 0 : pixel_format == TextureDesc::rgba16uint ? 1 : 2;
    static const double from_8bit[3] = {1.0, 256.0, 1.0 / 256.0};
    static const double from_16bit[3] = {1.0 / 256.0, 1.0, 1.0 / 65536.0};
    static const double from_32bit_int[3] = {1.0 / 65536.0, 1.0 / 256.0, 1.0 / 16777216.0};
    static const double from_float[3] = {256.0, 65536.0, 1.0};
    switch (depth) {
        case CV_8U:
        case CV_8S:
            return from_8bit[column];
        case CV_16U:
            return from_16bit[column];
        case CV_32S:
            return from_32bit_int[column];
        case CV_32F:
        case CV_64F:
        case CV_16F:
            return from_float[column];
        default:
            return 0.0;  // CV_16S
    }
}

uint32_t big_endian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

uint32_t big_endian16(const uint8_t* p) {
    return uint32_t{p[0]} << 8 | uint32_t{p[1]};
}

// The size a JPEG's frame header declares: the markers are walked from the
// start of the image to the first start-of-frame segment (baseline,
// progressive, lossless or arithmetic coded). False when the data ends, a
// marker is malformed, the scan starts first, or the height is left to a
// later marker (0).
bool jpeg_size(const std::vector<uint8_t>& image, size_t& width, size_t& height) {
    const size_t n = image.size();
    if (n < 4 || image[0] != 0xFF || image[1] != 0xD8) return false;
    size_t at = 2;
    for (;;) {
        if (at >= n || image[at] != 0xFF) return false;
        while (at < n && image[at] == 0xFF) ++at;  // fill bytes
        if (at >= n) return false;
        const uint8_t marker = image[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no segment
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00) return false;
        if (n - at < 2) return false;
        const size_t length = big_endian16(image.data() + at);
        if (length < 2 || length > n - at) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7) return false;
            height = big_endian16(image.data() + at + 3);
            width = big_endian16(image.data() + at + 5);
            return width != 0 && height != 0;
        }
        at += length;
    }
}

// The size a PNG's header chunk declares, whatever its colour type.
bool png_header_size(const std::vector<uint8_t>& image, size_t& width, size_t& height) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (image.size() < 8 + 25 || std::memcmp(image.data(), signature, 8) != 0) return false;
    const uint8_t* ihdr = image.data() + 8;
    if (big_endian32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return false;
    width = big_endian32(ihdr + 8);
    height = big_endian32(ihdr + 12);
    return width != 0 && height != 0;
}

}  // namespace

bool header_size(const std::vector<uint8_t>& encoded, size_t& width, size_t& height) {
    width = 0;
    height = 0;
    return png_header_size(encoded, width, height) || jpeg_size(encoded, width, height);
}

Error convert_image(cv::Mat& image, TextureDesc::PixelFormat pixel_format) {
    const double scale = scale_factor(image.depth(), pixel_format);
    if (scale == 0.0) return Error(error_codes::unsupported_format, format_error("Image pixel depth is not supported"));

    int code = 0;
    switch (image.channels()) {
        case 1:
            code = cv::COLOR_GRAY2RGBA;
            break;
        case 3:
            code = cv::COLOR_BGR2RGBA;
            break;
        case 4:
            code = cv::COLOR_BGRA2RGBA;
            break;
        default:
            return Error(error_codes::unsupported_format, format_error("Image channels depth is not supported"));
    }
    try {
        cv::cvtColor(image, image, code);
        image.convertTo(image, target_type(pixel_format), scale, 0.0);
    } catch (const std::exception& e) {
        return Error(error_codes::operation_failed, e.what());
    }
    return Error();
}

Error check_image_header(const std::vector<uint8_t>& encoded) {
    size_t width = 0;
    size_t height = 0;
    if (!header_size(encoded, width, height)) {
        return Error(error_codes::operation_failed,
                     format_error("Image is not a PNG or JPEG image whose header gives its size"));
    }
    if (width > max_image_side || height > max_image_side) {
        return Error(error_codes::unsupported_format,
                     format_error("Image of %zu x %zu texels is larger than the %zu x %zu the system reads", width,
                                  height, max_image_side, max_image_side));
    }
    return Error();
}

Error decode_image(const std::vector<uint8_t>& encoded, TextureDesc::PixelFormat pixel_format, cv::Mat& image) {
    try {
        if (encoded.size() > static_cast<size_t>(INT_MAX)) {
            return Error(error_codes::operation_failed, "Encoded image is longer than 2147483647 bytes");
        }
        if (Error refused = check_image_header(encoded)) return refused;
        // imdecode copies nothing and keeps no reference to the input.
        const cv::Mat input(1, static_cast<int>(encoded.size()), CV_8UC1, const_cast<uint8_t*>(encoded.data()));
        image = cv::imdecode(input, cv::IMREAD_UNCHANGED);
    } catch (const std::exception& e) {
        return Error(error_codes::operation_failed, e.what());
    }
    return convert_image(image, pixel_format);
}

size_t input_bytes_per_texel(TextureDesc::PixelFormat pixel_format) {
    switch (pixel_format) {
        case TextureDesc::rgba8uint:
            return 4;
        case TextureDesc::rgba16uint:
            return 8;
        default:
            return 16;
    }
}

uint16_t float_to_half(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFFu) return static_cast<uint16_t>(sign | 0x7C00u | (mantissa != 0 ? 0x200u : 0u));
    // The value's exponent in half terms; below -24 it rounds to zero.
    const int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
    if (e <= 0) {
        if (e < -10) return static_cast<uint16_t>(sign);
        mantissa |= 0x800000u;  // the implicit one
        const int shift = 14 - e;
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1u);
        const uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u) != 0)) ++half;
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0)) ++half;  // may carry into the exponent: still right
    return static_cast<uint16_t>(sign | half);
}

}  // namespace impl

Error TextureInput::image_to_buffer(const std::vector<uint8_t>& image, TextureDesc::PixelFormat pixel_format,
                                    std::vector<uint8_t>& buffer, size_t& width, size_t& height, size_t& channels) {
    width = 0;
    height = 0;
    channels = 0;
    try {
        cv::Mat decoded;
        if (Error error = impl::decode_image(image, pixel_format, decoded)) return error;
        if (!decoded.isContinuous()) decoded = decoded.clone();
        const size_t bytes = decoded.total() * decoded.elemSize();
        buffer.assign(decoded.data, decoded.data + bytes);
        width = static_cast<size_t>(decoded.cols);
        height = static_cast<size_t>(decoded.rows);
        channels = static_cast<size_t>(decoded.channels());
    } catch (const std::exception& e) {
        return Error(error_codes::operation_failed, e.what());
    }
    return Error();
}

namespace {

// What a PNG's header says of the image the decoder would make of it, for the
// images whose decoding it fully determines: grey, RGB or RGBA pixels (colour
// types 0, 2 and 6) of a bit depth the format allows, without a transparency
// chunk before the image data (which would add an alpha channel). Any other
// PNG, and every other format, is left to the decoder (false); a damaged
// header or chunk list is too (the decoder then gives its own error).
bool png_size(const std::vector<uint8_t>& image, size_t& width, size_t& height) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (image.size() < 8 + 25 || std::memcmp(image.data(), signature, 8) != 0) return false;
    const uint8_t* ihdr = image.data() + 8;
    if (impl::big_endian32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return false;
    if (crc32(ihdr + 4, 17) != impl::big_endian32(ihdr + 21)) return false;
    const uint32_t w = impl::big_endian32(ihdr + 8);
    const uint32_t h = impl::big_endian32(ihdr + 12);
    const uint8_t depth = ihdr[16];
    const uint8_t colour = ihdr[17];
    if (w == 0 || h == 0 || w > INT_MAX || h > INT_MAX) return false;
    const bool grey = colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16);
    const bool rgb = (colour == 2 || colour == 6) && (depth == 8 || depth == 16);
    if (!grey && !rgb) return false;
    // The chunks up to the image data: a transparency chunk changes the
    // channel count, so the decoder decides then.
    size_t at = 8 + 25;
    for (;;) {
        if (image.size() - at < 12) return false;
        const uint32_t length = impl::big_endian32(image.data() + at);
        const uint8_t* type = image.data() + at + 4;
        if (std::memcmp(type, "IDAT", 4) == 0) break;
        if (std::memcmp(type, "tRNS", 4) == 0) return false;
        if (length > image.size() - at - 12) return false;
        at += 12 + size_t{length};
    }
    width = w;
    height = h;
    return true;
}

}  // namespace

Error TextureInput::image_size(const std::vector<uint8_t>& image, TextureDesc::PixelFormat pixel_format, size_t& width,
                               size_t& height, size_t& channels) {
    width = 0;
    height = 0;
    channels = 0;
    size_t w = 0;
    size_t h = 0;
    if (Error refused = impl::check_image_header(image)) return refused;
    if (png_size(image, w, h)) {
        width = w;
        height = h;
        channels = 4;
        return Error();
    }
    std::vector<uint8_t> pixels;
    return image_to_buffer(image, pixel_format, pixels, width, height, channels);
}

}  // namespace vorlance
