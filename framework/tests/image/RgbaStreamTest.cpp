// Frames of RGBA pixels to textures and back on the backend this test
// program is linked with: every layout against its host reference with
// padded rows, NaN, infinities and values outside 0 .. 1, the 8-bit
// saturation, the ACEScct figures of the ACES documents and the round trip
// through ACES2065-1, and the frames refused before anything is written.
#include "vorlance/image/RgbaStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GpuTest.h"
#include "ImageReference.h"
#include "ImageTestSupport.h"
#include "TextureSupport.h"

namespace vorlance {
namespace {

namespace ir = image_reference;
using test::expect_image;
using test::floats_of;
using test::texture;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();
// Fills row padding and output frames beforehand, so a write that strays past the pixels of a row
// changes a byte the tests compare.
constexpr uint8_t canary = 0xA5;

// Floats with the specials and values far outside 0 .. 1 among them.
std::vector<float> float_values(size_t n, uint32_t seed) {
    const float specials[] = {nan_f, inf_f, -inf_f, 1e30f, -1e30f, -0.25f, 1.5f, 0.0f, 0.18f, 1.0f, 65504.0f};
    // The noise is made n texels wide, which holds more floats than asked for, and is cut back to
    // n; callers pass a count of channels, not of pixels.
    std::vector<float> v = ir::HostImage::make(static_cast<int>(n), 1, seed).rgba;
    v.resize(n);
    // Indices 3, 10, 17 and so on take the specials in turn: 3 holds NaN, 10 infinity, 17 minus
    // infinity. A step of 7 against 4 channels moves them through alpha, blue, green and red, so
    // each channel meets some. The other values are stretched, 0 to -1 and 1 to 2, to leave 0 .. 1
    // on both sides.
    for (size_t i = 0; i < v.size(); ++i) v[i] = i % 7 == 3 ? specials[(i / 7) % std::size(specials)] : v[i] * 3 - 1;
    return v;
}

// A frame of width x height pixels of pixel_bytes in rows of row_bytes, the
// padding holding the canary; `pixel` writes one pixel's bytes.
template <class Pixel>
std::vector<uint8_t> frame(int width, int height, size_t pixel_bytes, size_t row_bytes, Pixel pixel) {
    std::vector<uint8_t> bytes(static_cast<size_t>(height) * row_bytes, canary);
    // row_bytes must be at least width * pixel_bytes: with less, a row would overwrite the start
    // of the next and the last row would run past the end of the vector.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixel(&bytes[y * row_bytes + x * pixel_bytes], x, y);
    return bytes;
}

// Constructing the stream performs the conversion, with no separate process() call, and the stream
// supplies the texture itself. Its size is therefore checked here for every layout, before the
// texels are read back.
std::vector<float> to_texture(RgbaLayout layout, const std::vector<uint8_t>& bytes, int width, int height,
                              size_t row_bytes) {
    RgbaStreamToTexture in(test::queue(), layout, bytes.data(), width, height, row_bytes, true, "");
    EXPECT_EQ(in.get_texture()->get_width(), size_t(width));
    EXPECT_EQ(in.get_texture()->get_height(), size_t(height));
    return floats_of(in.get_texture());
}

TEST(RgbaStream, FramesIntoTexturesMatchTheirReferenceWithPaddedRows) {
    const int width = 13, height = 5;
    // Floats as they are; ACES2065-1 into ACEScct.
    const auto values = float_values(width * height * 4, 3);
    // 13 pixels of 16 bytes and 12 of padding make 220 bytes: a multiple of 4, which float rows
    // need, but 13.75 pixels, so a kernel stepping through rows in whole pixels would drift from
    // the second row on.
    const size_t float_row = width * 16 + 12;
    const auto floats = frame(width, height, 16, float_row,
                              [&](uint8_t* p, int x, int y) { std::memcpy(p, &values[(y * width + x) * 4], 16); });
    expect_image(to_texture(RgbaLayout::rgba_float, floats, width, height, float_row),
                 std::vector<double>(values.begin(), values.end()), 0.0);
    // The reference converts a pixel at a time, since each encoded colour channel depends on all
    // three source colours. NaN and infinities in the source thus spread within their own pixel,
    // and the expected values carry that.
    std::vector<double> cct;
    for (size_t i = 0; i < values.size(); i += 4) {
        const auto t = ir::acescct_from_ap0({values[i], values[i + 1], values[i + 2], values[i + 3]});
        cct.insert(cct.end(), t.begin(), t.end());
    }
    // log2 under unsafe math (PoCL): a few units in the 16th bit of the
    // logarithm, divided by 17.52.
    expect_image(to_texture(RgbaLayout::aces_ap0, floats, width, height, float_row), cct, 2e-5);

    // 8-bit RGBA and BGR: every byte value, times 1 / 255 in single
    // precision; BGR texels are opaque.
    const size_t rgba_row = width * 4 + 3;
    // The RGBA rows above are 55 bytes, so the five rows begin at offsets 0, 3, 2, 1 and 0 within
    // a 4-byte word. The BGR rows here are 44 bytes and begin on a word, but their 3-byte pixels
    // straddle words.
    const size_t bgr_row = width * 3 + 5;
    // Neighbouring columns differ by 37, rows by 101 and channels by 59, modulo 256, so a swapped
    // channel or a shifted row changes the value. At x = 1, y = 2, c = 1 the sum 298 wraps to 42.
    const auto byte_at = [](int x, int y, int c) { return uint8_t((x * 37 + y * 101 + c * 59) % 256); };
    const auto rgba8 = frame(width, height, 4, rgba_row, [&](uint8_t* p, int x, int y) {
        for (int c = 0; c < 4; ++c) p[c] = byte_at(x, y, c);
    });
    // The first byte of a pixel is channel 2, blue. The pixel at 0, 0 is stored as 118, 59, 0 and
    // must arrive as red 0, green 59, blue 118.
    const auto bgr8 = frame(width, height, 3, bgr_row, [&](uint8_t* p, int x, int y) {
        for (int c = 0; c < 3; ++c) p[c] = byte_at(x, y, 2 - c);
    });
    std::vector<double> rgba_expected, bgr_expected;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                // The comparison below has a tolerance of 0, so the expected value must round as
                // the kernel does: a float product with the float reciprocal. A division by 255,
                // or the same product in double, can differ in the last bits.
                rgba_expected.push_back(float(byte_at(x, y, c)) * (1.0f / 255.0f));
                bgr_expected.push_back(c == 3 ? 1.0f : float(byte_at(x, y, c)) * (1.0f / 255.0f));
            }
    expect_image(to_texture(RgbaLayout::rgba_8b, rgba8, width, height, rgba_row), rgba_expected, 0.0);
    expect_image(to_texture(RgbaLayout::bgr_8b, bgr8, width, height, bgr_row), bgr_expected, 0.0);
}

TEST(RgbaStream, TexturesIntoFramesKeepTheRowPaddingAndSaturateBytes) {
    const int width = 11, height = 4;
    const auto values = float_values(width * height * 4, 8);
    auto source = texture(width, height, &values);

    // Floats as they are, and from ACEScct to ACES2065-1.
    const size_t float_row = width * 16 + 8;
    // The buffer covers the padding of the last row too, so a write beyond the final pixel is
    // caught like any other.
    std::vector<uint8_t> floats(height * float_row, canary);
    // The frame is written by the constructor and read right after it, so the pixels must be in
    // host memory when it returns. Both conversions read the same source texture.
    RgbaStreamFromTexture(test::queue(), RgbaLayout::rgba_float, source, floats.data(), float_row, true, "");
    std::vector<uint8_t> aces(height * float_row, canary);
    RgbaStreamFromTexture(test::queue(), RgbaLayout::aces_ap0, source, aces.data(), float_row, true, "");
    for (int y = 0; y < height; ++y) {
        // Rows are copied out one at a time, which leaves the padding out of the image comparison;
        // it is checked byte by byte further down.
        std::vector<float> row(width * 4), aces_row(width * 4);
        std::memcpy(row.data(), &floats[y * float_row], width * 16);
        std::memcpy(aces_row.data(), &aces[y * float_row], width * 16);
        const std::vector<float> in(values.begin() + y * width * 4, values.begin() + (y + 1) * width * 4);
        expect_image(row, std::vector<double>(in.begin(), in.end()), 0.0);
        std::vector<double> ap0;
        for (size_t i = 0; i < in.size(); i += 4) {
            const auto t = ir::acescct_to_ap0({in[i], in[i + 1], in[i + 2], in[i + 3]});
            ap0.insert(ap0.end(), t.begin(), t.end());
        }
        // exp2 under unsafe math, steepened by 17.52 ln 2.
        expect_image(aces_row, ap0, 2e-4);
        for (size_t b = width * 16; b < float_row; ++b) {
            ASSERT_EQ(floats[y * float_row + b], canary);
            ASSERT_EQ(aces[y * float_row + b], canary);
        }
    }

    // 8-bit: the product with 255 saturated to 0 .. 255 and truncated, NaN
    // giving 0.
    const std::vector<float> texels = {0.0f,   0.5f,   1.0f,  1.5f,   -0.5f, nan_f, inf_f, -inf_f,
                                       0.999f, 0.002f, 1e30f, -1e30f, 0.6f,  0.25f, 0.75f, 1.0f};
    // Truncation, not rounding, decides several of these: 0.5 gives 127.5 and so 127, 0.999 gives
    // 254.745 and so 254, 0.002 gives 0.51 and so 0. The infinities and the values of 1e30 in size
    // must be saturated before they become integers.
    const std::vector<uint8_t> bytes = {0, 127, 255, 255, 0, 0, 255, 0, 254, 0, 255, 0, 153, 63, 191, 255};
    auto small = texture(2, 2, &texels);
    const size_t rgba_row = 2 * 4 + 3;
    std::vector<uint8_t> rgba8(2 * rgba_row, canary);
    RgbaStreamFromTexture(test::queue(), RgbaLayout::rgba_8b, small, rgba8.data(), rgba_row, true, "");
    for (int y = 0; y < 2; ++y) {
        // The expected bytes are packed 8 to a row while the frame has 11, hence the two strides.
        // The casts to int make a failure print numbers instead of characters.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(int(rgba8[y * rgba_row + i]), int(bytes[y * 8 + i])) << y << " " << i;
        for (size_t b = 8; b < rgba_row; ++b) EXPECT_EQ(rgba8[y * rgba_row + b], canary);
    }
}

TEST(RgbaStream, TheFiguresOfACEScctAndTheRoundTripThroughACES2065) {
    // Grey keeps its level from AP0 to AP1 (one white): 0.18 encodes as
    // 0.4135884, 1 as 0.5547945, 0 as the toe's 0.0729055; 2^-7 lies on
    // the break, 0.155251.
    const std::vector<float> greys = {0.18f, 1.0f, 0.0f, 0.0078125f};
    // The break value lies on the logarithmic side's curve: (9.72 - 7) / 17.52 = 0.15525 for 2^-7.
    const double figures[] = {0.4135884, 0.5547945, 0.0729055, 0.1552511};
    std::vector<float> pixels;
    // Alpha is 0.5 in every pixel and is compared exactly below, because it passes beside the
    // encoding and must not take part in it.
    for (const float g : greys) pixels.insert(pixels.end(), {g, g, g, 0.5f});
    std::vector<uint8_t> bytes(pixels.size() * 4);
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    const auto cct = to_texture(RgbaLayout::aces_ap0, bytes, 4, 1, 64);
    for (size_t i = 0; i < greys.size(); ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(cct[i * 4 + c], figures[i], 1e-5) << greys[i];
        EXPECT_EQ(cct[i * 4 + 3], 0.5f);
    }

    // ACES2065-1 colours of a scene, deep shadows to bright highlights, come
    // back from ACEScct as they went in; a colour beyond the half-float
    // range comes back held at the range.
    const int width = 16, height = 8;
    std::vector<float> scene(width * height * 4);
    const auto noise = ir::HostImage::make(width, height, 17).rgba;
    for (size_t i = 0; i < scene.size(); ++i) {
        // Noise of 0 gives 2^-12, about 0.00024, and noise of 1 gives 2^6 = 64, so the exponent
        // spreads the colours evenly over the stops. Green is scaled by 0.6, and alpha stays plain
        // noise.
        scene[i] = i % 4 == 3 ? noise[i] : std::exp2(noise[i] * 18.0f - 12.0f) * (i % 4 == 1 ? 0.6f : 1.0f);
    }
    std::vector<uint8_t> in(scene.size() * 4);
    std::memcpy(in.data(), scene.data(), in.size());
    // The encoded texture goes straight into the second conversion, so the comparison measures the
    // error of both directions together.
    RgbaStreamToTexture encode(test::queue(), RgbaLayout::aces_ap0, in.data(), width, height, width * 16, true, "");
    std::vector<uint8_t> out(in.size(), canary);
    RgbaStreamFromTexture(test::queue(), RgbaLayout::aces_ap0, encode.get_texture(), out.data(), width * 16, true, "");
    std::vector<float> back(scene.size());
    std::memcpy(back.data(), out.data(), out.size());
    for (size_t i = 0; i < scene.size(); ++i) {
        // The tolerance is absolute, 1e-4, up to a value of 1 and relative above it: a colour of
        // 64 may be off by 0.0064. An error in the logarithm grows with the value once it is
        // raised back.
        ASSERT_NEAR(back[i], scene[i], 1e-4 * std::fmax(1.0, std::fabs(scene[i]))) << "float " << i;
    }

    const std::vector<float> huge = {1e30f, 1e30f, 1e30f, 1.0f};
    std::vector<uint8_t> huge_bytes(16);
    std::memcpy(huge_bytes.data(), huge.data(), 16);
    RgbaStreamToTexture far(test::queue(), RgbaLayout::aces_ap0, huge_bytes.data(), 1, 1, 16, true, "");
    std::vector<uint8_t> held(16);
    RgbaStreamFromTexture(test::queue(), RgbaLayout::aces_ap0, far.get_texture(), held.data(), 16, true, "");
    float h[4];
    std::memcpy(h, held.data(), 16);
    // 65504 is the largest finite half-float. Only the colours are held to it; the check shows the
    // result of both conversions, not which of them does the holding.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(h[c], 65504.0f, 0.1f);
}

TEST(RgbaStream, RefusedFramesLeaveThePixelsAsTheyWere) {
    const void* q = test::queue();
    // Exactly four rows of four float pixels, 64 bytes each. Some cases name far larger rows, so a
    // refusal has to come before any pixel is touched.
    std::vector<uint8_t> pixels(4 * 64, canary);
    const auto untouched = pixels;
    auto tex = texture(4, 4);
    // The calls are kept as functions because the constructors themselves throw: they must run
    // inside error_of, not while the table is being built.
    struct Refused {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    // The numbers fix the order of the checks. 63 bytes break both the width rule (4 * 16 = 64)
    // and the multiple of 4, and the width is reported; 62 bytes hold 3 pixels (48), so only the
    // multiple of 4 is left to fail. 2^32 would become 0 if cut to 32 bits. The BGR row of 12
    // bytes fits its 4 pixels, so the layout alone is refused.
    const Refused cases[] = {
        {"rows narrower than the width",
         [&] { RgbaStreamToTexture(q, RgbaLayout::rgba_float, pixels.data(), 4, 4, 63, true, ""); },
         "kernel_buffer_to_texture: rows of 63 bytes cannot hold 4 pixels of 16 bytes"},
        {"row bytes that split a channel",
         [&] { RgbaStreamToTexture(q, RgbaLayout::aces_ap0, pixels.data(), 3, 4, 62, true, ""); },
         "kernel_buffer_to_texture_ap0_acescct: row bytes 62 are not a multiple of 4"},
        {"row bytes beyond 32 bits",
         [&] { RgbaStreamToTexture(q, RgbaLayout::rgba_8b, pixels.data(), 4, 1, uint64_t(1) << 32, true, ""); },
         "kernel_rgba8b_to_texture: row bytes 4294967296 do not fit in 32 bits"},
        {"an empty frame", [&] { RgbaStreamToTexture(q, RgbaLayout::bgr_8b, pixels.data(), 0, 4, 12, true, ""); },
         "kernel_bgr8_to_texture: a frame of 0 x 4 pixels is empty"},
        {"no pixels", [&] { RgbaStreamToTexture(q, RgbaLayout::rgba_8b, nullptr, 4, 4, 16, true, ""); },
         "kernel_rgba8b_to_texture: no pixels"},
        {"a texture into rows too short",
         [&] { RgbaStreamFromTexture(q, RgbaLayout::rgba_8b, tex, pixels.data(), 15, true, ""); },
         "kernel_texture_to_rgba8b: rows of 15 bytes cannot hold 4 pixels of 4 bytes"},
        {"no texture", [&] { RgbaStreamFromTexture(q, RgbaLayout::rgba_float, nullptr, pixels.data(), 64, true, ""); },
         "kernel_texture_to_buffer: no texture to write"},
        {"BGR out of a texture",
         [&] { RgbaStreamFromTexture(q, RgbaLayout::bgr_8b, tex, pixels.data(), 12, true, ""); },
         "RGBA stream: no kernel writes a texture into the bgr_8b layout"},
        {"a layout outside the enumeration",
         [&] { RgbaStreamToTexture(q, RgbaLayout(7), pixels.data(), 4, 4, 64, true, ""); }, "RGBA stream: no layout 7"},
    };
    for (const Refused& r : cases) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(test::error_of(r.call), r.message);
        // All cases share one buffer, so it is compared after each call; a stray write is then
        // reported under the case that made it first.
        EXPECT_EQ(pixels, untouched);
    }
}

}  // namespace
}  // namespace vorlance
