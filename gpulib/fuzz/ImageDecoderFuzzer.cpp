// The texture input's decoder over any bytes, as a profile payload or a
// cache image reaches it: for every pixel format the image is refused with
// an Error, or it decodes to four channels of exactly width x height texels
// of that format within the largest size the system reads; the size learnt
// from the header alone (image_size) agrees with the decode.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "vorlance/gpu/TextureInput.h"
#include "vorlance/gpu/common/ImageConversion.h"

namespace {

using namespace vorlance;

// Seeds: PNGs of every depth and channel count the decoder takes, a LUT
// image of the profiles' size, JPEGs of one and three channels.
void write_images(const std::filesystem::path& folder) {
    int n = 0;
    auto save = [&](const char* extension, const cv::Mat& image) {
        std::vector<uint8_t> bytes;
        if (!cv::imencode(extension, image, bytes)) std::abort();
        fuzz::write_seed(folder / ("image" + std::to_string(n++) + extension), bytes.data(), bytes.size());
    };
    for (int type : {CV_8UC1, CV_8UC3, CV_8UC4, CV_16UC1, CV_16UC3, CV_16UC4}) {
        cv::Mat image(3, 5, type);
        cv::randu(image, 0, CV_MAT_DEPTH(type) == CV_8U ? 255 : 65535);
        save(".png", image);
    }
    cv::Mat lut(8, 8, CV_8UC3);
    cv::randu(lut, 0, 255);
    save(".png", lut);
    for (int type : {CV_8UC1, CV_8UC3}) {
        cv::Mat image(8, 8, type);
        cv::randu(image, 0, 255);
        save(".jpg", image);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::write_seeds_if_asked(write_images);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image(data, data + size);
    // One format decoded per input (the first byte's choice), so that one
    // run covers the conversions without decoding each input three times.
    static const TextureDesc::PixelFormat formats[] = {TextureDesc::rgba8uint, TextureDesc::rgba16uint,
                                                       TextureDesc::rgba32float};
    const TextureDesc::PixelFormat format = formats[(size ? data[size - 1] : 0) % 3];

    std::vector<uint8_t> buffer;
    size_t width = 0, height = 0, channels = 0;
    const Error decoded = TextureInput::image_to_buffer(image, format, buffer, width, height, channels);
    size_t w = 0, h = 0, c = 0;
    const Error sized = TextureInput::image_size(image, format, w, h, c);
    if (decoded) {
        VORLANCE_FUZZ_CHECK(width == 0 && height == 0 && channels == 0, "a refused image reports a size");
        // The header may promise an image that its data cannot give: the
        // header alone is not checked against the data.
        if (sized) VORLANCE_FUZZ_CHECK(w == 0 && h == 0 && c == 0, "a refused size reports a size");
        return 0;
    }
    VORLANCE_FUZZ_CHECK(width >= 1 && height >= 1 && width <= max_image_side && height <= max_image_side,
                        "decoded %zu x %zu", width, height);
    VORLANCE_FUZZ_CHECK(channels == 4, "decoded %zu channels", channels);
    VORLANCE_FUZZ_CHECK(buffer.size() == width * height * impl::input_bytes_per_texel(format),
                        "%zu bytes for %zu x %zu", buffer.size(), width, height);
    VORLANCE_FUZZ_CHECK(!sized, "the image decodes but its size is refused: %s", sized.message().c_str());
    VORLANCE_FUZZ_CHECK(w == width && h == height && c == channels, "image_size %zu x %zu x %zu, decoded %zu x %zu", w,
                        h, c, width, height);
    return 0;
}
