// The film normalize pass on the backend this test program is linked with,
// against its host reference and the properties its two directions have.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "FilmReference.h"
#include "GpuTest.h"
#include "HostReference.h"
#include "TextureSupport.h"
#include "vorlance/processor/FilmNormalizeKernel.h"

namespace vorlance::processor {
namespace {

using test::floats_of;
using test::texture;

// The image the kernel makes of `source` (width x height texels) at the
// destination's size.
std::vector<float> normalized(const std::vector<float>& source, int width, int height, bool direction, int out_width,
                              int out_height) {
    auto destination = texture(out_width, out_height);
    FilmNormalizeKernel kernel(test::queue(), texture(width, height, &source), destination, direction, true, "");
    kernel.process();
    return floats_of(destination);
}

// A row of colours through the kernel.
std::vector<float> normalized(const std::vector<float>& row, bool direction) {
    const int texels = static_cast<int>(row.size() / 4);
    return normalized(row, texels, 1, direction, texels, 1);
}

// Colours of one value in red, green and blue, with an alpha of their own.
std::vector<float> greys(const std::vector<float>& values, float alpha = 0.25f) {
    std::vector<float> out;
    for (float v : values) out.insert(out.end(), {v, v, v, alpha});
    return out;
}

TEST(FilmNormalize, MatchesItsHostReferenceInBothDirections) {
    // Values below, inside and above 0 .. 1, the curves' break points
    // included, at equal size and resampled to a larger destination.
    reference::HostImage source = reference::HostImage::make(37, 23, 11);
    for (float& v : source.rgba) v = v * 2.5f - 0.5f;
    const float breaks[] = {0.0f, 1.0f, 0.018f, 0.081f, 0.0031308f, 0.04045f, -0.018f, 0.5f};
    for (size_t i = 0; i < std::size(breaks); ++i) source.rgba[i * 5] = breaks[i];
    for (const bool direction : {false, true}) {
        SCOPED_TRACE(direction ? "direction 1" : "direction 0");
        for (const auto& [width, height] : {std::pair{37, 23}, std::pair{80, 50}}) {
            const auto image = normalized(source.rgba, 37, 23, direction, width, height);
            const auto expected = film_reference::film_normalize(source, width, height, direction);
            ASSERT_EQ(image.size(), expected.size());
            // Single precision through two powers: a few units in the last
            // place. A resampled read may differ from the host's by 1e-5
            // (the pass kernel's bound), which the curves steepen by up to
            // 12.92 / 4.5.
            const float tolerance = width == 37 ? 4e-6f : 4e-5f;
            for (size_t i = 0; i < image.size(); ++i) {
                ASSERT_NEAR(image[i], expected[i], tolerance * std::max(1.0f, std::fabs(expected[i])))
                    << "float " << i << " at " << width << " x " << height;
            }
        }
    }
}

TEST(FilmNormalize, PropertiesOfTheTwoDirections) {
    const std::vector<float> values = {0.0f, 1.0f, -0.01f, -0.5f, 1.5f, 4.0f, 0.5f};
    const auto forward = normalized(greys(values), false);
    const auto backward = normalized(greys(values), true);
    auto at = [](const std::vector<float>& image, size_t i) { return image[i * 4]; };

    // 0 and 1 are fixed points of both.
    for (const auto* image : {&forward, &backward}) {
        EXPECT_NEAR(at(*image, 0), 0.0f, 1e-7f);
        EXPECT_NEAR(at(*image, 1), 1.0f, 1e-6f);
    }
    // Negative values stay on both linear segments.
    for (size_t i : {size_t{2}, size_t{3}}) {
        EXPECT_NEAR(at(forward, i), values[i] * 12.92f / 4.5f, 1e-6f);
        EXPECT_NEAR(at(backward, i), values[i] * 4.5f / 12.92f, 1e-6f);
    }
    // Values above 1 follow the power segments and stay above 1.
    for (size_t i : {size_t{4}, size_t{5}}) {
        EXPECT_GT(at(forward, i), 1.0f);
        EXPECT_GT(at(backward, i), 1.0f);
    }
    // Direction 1 does not undo direction 0: 0.5 comes back as about 0.505.
    const auto round_trip = normalized(forward, true);
    EXPECT_NEAR(at(round_trip, 6), 0.505f, 0.001f);
    EXPECT_GT(std::fabs(at(round_trip, 6) - 0.5f), 0.003f);
    // Alpha is never changed, NaN-free results for finite inputs.
    for (const auto* image : {&forward, &backward, &round_trip}) {
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ((*image)[i * 4 + 3], 0.25f);
            for (int c = 0; c < 3; ++c) EXPECT_FALSE(std::isnan((*image)[i * 4 + c])) << i;
        }
    }
}

TEST(FilmNormalize, KeepsItsDirectionAndTakesTexturesLater) {
    // The film stage chain makes the pass without textures and sets them later.
    FilmNormalizeKernel kernel(test::queue(), nullptr, nullptr, true, true, "");
    EXPECT_TRUE(kernel.get_direction());
    EXPECT_EQ(kernel.get_name(), "kernel_vorlance_clut_normalize");
    const std::vector<float> alpha_kept = {0.2f, 0.4f, 0.6f, -3.0f, 0.8f, 1.0f, 1.2f, 7.5f};
    auto destination = texture(2, 1);
    kernel.process(texture(2, 1, &alpha_kept), destination);
    const auto image = floats_of(destination);
    EXPECT_EQ(image[3], -3.0f);
    EXPECT_EQ(image[7], 7.5f);
    const auto expected = film_reference::film_normalize({0.2f, 0.4f, 0.6f, -3.0f}, true);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(image[c], expected[c], 4e-6f);
}

}  // namespace
}  // namespace vorlance::processor
