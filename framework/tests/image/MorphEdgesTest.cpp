// Morphology and the edge detector on the backend this test program is
// linked with, against the host references of ImageReference.h.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "GpuTest.h"
#include "ImageReference.h"
#include "ImageTestSupport.h"
#include "TextureSupport.h"
#include "vorlance/image/EdgesDetector.h"
#include "vorlance/image/MorphKernel.h"

namespace vorlance {
namespace {

using image_reference::HostImage;
using image_reference::Morph;
using test::expect_image;
using test::floats_of;
using test::texture;
using test::texture_of;

constexpr float inf = std::numeric_limits<float>::infinity();

std::vector<float> morphed(Morph kind, const HostImage& source, int width, int height, size_t size, size_t iterations) {
    auto destination = texture(width, height);
    auto input = texture_of(source);
    if (kind == Morph::dilate) DilateKernel(test::queue(), input, destination, size, iterations, true).process();
    if (kind == Morph::erode) ErodeKernel(test::queue(), input, destination, size, iterations, true).process();
    if (kind == Morph::saturation_average) {
        SaturationAverage(test::queue(), input, destination, size, iterations, true).process();
    }
    return floats_of(destination);
}

TEST(MorphKernel, DilateErodeAndSaturationAverageMatchTheirReference) {
    HostImage source = test::noise(40, 30, 14);
    // Values far outside 0 .. 1 and infinities: the bounds 0 and 1 of the
    // maximum and the minimum hold them in; a NaN tap is passed over.
    source.rgba[(5 * 40 + 5) * 4] = -3.0f;
    source.rgba[(12 * 40 + 20) * 4 + 1] = 7.0f;
    source.rgba[(25 * 40 + 33) * 4 + 2] = inf;
    source.rgba[(8 * 40 + 30) * 4 + 3] = -inf;
    source.rgba[(18 * 40 + 10) * 4] = std::nanf("");
    for (const Morph kind : {Morph::dilate, Morph::erode, Morph::saturation_average}) {
        for (const auto& [size, iterations] :
             {std::pair{size_t{1}, size_t{1}}, std::pair{size_t{2}, size_t{2}}, std::pair{size_t{0}, size_t{1}}}) {
            for (const auto& [width, height] : {std::pair{40, 30}, std::pair{55, 21}, std::pair{1, 9}}) {
                SCOPED_TRACE(::testing::Message()
                             << "kind " << static_cast<int>(kind) << " size " << size << " iterations " << iterations
                             << " into " << width << " x " << height);
                if (kind == Morph::saturation_average && (width != 40 || std::isnan(source.rgba[(18 * 40 + 10) * 4]))) {
                    continue;  // below, on a picture without specials
                }
                // The horizontal pass writes half floats, which the reference
                // rounds as the device does.
                expect_image(morphed(kind, source, width, height, size, iterations),
                             image_reference::morph(source, width, height, static_cast<int>(size),
                                                    static_cast<int>(iterations), kind),
                             1e-6);
            }
        }
    }
    // The chroma average in L*a*b*: the conversions in single precision, and
    // a value at a half float's rounding boundary that may fall either side
    // (one unit in the 11th bit before the way back to sRGB).
    const HostImage colours = test::noise(40, 30, 15);
    for (const auto& [size, iterations] : {std::pair{1, 1}, std::pair{2, 2}}) {
        expect_image(morphed(Morph::saturation_average, colours, 40, 30, size, iterations),
                     image_reference::morph(colours, 40, 30, size, iterations, Morph::saturation_average), 2e-3);
    }
}

TEST(MorphKernel, BoundsFootprintAndIterations) {
    // Dilate never goes below 0, erode never above 1, alpha included.
    const HostImage low{8, 8, std::vector<float>(8 * 8 * 4, -0.5f)};
    for (float v : morphed(Morph::dilate, low, 8, 8, 1, 1)) ASSERT_EQ(v, 0.0f);
    const HostImage high{8, 8, std::vector<float>(8 * 8 * 4, 1.5f)};
    for (float v : morphed(Morph::erode, high, 8, 8, 1, 1)) ASSERT_EQ(v, 1.0f);
    // One bright texel grows into the (2 size + 1)^2 square per iteration.
    std::vector<float> dot(21 * 21 * 4, 0.0f);
    dot[(10 * 21 + 10) * 4] = 1.0f;
    const HostImage point{21, 21, dot};
    for (const auto& [iterations, reach] : {std::pair{1, 2}, std::pair{2, 4}}) {
        const auto out = morphed(Morph::dilate, point, 21, 21, 2, iterations);
        for (int y = 0; y < 21; ++y) {
            for (int x = 0; x < 21; ++x) {
                const bool inside = std::abs(x - 10) <= reach && std::abs(y - 10) <= reach;
                ASSERT_EQ(out[(static_cast<size_t>(y) * 21 + x) * 4], inside ? 1.0f : 0.0f) << x << ", " << y;
            }
        }
    }
    // No iteration copies the source; in place is the same as into another
    // texture.
    const HostImage source = test::noise(16, 12, 1);
    EXPECT_EQ(morphed(Morph::erode, source, 16, 12, 3, 0), source.rgba);
    auto same = texture_of(source);
    ErodeKernel(test::queue(), same, same, 1, 2, true).process();
    EXPECT_EQ(floats_of(same), morphed(Morph::erode, source, 16, 12, 1, 2));
    DilateKernel without(test::queue(), nullptr, same, 1, 1, true);
    EXPECT_NE(test::error_of([&] { without.process(); }).find("has no source texture"), std::string::npos);
}

// A picture with edges: a bright rectangle on a dark ground and a gradient.
HostImage edged(int width, int height) {
    HostImage image = test::smooth(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
            const bool inside = x > width / 4 && x < width * 3 / 4 && y > height / 3 && y < height * 2 / 3;
            p[0] = p[1] = inside ? 0.9f : 0.1f;
        }
    return image;
}

TEST(EdgesDetector, MatchesItsReference) {
    const HostImage source = edged(64, 48);
    const EdgesDetector::Parameters cases[] = {
        {1.0f, 2.0f, 1.0f, 4.0f}, {0.5f, 0.0f, 2.5f, 1.0f}, {0.0f, 6.0f, 1.5f, 10.0f}};
    for (const auto& p : cases) {
        SCOPED_TRACE(::testing::Message() << "detail " << p.detail << " smoothing " << p.smoothing_radius
                                          << " distance " << p.sample_distance << " strength " << p.strength);
        auto destination = texture(64, 48);
        EdgesDetector(test::queue(), p, texture_of(source), destination, true, "").process();
        const auto out = floats_of(destination);
        // Half-float intermediates (rounded alike in the reference), filtered
        // reads (8-bit weights on the stand-in) and a gradient squared and
        // tripled.
        expect_image(out, image_reference::edges(source, p.detail, p.smoothing_radius, p.sample_distance, p.strength),
                     5e-3);
        for (float v : out) {
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
        }
    }
    // A flat picture has no edges: red, green and alpha stay 0.
    const HostImage flat{32, 24, std::vector<float>(32 * 24 * 4, 0.4f)};
    auto destination = texture(32, 24);
    EdgesDetector(test::queue(), {0.5f, 1.0f, 2.0f, 10.0f}, texture_of(flat), destination, true, "").process();
    for (float v : floats_of(destination)) ASSERT_NEAR(v, 0.0f, 1e-6f);
    // The product above 0.02 marks blue at 1: a strong edge's corner.
    auto strong = texture(64, 48);
    EdgesDetector(test::queue(), {1.0f, 0.0f, 2.0f, 50.0f}, texture_of(source), strong, true, "").process();
    const auto marked = floats_of(strong);
    size_t blue = 0;
    for (size_t i = 2; i < marked.size(); i += 4) blue += marked[i] == 1.0f;
    EXPECT_GT(blue, 0u);
    // In place.
    auto same = texture_of(source);
    EdgesDetector(test::queue(), cases[0], same, same, true, "").process();
    expect_image(floats_of(same), image_reference::edges(source, 1.0f, 2.0f, 1.0f, 4.0f), 5e-3);
}

}  // namespace
}  // namespace vorlance
