// The generators' PNG encoder, checked against OpenCV's decoder: every filter
// choice must decode to exactly the pixels written.

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <stdexcept>
#include <vector>

#include "vorlance/gen/PngWriter.h"
#include "vorlance/gen/Random.h"

namespace vorlance::gen {
namespace {

// Pictures that make the adaptive encoder pick every filter type somewhere:
// noise (None/Paeth), horizontal ramps (Sub), repeated rows (Up) and smooth
// gradients (Average).
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, std::uint32_t channels, std::uint64_t seed) {
    Rng rng(seed);
    // Widened to size_t before multiplying, so the product is not computed in 32 bits.
    std::vector<std::uint8_t> p(std::size_t{w} * h * channels);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t c = 0; c < channels; ++c) {
                std::uint8_t v;
                // The pattern changes every 8 rows and repeats after 32. A picture 29 rows high
                // reaches all four patterns, while the 1x1 picture holds only noise.
                switch ((y / 8) % 4) {
                    case 0:
                        v = static_cast<std::uint8_t>(rng.next());
                        break;
                    case 1:
                        // Each pixel is 3 more than its left neighbour, wrapping at 256: x = 90 in
                        // channel 0 gives 270, stored as 14.
                        v = static_cast<std::uint8_t>(x * 3 + c * 40);
                        break;
                    case 2:
                        v = static_cast<std::uint8_t>(x * 7 + c);
                        break;
                    default:
                        // Moving one pixel right or one row down adds 2, so the left and upper
                        // neighbours predict a pixel equally well.
                        v = static_cast<std::uint8_t>((x + y) * 2 + c * 11);
                        break;
                }
                p[(std::size_t{y} * w + x) * channels + c] = v;
            }
    return p;
}

TEST(PngWriter, DecodesToTheWrittenPixels) {
    struct Case {
        std::uint32_t w, h, channels;
        PngFilter filter;
        int strategy;
    };
    const Case cases[] = {
        {37, 29, 3, PngFilter::Adaptive, 0}, {37, 29, 4, PngFilter::Adaptive, 0}, {64, 40, 3, PngFilter::Up, 0},
        {64, 40, 4, PngFilter::Up, 3},       {1, 1, 3, PngFilter::Adaptive, 0},   {1, 70, 4, PngFilter::Up, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.channels));
        // The seed comes from the size, 37029 for 37x29, so a failing case draws the same picture
        // again.
        const auto pixels = picture(c.w, c.h, c.channels, c.w * 1000 + c.h);
        PngOptions options;
        options.filter = c.filter;
        options.strategy = c.strategy;
        // The physical size and text are extra data around the picture; the pixels must decode the
        // same with them present.
        options.physical_size = true;
        options.text = {{"Software", "test"}};
        const auto png = encode_png(c.w, c.h, c.channels, pixels.data(), options);
        // The inner Mat is a one-row view of the PNG bytes, not a copy, so png must stay alive
        // during the call. The const_cast is there because the constructor takes a non-const
        // pointer; decoding only reads. IMREAD_UNCHANGED keeps the alpha channel, which the
        // default mode would drop.
        const cv::Mat m =
            cv::imdecode(cv::Mat(1, static_cast<int>(png.size()), CV_8U, const_cast<std::uint8_t*>(png.data())),
                         cv::IMREAD_UNCHANGED);
        // These checks come before the pixel loops, which would otherwise read outside the decoded
        // image.
        ASSERT_FALSE(m.empty());
        ASSERT_EQ(m.cols, static_cast<int>(c.w));
        ASSERT_EQ(m.rows, static_cast<int>(c.h));
        ASSERT_EQ(m.channels(), static_cast<int>(c.channels));
        std::size_t wrong = 0;
        for (std::uint32_t y = 0; y < c.h; ++y)
            for (std::uint32_t x = 0; x < c.w; ++x)
                for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
                    // OpenCV hands back BGR(A).
                    const std::uint32_t src = ch < 3 ? 2 - ch : ch;
                    // Decoded channel 0 (blue) is compared with written channel 2, 1 with 1, 2
                    // with 0, and alpha with itself.
                    wrong += m.ptr<std::uint8_t>(y)[x * c.channels + ch] !=
                             pixels[(std::size_t{y} * c.w + x) * c.channels + src];
                }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(PngWriter, RefusesBadShapesAndMissingRows) {
    EXPECT_THROW(PngWriter(0, 4, 3), std::invalid_argument);
    EXPECT_THROW(PngWriter(4, 4, 2), std::invalid_argument);
    // Two rows of 2 x 3 = 6 bytes are expected.
    PngWriter w(2, 2, 3);
    const std::uint8_t row[6] = {};
    w.write_row(row);
    // Finishing after one of two rows is refused, but the writer must stay usable: the missing row
    // is still accepted next, and only a third is refused.
    EXPECT_THROW(w.finish(), std::logic_error);
    w.write_row(row);
    EXPECT_THROW(w.write_row(row), std::logic_error);
}

}  // namespace
}  // namespace vorlance::gen
