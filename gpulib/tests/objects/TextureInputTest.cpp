// Texture input from encoded images and raw buffers. The fixtures are encoded
// here with the image library's own encoder; expected texels follow from the
// pixels written (PNG is lossless) or from the library's own decoding of the
// same bytes (JPEG).

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "GpuTest.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/gpu/TextureInput.h"
#include "vorlance/gpu/common/ImageConversion.h"

namespace vorlance {
namespace {

const void* make_queue(int device = 0) {
    return test::queue(device);
}

std::vector<uint8_t> encode(const cv::Mat& image, const char* extension) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(cv::imencode(extension, image, bytes));
    return bytes;
}

// A w x h image of `type` whose channel c at (x, y) holds a value that differs
// per position and channel, within the depth's range.
cv::Mat gradient(int w, int h, int type) {
    cv::Mat image(h, w, type);
    const int channels = image.channels();
    const bool wide = image.depth() == CV_16U;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const int value = (x * 37 + y * 11 + c * 60) % 256;
                if (wide)
                    image.ptr<uint16_t>(y)[x * channels + c] = static_cast<uint16_t>(value * 257 + c);
                else
                    image.ptr<uint8_t>(y)[x * channels + c] = static_cast<uint8_t>(value);
            }
    return image;
}

// The RGBA value of channel `rgba` (0 red ... 3 alpha) the file stores at (x, y),
// in units of the stored depth; alpha is full when the file has none.
double stored(const cv::Mat& image, int x, int y, int rgba) {
    const int channels = image.channels();
    const double full = image.depth() == CV_16U ? 65535.0 : 255.0;
    auto at = [&](int c) {
        return image.depth() == CV_16U ? double(image.ptr<uint16_t>(y)[x * channels + c])
                                       : double(image.ptr<uint8_t>(y)[x * channels + c]);
    };
    if (channels == 1) return rgba == 3 ? full : at(0);
    if (rgba == 3) return channels == 4 ? at(3) : full;
    return at(2 - rgba);  // the file's pixels are BGR(A)
}

std::vector<float> floats_of(const TextureInput& input) {
    std::vector<float> floats;
    EXPECT_EQ(input.get_texture()->get_bytes(floats).code(), 0);
    return floats;
}

TEST(TextureInputImages, PngOfEveryDepthAndChannelCountBecomesScaledRgba) {
    const void* queue = make_queue();
    struct Case {
        int type;
        double scale;
    };
    const Case cases[] = {
        {CV_8UC1, 1.0 / 256},    {CV_8UC3, 1.0 / 256},    {CV_8UC4, 1.0 / 256},
        {CV_16UC1, 1.0 / 65536}, {CV_16UC3, 1.0 / 65536}, {CV_16UC4, 1.0 / 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        const cv::Mat image = gradient(16, 8, c.type);
        TextureInput input(queue, TextureDesc::rgba32float);
        ASSERT_EQ(input.load_from_image(encode(image, ".png")).code(), 0);
        const auto& texture = input.get_texture();
        EXPECT_EQ(texture->get_width(), 16u);
        EXPECT_EQ(texture->get_height(), 8u);
        EXPECT_EQ(texture->get_type(), TextureDesc::i2d);
        const auto texels = floats_of(input);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_FLOAT_EQ(texels[(y * 16 + x) * 4 + ch], float(stored(image, x, y, ch) * c.scale))
                        << x << "," << y << " channel " << ch;
    }
}

TEST(TextureInputImages, EightBitWhiteIsBelowOne) {
    cv::Mat white(2, 2, CV_8UC3, cv::Scalar(255, 255, 255));
    white.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 255);  // pure red in BGR
    TextureInput input(make_queue(), TextureDesc::rgba32float);
    ASSERT_EQ(input.load_from_image(encode(white, ".png")).code(), 0);
    const auto texels = floats_of(input);
    EXPECT_EQ(texels[0], 0.99609375f);  // red stays red
    EXPECT_EQ(texels[1], 0.f);
    EXPECT_EQ(texels[2], 0.f);
    EXPECT_EQ(texels[3], 0.99609375f);
    EXPECT_EQ(texels[4], 0.99609375f);
}

TEST(TextureInputImages, JpegMatchesTheLibrarysOwnDecoding) {
    const void* queue = make_queue();
    for (int type : {CV_8UC1, CV_8UC3}) {
        const auto bytes = encode(gradient(24, 16, type), ".jpg");
        const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
        TextureInput input(queue, TextureDesc::rgba32float);
        ASSERT_EQ(input.load_from_image(bytes.data(), bytes.size()).code(), 0);
        const auto texels = floats_of(input);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_FLOAT_EQ(texels[(y * 24 + x) * 4 + ch], float(stored(decoded, x, y, ch) / 256.0));
    }
}

