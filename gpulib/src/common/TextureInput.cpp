#include "vorlance/gpu/TextureInput.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cstring>
#include <exception>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/common/ImageConversion.h"

namespace vorlance {

namespace impl {

class TextureInput : public vorlance::Command {
public:
    TextureInput(const void* command_queue, TextureDesc::PixelFormat pixel_format)
        : Command(command_queue, true), pixel_format(pixel_format) {}
    ~TextureInput() override { texture.reset(); }

    std::shared_ptr<TextureHolder> texture;
    TextureDesc::PixelFormat pixel_format;
};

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

}  // namespace

Error convert_image(cv::Mat& image, TextureDesc::PixelFormat pixel_format) {
    const double scale = scale_factor(image.depth(), pixel_format);
    if (scale == 0.0) return Error(300, format_error("Image pixel depth is not supported"));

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
            return Error(300, format_error("Image channels depth is not supported"));
    }
    try {
        cv::cvtColor(image, image, code);
        image.convertTo(image, target_type(pixel_format), scale, 0.0);
    } catch (const std::exception& e) {
        return Error(400, e.what());
    }
    return Error();
}

Error decode_image(const std::vector<uint8_t>& encoded, TextureDesc::PixelFormat pixel_format, cv::Mat& image) {
    try {
        if (encoded.size() > static_cast<size_t>(INT_MAX)) {
            return Error(400, "Encoded image is longer than 2147483647 bytes");
        }
        // imdecode copies nothing and keeps no reference to the input.
        const cv::Mat input(1, static_cast<int>(encoded.size()), CV_8UC1, const_cast<uint8_t*>(encoded.data()));
        image = cv::imdecode(input, cv::IMREAD_UNCHANGED);
    } catch (const std::exception& e) {
        return Error(400, e.what());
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

}  // namespace impl

namespace {

Error not_supported() {
    return Error(300, std::string());
}

// A device storing half floats in 16-bit channels would read the 16-byte float
// texels this input produces as twice as many 8-byte texels; no creator uses
// the format, so it is refused instead of uploading a wrong image.
Error refuse_half_float(TextureDesc::PixelFormat pixel_format) {
    if (pixel_format == TextureDesc::rgba16float) {
        return Error(300, format_error("Texture input does not support the half-float pixel format"));
    }
    return Error();
}

// The vector forms know their length: refuse one that is shorter than the
// texels it is asked to upload instead of reading past its end.
Error check_vector_length(size_t bytes, size_t width, size_t height, size_t depth,
                          TextureDesc::PixelFormat pixel_format) {
    size_t needed = 0;
    if (__builtin_mul_overflow(width, height, &needed) || __builtin_mul_overflow(needed, depth, &needed) ||
        __builtin_mul_overflow(needed, impl::input_bytes_per_texel(pixel_format), &needed) || bytes < needed) {
        return Error(603, "Texture length greater then buffer length");
    }
    return Error();
}

}  // namespace

TextureInput::TextureInput(const void* command_queue, TextureDesc::PixelFormat pixel_format)
    : impl_(std::make_shared<impl::TextureInput>(command_queue, pixel_format)) {}

const std::shared_ptr<TextureHolder>& TextureInput::get_texture() const {
    return impl_->texture;
}

std::shared_ptr<TextureHolder>& TextureInput::get_texture() {
    return impl_->texture;
}

TextureDesc::PixelFormat TextureInput::get_pixel_format() const {
    return impl_->pixel_format;
}

Error TextureInput::load_from_image(const uint8_t* data, size_t length) {
    if (data == nullptr && length != 0) return Error(400, "Encoded image data is null");
    try {
        return load_from_image(std::vector<uint8_t>(data, data + length));
    } catch (const std::exception& e) {
        return Error(400, e.what());
    }
}

Error TextureInput::load_from_image(const std::vector<uint8_t>& image) {
    if (Error refused = refuse_half_float(impl_->pixel_format)) return refused;
    try {
        cv::Mat decoded;
        if (Error error = impl::decode_image(image, impl_->pixel_format, decoded)) return error;
        if (!decoded.isContinuous()) decoded = decoded.clone();
        return upload(decoded.data, static_cast<size_t>(decoded.cols), static_cast<size_t>(decoded.rows), 1);
    } catch (const std::exception& e) {
        return Error(400, e.what());
    }
}

Error TextureInput::image_to_buffer(const std::vector<uint8_t>& image, std::vector<uint8_t>& buffer, size_t& width,
                                    size_t& height, size_t& channels) {
    return image_to_buffer(image, impl_->pixel_format, buffer, width, height, channels);
}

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
        return Error(400, e.what());
    }
    return Error();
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

Error TextureInput::upload(const void* data, size_t width, size_t height, size_t depth) {
    if (Error refused = refuse_half_float(impl_->pixel_format)) return refused;
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.channels = 4;
    desc.pixel_format = impl_->pixel_format;
    desc.type = TextureDesc::type_for_size(width, height, depth);
    desc.mem_flags = 1;
    std::shared_ptr<TextureHolder> texture;
    try {
        texture = TextureHolder::Make(impl_->get_command_queue(), desc, data, false);
    } catch (const std::exception& e) {
        return Error(400, e.what());
    }
    if (!texture) return Error(300, format_error("Texture could not be created from the image"));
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

Error TextureInput::load_from_data(const std::vector<float>& data, size_t width, size_t height, size_t depth) {
    if (Error error = check_vector_length(data.size() * sizeof(float), width, height, depth, impl_->pixel_format)) {
        return error;
    }
    return upload(data.data(), width, height, depth);
}

}  // namespace vorlance
