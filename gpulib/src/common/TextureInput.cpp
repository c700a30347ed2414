/*
 * Turns encoded images, raw memory or vectors into a texture on one command queue, in the pixel
 * format fixed at construction. The image forms decode first and the vector forms check their
 * length first; then both, like the raw pointer forms, end in upload(), which describes the
 * texture, converts floats to halves where the device stores them so, and creates the holder. The
 * held texture is replaced only when creation succeeds, so a failed load leaves the previous one
 * in place.
 */
#include "vorlance/gpu/TextureInput.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cstring>
#include <exception>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/common/Driver.h"
#include "vorlance/gpu/common/ImageConversion.h"

namespace vorlance {

namespace impl {

class TextureInput : public vorlance::Command {
public:
    TextureInput(const void* command_queue, TextureDesc::PixelFormat pixel_format)
        : Command(command_queue, true), pixel_format(pixel_format) {}
    ~TextureInput() override { texture.reset(); }

    // Null until a first upload succeeds.
    std::shared_ptr<TextureHolder> texture;
    TextureDesc::PixelFormat pixel_format;
};

}  // namespace impl

namespace {

// Shared answer of reserved() and the two load_from_data forms that take a single size; they
// return it without reading their arguments or changing the held texture.
Error not_supported() {
    return Error(error_codes::unsupported_format, std::string());
}

// The vector forms know their length: refuse one that is shorter than the
// texels it is asked to upload instead of reading past its end.
Error check_vector_length(size_t bytes, size_t width, size_t height, size_t depth,
                          TextureDesc::PixelFormat pixel_format) {
    // Each product is checked for overflow, since a wrapped one could look small enough to pass.
    // With 16-byte texels, 4 x 2 x 1 needs 128 bytes: 127 are refused, 128 or more accepted. A
    // zero dimension needs nothing, so even an empty vector passes.
    size_t needed = 0;
    if (__builtin_mul_overflow(width, height, &needed) || __builtin_mul_overflow(needed, depth, &needed) ||
        __builtin_mul_overflow(needed, impl::input_bytes_per_texel(pixel_format), &needed) || bytes < needed) {
        return Error(error_codes::size_precondition, "Texture length greater then buffer length");
    }
    return Error();
}

}  // namespace

TextureInput::TextureInput(const void* command_queue, TextureDesc::PixelFormat pixel_format)
    : impl_(std::make_shared<impl::TextureInput>(command_queue, pixel_format)) {}

const std::shared_ptr<TextureHolder>& TextureInput::get_texture() const {
    return impl_->texture;
}

// The reference is to the stored pointer itself: a caller can replace or clear the texture through
// it, and a later successful load shows up in it.
std::shared_ptr<TextureHolder>& TextureInput::get_texture() {
    return impl_->texture;
}

TextureDesc::PixelFormat TextureInput::get_pixel_format() const {
    return impl_->pixel_format;
}

// Copies the bytes into a vector for the overload below. Null with length 0 gets past the check
// and reaches the decoder as an empty image; the try also covers a failed allocation of the copy.
Error TextureInput::load_from_image(const uint8_t* data, size_t length) {
    if (data == nullptr && length != 0) return Error(error_codes::operation_failed, "Encoded image data is null");
    try {
        return load_from_image(std::vector<uint8_t>(data, data + length));
    } catch (const std::exception& e) {
        return Error(error_codes::operation_failed, e.what());
    }
}

Error TextureInput::load_from_image(const std::vector<uint8_t>& image) {
    try {
        cv::Mat decoded;
        if (Error error = impl::decode_image(image, impl_->pixel_format, decoded)) return error;
        // upload() receives no row stride, so rows with gaps between them must be packed first;
        // clone() gives continuous storage.
        if (!decoded.isContinuous()) decoded = decoded.clone();
        return upload(decoded.data, static_cast<size_t>(decoded.cols), static_cast<size_t>(decoded.rows), 1);
    } catch (const std::exception& e) {
        return Error(error_codes::operation_failed, e.what());
    }
}

Error TextureInput::image_to_buffer(const std::vector<uint8_t>& image, std::vector<uint8_t>& buffer, size_t& width,
                                    size_t& height, size_t& channels) {
    return image_to_buffer(image, impl_->pixel_format, buffer, width, height, channels);
}

Error TextureInput::reserved() {
    return not_supported();
}

Error TextureInput::load_from_data(const void*, size_t) {
    return not_supported();
}

Error TextureInput::load_from_data(const void* data, size_t width, size_t height) {
    return load_from_data(data, width, height, size_t{1});
}

Error TextureInput::load_from_data(const void* data, size_t width, size_t height, size_t depth) {
    return upload(data, width, height, depth);
}

// A raw pointer carries no length, so the caller must guarantee enough data for the extent,
// counted in input texels (four 32-bit floats for rgba16float).
Error TextureInput::upload(const void* data, size_t width, size_t height, size_t depth, TextureDesc::Type type) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.channels = 4;
    desc.pixel_format = impl_->pixel_format;
    desc.type = type;
    desc.mem_flags = TextureDesc::mem_read_write;
    std::shared_ptr<TextureHolder> texture;
    try {
        // Half-float input comes as 32-bit floats; a device that keeps 16-bit
        // channels gets them rounded to halves.
        std::vector<uint16_t> halves;
        // Eight stored bytes mean four 16-bit channels. A 2 x 2 x 1 texture then turns 16 floats
        // (64 bytes) into 16 halves (32 bytes); otherwise the floats are passed on unchanged. The
        // vector is declared outside this block because data points into it until Make returns.
        if (desc.pixel_format == TextureDesc::rgba16float &&
            driver::stored_texel_bytes(impl_->get_command_queue(), desc) == 8) {
            halves.resize(width * height * depth * 4);
            const auto* floats = static_cast<const float*>(data);
            for (size_t i = 0; i < halves.size(); ++i) halves[i] = impl::float_to_half(floats[i]);
            data = halves.data();
        }
        texture = TextureHolder::Make(impl_->get_command_queue(), desc, data, false);
    } catch (const std::exception& e) {
        return Error(error_codes::operation_failed, e.what());
    }
    if (!texture)
        return Error(error_codes::unsupported_format, format_error("Texture could not be created from the image"));
    impl_->texture = std::move(texture);
    return Error();
}