TEST(TextureInputImages, IntegerTargetsAndImageToBuffer) {
    const cv::Mat rgba = gradient(3, 2, CV_8UC4);
    const auto png = encode(rgba, ".png");
    std::vector<uint8_t> buffer{1, 2, 3};
    size_t w = 9, h = 9, c = 9;
    ASSERT_EQ(TextureInput::image_to_buffer(png, TextureDesc::rgba8uint, buffer, w, h, c).code(), 0);
    EXPECT_EQ(buffer.size(), 24u);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(c, 4u);
    EXPECT_EQ(buffer[0], rgba.ptr<uint8_t>(0)[2]);  // red first
    EXPECT_EQ(buffer[3], rgba.ptr<uint8_t>(0)[3]);

    TextureInput floats(make_queue(), TextureDesc::rgba32float);
    ASSERT_EQ(floats.image_to_buffer(png, buffer, w, h, c).code(), 0);
    EXPECT_EQ(buffer.size(), 96u);

    // 8-bit into 16-bit channels scales by 256.
    TextureInput wide(make_queue(), TextureDesc::rgba16uint);
    ASSERT_EQ(wide.load_from_image(png).code(), 0);
    std::vector<uint16_t> texels(3 * 2 * 4);
    ASSERT_EQ(wide.get_texture()->get_bytes(texels.data(), texels.size() * 2).code(), 0);
    EXPECT_EQ(texels[0], rgba.ptr<uint8_t>(0)[2] * 256);

    // Bytes that are no image leave the outputs at 0.
    ASSERT_NE(TextureInput::image_to_buffer({1, 2, 3, 4}, TextureDesc::rgba8uint, buffer, w, h, c).code(), 0);
    EXPECT_EQ(w + h + c, 0u);
}

// image_size reads what it can from a PNG's header and must answer as the
// decoder does in every case, a refusal included.
TEST(TextureInputImages, ImageSizeAnswersAsTheDecoder) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> images;
    for (int type : {CV_8UC1, CV_8UC3, CV_8UC4, CV_16UC1, CV_16UC3, CV_16UC4}) {
        images.emplace_back("png type " + std::to_string(type), encode(gradient(7, 3, type), ".png"));
    }
    images.emplace_back("one row", encode(gradient(9, 1, CV_8UC3), ".png"));
    images.emplace_back("jpeg", encode(gradient(8, 8, CV_8UC3), ".jpg"));
    images.emplace_back("not an image", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i'});
    images.emplace_back("empty", std::vector<uint8_t>{});
    auto damaged = encode(gradient(7, 3, CV_8UC3), ".png");
    damaged[16 + 3] ^= 0x40;  // the width, so the header's check sum fails
    images.emplace_back("damaged header", damaged);
    // A transparency chunk after the header: the decoder decides what it adds.
    auto transparent = encode(gradient(7, 3, CV_8UC3), ".png");
    std::vector<uint8_t> chunk = {0, 0, 0, 6, 't', 'R', 'N', 'S', 0, 1, 0, 2, 0, 3};
    const uint32_t check = crc32(chunk.data() + 4, 10);
    for (int shift : {24, 16, 8, 0}) chunk.push_back(static_cast<uint8_t>(check >> shift));
    transparent.insert(transparent.begin() + 33, chunk.begin(), chunk.end());
    images.emplace_back("transparency", transparent);
    auto truncated = encode(gradient(7, 3, CV_8UC3), ".png");
    truncated.resize(40);
    images.emplace_back("truncated", truncated);

    for (const auto& [name, bytes] : images) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> pixels;
        size_t w1 = 9, h1 = 9, c1 = 9, w2 = 9, h2 = 9, c2 = 9;
        const Error decoded = TextureInput::image_to_buffer(bytes, TextureDesc::rgba32float, pixels, w1, h1, c1);
        const Error sized = TextureInput::image_size(bytes, TextureDesc::rgba32float, w2, h2, c2);
        EXPECT_EQ(sized.code(), decoded.code());
        EXPECT_EQ(sized.message(), decoded.message());
        EXPECT_EQ(w2, w1);
        EXPECT_EQ(h2, h1);
        EXPECT_EQ(c2, c1);
    }
}

