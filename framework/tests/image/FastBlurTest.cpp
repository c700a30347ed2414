// The fast blur on the backend this test program is linked with: the folded
// weights of a radius, and its images against the host reference of
// ImageReference.h.
#include "vorlance/image/FastBlur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "GpuTest.h"
#include "ImageReference.h"
#include "ImageTestSupport.h"
#include "TextureSupport.h"
#include "vorlance/gpu/MemoryHolder.h"

namespace vorlance {
namespace {

using image_reference::HostImage;
using test::expect_image;
using test::floats_of;
using test::texture;
using test::texture_of;

std::vector<float> floats(const std::shared_ptr<MemoryHolder>& buffer) {
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(buffer->get_bytes(bytes));
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

TEST(FastBlur, FoldedWeightsOfARadius) {
    struct Case {
        float radius;
        int mode;
        int samples;
        float step;
    };
    // Radius 24 (16.97 after the division by sqrt 2) is the last at full
    // resolution: 67 weights, 17 samples. Radius 24.1 (17.04) halves: 8.52,
    // sigma 5.68, 35 weights, 9 samples. Mode 1 takes quadratic weights
    // above a reduced radius of 2 (10: make_quadratic_weights(31), 59
    // weights, 15 samples) and a wider Gaussian below (2: 19 weights).
    const Case cases[] = {
        {1.0f, 0, 1, 1.0f}, {24.0f, 0, 17, 1.0f}, {24.1f, 0, 9, 2.0f}, {100.0f, 0, 9, 8.0f},
        {0.0f, 0, 1, 1.0f}, {10.0f, 1, 15, 1.0f}, {2.0f, 1, 5, 1.0f},  {60.0f, 1, 19, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "radius " << c.radius << " mode " << c.mode);
        FastBlur blur(test::queue(), nullptr, nullptr, c.radius, c.mode, true, "");
        const auto& options = blur.get_options();
        const auto expected = image_reference::fast_blur_setup(c.radius, c.mode);
        EXPECT_EQ(options.samples, c.samples);
        EXPECT_EQ(options.step, c.step);
        ASSERT_EQ(expected.weights.size(), static_cast<size_t>(c.samples));
        const auto weights = floats(options.weights);
        const auto offsets = floats(options.offsets);
        ASSERT_EQ(weights.size(), static_cast<size_t>(c.samples));
        double sum = 0;
        for (int i = 0; i < c.samples; ++i) {
            EXPECT_NEAR(weights[i], expected.weights[i], 1e-6) << i;
            EXPECT_NEAR(offsets[i], expected.offsets[i], 1e-5) << i;
            EXPECT_TRUE(std::isfinite(offsets[i])) << i;
            sum += weights[i];
        }
        // Every sample is read on both sides: the weights sum to a half.
        if (c.mode == 0) {
            EXPECT_NEAR(sum, 0.5, 1e-5);
        }
    }
    // Radius 1: sigma 0.4714, k = (0.0870, 0.8259, 0.0870), the half kernel
    // (0.4130, 0.0870): one sample of weight 0.5 at offset 0.1741.
    FastBlur one(test::queue(), nullptr, nullptr, 1.0f, true, "");
    EXPECT_NEAR(floats(one.get_options().weights)[0], 0.5f, 1e-6f);
    EXPECT_NEAR(floats(one.get_options().offsets)[0], 0.1741f, 1e-4f);
    // A radius that is negative or not a number has no kernel; nor has a
    // third mode.
    EXPECT_THROW(FastBlur(test::queue(), nullptr, nullptr, -1.0f, true, ""), std::invalid_argument);
    EXPECT_THROW(FastBlur(test::queue(), nullptr, nullptr, std::nanf(""), true, ""), std::invalid_argument);
    EXPECT_THROW(FastBlur(test::queue(), nullptr, nullptr, std::numeric_limits<float>::infinity(), true, ""),
                 std::invalid_argument);
    EXPECT_THROW(FastBlur(test::queue(), nullptr, nullptr, 1.0f, 2, true, ""), std::invalid_argument);
}

std::vector<float> blurred(const HostImage& source, float radius, int mode) {
    auto destination = texture(source.width, source.height);
    FastBlur(test::queue(), texture_of(source), destination, radius, mode, true, "").process();
    return floats_of(destination);
}

TEST(FastBlur, MatchesItsReferenceAtFullAndReducedResolution) {
    HostImage source = test::noise(64, 48, 10);
    source.rgba[(20 * 64 + 30) * 4] = std::nanf("");
    for (const auto& [radius, mode] : {std::pair{1.0f, 0}, std::pair{5.0f, 0}, std::pair{24.0f, 0}, std::pair{24.1f, 0},
                                       std::pair{60.0f, 0}, std::pair{10.0f, 1}, std::pair{2.0f, 1}}) {
        SCOPED_TRACE(::testing::Message() << "radius " << radius << " mode " << mode);
        // The intermediates hold half floats, which the reference rounds as
        // the device does; a value near a rounding boundary may fall to the
        // other side, one unit in the 11th bit (5e-4 at 1), through each
        // half texture a result passes.
        expect_image(blurred(source, radius, mode), image_reference::fast_blur(source, radius, mode), 2e-3);
    }
}

TEST(FastBlur, BordersCopiesAndInPlace) {
    // The taps that would leave the picture read the texel's own coordinate,
    // so a constant picture stays constant up to the border.
    const HostImage grey{30, 20, std::vector<float>(30 * 20 * 4, 0.375f)};
    for (float v : blurred(grey, 6.0f, 0)) ASSERT_NEAR(v, 0.375f, 1e-3f);
    // Radius 0 is an exact copy, also in place.
    const HostImage source = test::noise(30, 20, 3);
    EXPECT_EQ(blurred(source, 0.0f, 0), source.rgba);
    auto same = texture_of(source);
    FastBlur(test::queue(), same, same, 0.0f, true, "").process();
    EXPECT_EQ(floats_of(same), source.rgba);
    // In place with a radius: the first pass writes the separate
    // intermediate, so the image is the one into another texture.
    for (const float radius : {4.0f, 40.0f}) {
        auto in_place = texture_of(source);
        FastBlur blur(test::queue(), in_place, in_place, radius, true, "");
        blur.process();
        EXPECT_EQ(floats_of(in_place), blurred(source, radius, 0)) << radius;
    }
    // A blur is reused with another radius.
    FastBlur blur(test::queue(), texture_of(source), texture(30, 20), 3.0f, true, "");
    blur.set_radius(9.0f);
    blur.process();
    expect_image(floats_of(blur.get_destination()), image_reference::fast_blur(source, 9.0f, 0), 2e-3);
    blur.set_destination(nullptr);
    EXPECT_NE(test::error_of([&] { blur.process(); }).find("has no destination texture"), std::string::npos);
}

}  // namespace
}  // namespace vorlance