Error TextureInput::load_from_data(const std::vector<float>&, size_t) {
    return not_supported();
}

Error TextureInput::load_from_data(const std::vector<uint8_t>& data, size_t width, size_t height) {
    if (Error error = check_vector_length(data.size(), width, height, 1, impl_->pixel_format)) return error;
    return upload(data.data(), width, height, 1);
}

Error TextureInput::load_from_data(const std::vector<float>& data, size_t width, size_t height) {
    return load_from_data(data, width, height, size_t{1});
}

// The dimensionality is derived from the extent here, while load_texels lets the caller choose it;
// the length check happens there.
Error TextureInput::load_from_data(const std::vector<float>& data, size_t width, size_t height, size_t depth) {
    return load_texels(data, width, height, depth, TextureDesc::type_for_size(width, height, depth));
}

Error TextureInput::load_texels(const void* data, size_t width, size_t height, size_t depth, TextureDesc::Type type) {
    return upload(data, width, height, depth, type);
}

Error TextureInput::load_texels(const std::vector<float>& data, size_t width, size_t height, size_t depth,
                                TextureDesc::Type type) {
    // The check counts bytes, not elements, hence the multiplication: 16 floats are 64 bytes,
    // enough for four 16-byte texels.
    if (Error error = check_vector_length(data.size() * sizeof(float), width, height, depth, impl_->pixel_format)) {
        return error;
    }
    return upload(data.data(), width, height, depth, type);
}

}  // namespace vorlance