// The header is read before the decoder allocates anything: an image that
// declares a side beyond the largest the system's formats use is refused
// whatever its data holds, and data of no format the system stores gives the
// decoder's "cannot read" code.
TEST(TextureInputImages, HeadersAreCheckedBeforeDecoding) {
    auto declaring = [](std::vector<uint8_t> png, uint32_t w, uint32_t h) {
        for (int i = 0; i < 4; ++i) {
            png[16 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
            png[20 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
        }
        return png;
    };
    const auto small = encode(gradient(4, 4, CV_8UC3), ".png");
    cv::Mat bmp_source = gradient(4, 4, CV_8UC3);
    struct case_t {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t code;
    };
    const case_t cases[] = {
        {"widest png the formats use", encode(gradient(int(max_image_side), 1, CV_8UC3), ".png"), 0},
        {"png one texel wider", encode(gradient(int(max_image_side) + 1, 1, CV_8UC3), ".png"), 300},
        {"jpeg one texel wider", encode(gradient(int(max_image_side) + 1, 8, CV_8UC3), ".jpg"), 300},
        {"png header of 65535 x 65535 over 4 x 4 data", declaring(small, 65535, 65535), 300},
        {"png header of 2^31 x 1", declaring(small, 0x80000000u, 1), 300},
        {"png header of 0 x 4", declaring(small, 0, 4), 400},
        {"another format", encode(bmp_source, ".bmp"), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextureInput input(make_queue(), TextureDesc::rgba32float);
        std::vector<uint8_t> pixels = {1, 2, 3};
        size_t w = 9, h = 9, channels = 9;
        const Error error = TextureInput::image_to_buffer(c.bytes, TextureDesc::rgba32float, pixels, w, h, channels);
        EXPECT_EQ(error.code(), c.code) << error.message();
        EXPECT_EQ(input.load_from_image(c.bytes).code(), c.code);
        if (c.code != 0) {
            EXPECT_FALSE(error.message().empty());
            EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 2, 3}));
            EXPECT_EQ(w + h + channels, 0u);
            EXPECT_EQ(input.get_texture(), nullptr);
        }
    }
}

TEST(TextureInputImages, OneRowBecomesAOneDimensionalTexture) {
    TextureInput input(make_queue(), TextureDesc::rgba32float);
    ASSERT_EQ(input.load_from_image(encode(gradient(32, 1, CV_8UC3), ".png")).code(), 0);
    EXPECT_EQ(input.get_texture()->get_type(), TextureDesc::i1d);
    EXPECT_EQ(input.get_texture()->get_width(), 32u);
}

TEST(TextureInputImages, FailuresAreErrorsAndKeepTheCurrentTexture) {
    TextureInput input(make_queue(), TextureDesc::rgba32float);
    ASSERT_EQ(input.load_from_image(encode(gradient(4, 4, CV_8UC3), ".png")).code(), 0);
    const auto before = input.get_texture();

    const Error garbage = input.load_from_image(std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i'});
    EXPECT_EQ(garbage.code(), 400);
    EXPECT_FALSE(garbage.message().empty());
    EXPECT_EQ(input.get_texture(), before);

    // Shapes no codec here produces go through the conversion directly.
    cv::Mat two_channels(2, 2, CV_8UC2, cv::Scalar(1, 2));
    const Error channels = impl::convert_image(two_channels, TextureDesc::rgba32float);
    EXPECT_EQ(channels.code(), 300);
    EXPECT_EQ(channels.message(), "Vorlance error: Image channels depth is not supported");
    cv::Mat signed_pixels(2, 2, CV_16SC3, cv::Scalar(1, 2, 3));
    const Error depth = impl::convert_image(signed_pixels, TextureDesc::rgba32float);
    EXPECT_EQ(depth.code(), 300);
    EXPECT_EQ(depth.message(), "Vorlance error: Image pixel depth is not supported");

    // The loads a plain input does not support.
    const std::vector<float> cube(4 * 8, 0.f);
    for (const Error& unsupported :
         {input.reserved(), input.load_from_data(cube.data(), 2), input.load_from_data(cube, 2)}) {
        EXPECT_EQ(unsupported.code(), 300);
        EXPECT_EQ(unsupported.message(), "Not supported format");
    }
    EXPECT_EQ(input.get_texture(), before);
}

TEST(TextureInputData, RawTexelsUploadAsGiven) {
    const void* queue = make_queue();
    TextureInput bytes(queue, TextureDesc::rgba8uint);
    std::vector<uint8_t> texels(4 * 2 * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(bytes.load_from_data(texels, 4, 2).code(), 0);
    std::vector<uint8_t> back(texels.size());
    ASSERT_EQ(bytes.get_texture()->get_bytes(back.data(), back.size()).code(), 0);
    EXPECT_EQ(back, texels);

    // A vector shorter than the texels it should hold is refused, not over-read.
    texels.pop_back();
    EXPECT_EQ(bytes.load_from_data(texels, 4, 2).code(), 603);

    TextureInput floats(queue, TextureDesc::rgba32float);
    std::vector<float> volume(3 * 3 * 3 * 4);
    for (size_t i = 0; i < volume.size(); ++i) volume[i] = static_cast<float>(i);
    ASSERT_EQ(floats.load_from_data(volume, 3, 3, 3).code(), 0);
    EXPECT_EQ(floats.get_texture()->get_type(), TextureDesc::i3d);
    EXPECT_EQ(floats_of(floats), volume);
    ASSERT_EQ(floats.load_from_data(volume.data(), 9, 3).code(), 0);
    EXPECT_EQ(floats.get_texture()->get_type(), TextureDesc::i2d);
}

float widened_half(uint16_t h) {
    const uint32_t sign = (h >> 15) & 1u, exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
    const float magnitude = exponent == 0    ? std::ldexp(float(mantissa), -24)
                            : exponent == 31 ? (mantissa ? NAN : INFINITY)
                                             : std::ldexp(float(mantissa | 0x400u), int(exponent) - 25);
    return sign ? -magnitude : magnitude;
}

// The floats of a texture whatever the device keeps: half bits (8 bytes a
// texel) are widened, 32-bit floats taken as they are.
std::vector<float> widened(const std::shared_ptr<TextureHolder>& texture) {
    const size_t texels = texture->get_width() * texture->get_height() * texture->get_depth();
    if (texture->get_length() == texels * 16) {
        std::vector<float> floats;
        EXPECT_EQ(texture->get_bytes(floats).code(), 0);
        return floats;
    }
    std::vector<uint16_t> halves(texels * 4);
    EXPECT_EQ(texture->get_bytes(halves.data(), halves.size() * 2).code(), 0);
    std::vector<float> floats(halves.size());
    for (size_t i = 0; i < halves.size(); ++i) floats[i] = widened_half(halves[i]);
    return floats;
}

TEST(TextureInputData, HalfFloatInputTakesFloatsAndStoresHalves) {
    // An 8-bit image: every value /256 is exact in half precision.
    const cv::Mat image = gradient(5, 3, CV_8UC3);
    TextureInput half(make_queue(), TextureDesc::rgba16float);
    ASSERT_EQ(half.load_from_image(encode(image, ".png")).code(), 0);
    ASSERT_EQ(half.get_texture()->get_pixel_format(), TextureDesc::rgba16float);
    const auto texels = widened(half.get_texture());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(texels[(y * 5 + x) * 4 + c], float(stored(image, x, y, c) / 256.0)) << x << "," << y;
            }

    // Raw floats are rounded to the nearest half.
    const std::vector<float> raw = {0.1f, 1.0f / 3.0f, 65504.0f, -2.5f, 1e-6f, 0.0f, 1.0f, 7.0f};
    ASSERT_EQ(half.load_from_data(raw, 2, 1, 1).code(), 0);
    const auto back = widened(half.get_texture());
    for (size_t i = 0; i < raw.size(); ++i) {
        const bool halves = half.get_texture()->get_length() == 2 * 4 * 2;
        const float expected = halves ? widened_half(impl::float_to_half(raw[i])) : raw[i];
        EXPECT_EQ(back[i], expected) << raw[i];
    }
}

TEST(TextureInputData, FloatsRoundToTheNearestHalf) {
    struct Case {
        float value;
        uint16_t bits;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00},  // rounds up to infinity
        {1.0f / 3.0f, 0x3555},
        {0x1p-24f, 0x0001},
        {0x1p-25f, 0x0000},
        {0x1.8p-25f, 0x0001},  // below half the least
        {0x1p-14f, 0x0400},
        {-0.0f, 0x8000},
        {INFINITY, 0x7C00},
        {-INFINITY, 0xFC00},
        {1.0f + 0x1p-11f, 0x3C00},    // a tie goes to even
        {1.0f + 0x1.8p-11f, 0x3C01},  // three quarters of a step up
        {1.0f + 0x1.8p-10f, 0x3C02},  // a tie between 0x3C01 and 0x3C02
    };
    for (const Case& c : cases) EXPECT_EQ(impl::float_to_half(c.value), c.bits) << c.value;
    EXPECT_EQ(impl::float_to_half(NAN) & 0x7C00, 0x7C00);
    EXPECT_NE(impl::float_to_half(NAN) & 0x03FF, 0);
}

}  // namespace
}  // namespace vorlance
