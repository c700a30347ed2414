// The separable convolution and the Gaussian blur on the backend this test
// program is linked with: their weights, and their images against the host
// references of ImageReference.h.
#include <gtest/gtest.h>

#include <any>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "GpuTest.h"
#include "ImageReference.h"
#include "ImageTestSupport.h"
#include "TextureSupport.h"
#include "vorlance/gpu/Launches.h"
#include "vorlance/gpu/kernels/shared/image_kernels"
#include "vorlance/image/UnaryKernel.h"

namespace vorlance {
namespace {

using image_reference::HostImage;
using test::expect_image;
using test::floats_of;
using test::texture;
using test::texture_of;

constexpr float inf = std::numeric_limits<float>::infinity();

std::optional<std::any> blur_data(float radius, float accuracy = 0.001f) {
    return std::any(GaussianBlurOptions{{radius, radius, radius, radius}, accuracy});
}

TEST(GaussianBlur, WeightsOfARadius) {
    struct Case {
        float radius;
        float accuracy;
        size_t count;
        float scale;
        double sigma;
    };
    // Radius 1: sigma 0.5, n = max(ceil(1.86) + 1, 2 * 4 - 1) = 7. Radius 17:
    // the last at full resolution, sigma 8.5, n = max(33, 39) = 39. Radius
    // 17.5: half resolution, sigma 4.375, n = max(18, 23) = 23. Radius 40
    // halves twice. A coarser accuracy shortens only the first bound.
    const Case cases[] = {
        {1.0f, 0.001f, 7, 1.0f, 0.5},    {17.0f, 0.001f, 39, 1.0f, 8.5}, {17.5f, 0.001f, 23, 0.5f, 4.375},
        {40.0f, 0.001f, 23, 0.25f, 5.0}, {3.0f, 0.001f, 11, 1.0f, 1.5},  {17.0f, 0.01f, 39, 1.0f, 8.5},
        {0.2f, 0.001f, 7, 1.0f, 0.1},    {34.0f, 0.001f, 39, 0.5f, 8.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "radius " << c.radius << " accuracy " << c.accuracy);
        std::vector<float> weights;
        EXPECT_EQ(GaussianBlur::weights(2, weights, blur_data(c.radius, c.accuracy)), c.scale);
        ASSERT_EQ(weights.size(), c.count);
        const auto expected = image_reference::gaussian_weights(static_cast<int>(c.count), c.sigma);
        double sum = 0;
        for (size_t i = 0; i < weights.size(); ++i) {
            EXPECT_NEAR(weights[i], expected[i], 1e-6) << i;
            sum += weights[i];
        }
        EXPECT_NEAR(sum, 1.0, 1e-5);
    }
    std::vector<float> weights = {7.0f};
    // Radius 0 and no user data: no weights, full resolution.
    weights.clear();
    EXPECT_EQ(GaussianBlur::weights(0, weights, blur_data(0.0f)), 1.0f);
    EXPECT_TRUE(weights.empty());
    EXPECT_EQ(GaussianBlur::weights(0, weights, std::nullopt), 1.0f);
    EXPECT_TRUE(weights.empty());
    // Refusals: user data of another type, a fifth channel, a radius that
    // would halve forever, an accuracy without a cut.
    EXPECT_THROW(GaussianBlur::weights(0, weights, std::any(1.0f)), std::bad_any_cast);
    EXPECT_THROW(GaussianBlur::weights(0, weights, std::any()), std::bad_any_cast);
    EXPECT_THROW(GaussianBlur::weights(4, weights, blur_data(1.0f)), std::out_of_range);
    EXPECT_THROW(GaussianBlur::weights(0, weights, blur_data(inf)), std::invalid_argument);
    EXPECT_THROW(GaussianBlur::weights(0, weights, blur_data(std::nanf(""))), std::invalid_argument);
    EXPECT_THROW(GaussianBlur::weights(0, weights, blur_data(1.0f, 0.0f)), std::invalid_argument);
    EXPECT_THROW(GaussianBlur::weights(0, weights, blur_data(1.0f, 1.0f)), std::invalid_argument);
}

TEST(GaussianBlur, GaussianAndQuadraticWeightBuilders) {
    std::vector<float> w;
    // make_quadratic_weights(1): a = 2, m = 4, b = 2, c = 5: 15 taps of which
    // e = 0 (4/3) and e = +-1 (1/8 each) are not 0.
    make_quadratic_weights(1.0f, w);
    ASSERT_EQ(w.size(), 15u);
    EXPECT_NEAR(w[7], 0.8421053f, 1e-6f);
    EXPECT_NEAR(w[6], 0.0789474f, 1e-6f);
    EXPECT_NEAR(w[8], 0.0789474f, 1e-6f);
    for (size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 9u, 14u}) EXPECT_EQ(w[i], 0.0f) << i;
    // An odd m: b is the ceiling of the real quotient. m = 7 (radius 4.5)
    // gives b = 4 and c = 5, 19 taps (the floor of the quotient would give
    // 15); m = 5 (radius 3) gives 15 either way, m = 23 (radius 15) 35.
    for (const auto& [radius, count] : {std::pair{4.5f, 19u}, std::pair{3.0f, 15u}, std::pair{15.0f, 35u},
                                        std::pair{11.0f, 27u}, std::pair{0.0f, 1u}}) {
        SCOPED_TRACE(radius);
        make_quadratic_weights(radius, w);
        const auto expected = image_reference::quadratic_weights(radius);
        ASSERT_EQ(w.size(), count);
        ASSERT_EQ(expected.size(), count);
        for (size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], expected[i], 1e-6) << i;
    }
    EXPECT_THROW(make_quadratic_weights(std::nanf(""), w), std::invalid_argument);
    // A Gaussian of sigma 0 is its limit, 1 at the centre.
    make_gaussian_weights(w, 5, 0.0f);
    EXPECT_EQ(w, (std::vector<float>{0, 0, 1, 0, 0}));
}

std::vector<float> blurred(const HostImage& source, int width, int height, const std::array<float, 4>& radius,
                           int edge_mode) {
    auto destination = texture(width, height);
    GaussianBlur(test::queue(), texture_of(source), destination, radius, {}, edge_mode, 0.001f, true, "").process();
    return floats_of(destination);
}

TEST(GaussianBlur, MatchesItsReferenceAtEveryEdgeModeAndScale) {
    const HostImage source = test::noise(48, 32, 12);
    const std::array<float, 4> radii[] = {
        {1, 1, 1, 0}, {3.5f, 3.5f, 3.5f, 0}, {17, 17, 17, 0}, {17.5f, 17.5f, 17.5f, 0}, {40, 2, 0, 9},
    };
    for (const auto& radius : radii) {
        for (const int edge : {VRLN_ADDRESS_CLAMP, VRLN_ADDRESS_BORDER, VRLN_ADDRESS_WRAP}) {
            for (const auto& [width, height] : {std::pair{48, 32}, std::pair{60, 40}}) {
                SCOPED_TRACE(::testing::Message()
                             << "radius " << radius[0] << ", " << radius[1] << ", " << radius[2] << ", " << radius[3]
                             << " edge mode " << edge << " into " << width << " x " << height);
                // Sums of up to 39 products in single precision; PoCL fuses
                // them into multiply-adds.
                expect_image(blurred(source, width, height, radius, edge),
                             image_reference::gaussian_blur(source, width, height, radius, edge), 2e-5);
            }
        }
    }
}

TEST(GaussianBlur, BordersInPlaceAndUnblurredChannels) {
    // A constant picture stays constant under clamping and mirroring: every
    // weight is used, the last of an odd count too. The border rule drops
    // whole tap pairs, so it darkens towards the edges.
    const HostImage grey{40, 20, std::vector<float>(40 * 20 * 4, 0.5f)};
    for (const int edge : {VRLN_ADDRESS_CLAMP, VRLN_ADDRESS_WRAP}) {
        for (float v : blurred(grey, 40, 20, {4, 4, 4, 4}, edge)) ASSERT_NEAR(v, 0.5f, 1e-6f) << edge;
    }
    const auto border = blurred(grey, 40, 20, {4, 4, 4, 4}, VRLN_ADDRESS_BORDER);
    EXPECT_NEAR(border[(10 * 40 + 20) * 4], 0.5f, 1e-4f);
    EXPECT_LT(border[(10 * 40 + 0) * 4], 0.45f);
    EXPECT_LT(border[(0 * 40 + 20) * 4], 0.45f);

    // In place: the same image as into another texture.
    const HostImage source = test::noise(33, 21, 4);
    auto same = texture_of(source);
    GaussianBlur(test::queue(), same, same, 2.5f, {}, VRLN_ADDRESS_CLAMP, 0.001f, true, "").process();
    EXPECT_EQ(floats_of(same), blurred(source, 33, 21, {2.5f, 2.5f, 2.5f, 0}, VRLN_ADDRESS_CLAMP));

    // A channel of radius 0 takes the source's values, also into a texture
    // that held something else; all radii 0 copy the source.
    const std::vector<float> stale(33 * 21 * 4, 7.0f);
    auto destination = texture(33, 21, &stale);
    GaussianBlur(test::queue(), texture_of(source), destination, 2.5f, {}, VRLN_ADDRESS_CLAMP, 0.001f, true, "")
        .process();
    const auto out = floats_of(destination);
    for (size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], source.rgba[i]) << "alpha of texel " << i / 4;
    EXPECT_EQ(blurred(source, 33, 21, {0, 0, 0, 0}, VRLN_ADDRESS_CLAMP), source.rgba);

    // set_radius keeps the accuracy and recomputes the weights.
    GaussianBlur blur(test::queue(), texture_of(source), texture(33, 21), 1.0f, {}, VRLN_ADDRESS_WRAP, 0.01f, true, "");
    blur.set_radius({5, 5, 5, 5});
    const auto& data = std::any_cast<const GaussianBlurOptions&>(*blur.get_options().user_data);
    EXPECT_EQ(data.accuracy, 0.01f);
    EXPECT_EQ(data.radius[3], 5.0f);
    blur.process();
    expect_image(floats_of(blur.get_destination()),
                 image_reference::gaussian_blur(source, 33, 21, {5, 5, 5, 5}, VRLN_ADDRESS_WRAP), 2e-5);
    EXPECT_THROW(blur.set_radius({inf, 0, 0, 0}), std::invalid_argument);
}

TEST(GaussianBlur, NaNAndInfinitiesStayInsideTheirWindow) {
    HostImage source = test::noise(30, 20, 6);
    source.rgba[(10 * 30 + 15) * 4] = std::nanf("");
    source.rgba[(4 * 30 + 5) * 4 + 1] = inf;
    source.rgba[(15 * 30 + 25) * 4 + 2] = -inf;
    const std::array<float, 4> radius = {2, 2, 2, 0};
    const auto out = blurred(source, 30, 20, radius, VRLN_ADDRESS_CLAMP);
    expect_image(out, image_reference::gaussian_blur(source, 30, 20, radius, VRLN_ADDRESS_CLAMP), 2e-5);
    // Radius 2 has 11 weights: a texel six or more away along both axes
    // never sees the NaN.
    EXPECT_TRUE(std::isnan(out[(10 * 30 + 15) * 4]));
    EXPECT_FALSE(std::isnan(out[(10 * 30 + 22) * 4]));
    EXPECT_FALSE(std::isnan(out[(3 * 30 + 15) * 4]));
}

// A convolution with weights in one direction only: the channel is convolved
// along that direction alone, and the result is what the channel receives.
TEST(UnaryKernel, AChannelWithWeightsInOneDirectionIsConvolvedAlongIt) {
    const HostImage source = test::noise(24, 16, 2);
    const std::vector<double> box = {0.25, 0.25, 0.25, 0.25};  // an even count uses every weight
    UnaryKernel::WeightFunction some = [](int channel, std::vector<float>& w, const std::optional<std::any>&) {
        if (channel < 2) w = {0.25f, 0.25f, 0.25f, 0.25f};
        return 1.0f;
    };
    UnaryKernel::WeightFunction none = [](int, std::vector<float>&, const std::optional<std::any>&) { return 1.0f; };
    for (const bool rows : {true, false}) {
        SCOPED_TRACE(rows ? "rows only" : "columns only");
        UnaryKernel::Options options;
        options.row_weights = rows ? some : none;
        options.column_weights = rows ? none : some;
        options.user_data = std::any(0);
        options.edge_mode = VRLN_ADDRESS_WRAP;
        auto destination = texture(24, 16);
        UnaryKernel(test::queue(), texture_of(source), destination, options, {}, true, "").process();
        const auto out = floats_of(destination);
        for (int c = 0; c < 4; ++c) {
            std::vector<double> channel(24 * 16);
            for (size_t i = 0; i < channel.size(); ++i) channel[i] = source.rgba[i * 4 + c];
            const auto expected =
                c < 2 ? image_reference::convolve(channel, 24, 16, box, VRLN_ADDRESS_WRAP, rows) : channel;
            for (size_t i = 0; i < channel.size(); ++i) {
                ASSERT_NEAR(out[i * 4 + c], expected[i], 1e-5) << "channel " << c << " value " << i;
            }
        }
    }
}

// The log transform of the channel buffers goes in before the convolution
// and is undone after it.
TEST(GaussianBlur, ChannelTransformAroundTheBlur) {
    const HostImage source = test::noise(20, 12, 8);
    ChannelsTransform transform;
    transform.type = VRLN_log_linear;
    transform.slope = {1.5f, 1.5f, 1.5f, 1.5f};
    transform.offset = {0.5f, 0.5f, 0.5f, 0.5f};
    transform.enabled = {1, 0, 1, 0};
    transform.direction = VRLN_Forward;
    auto destination = texture(20, 12);
    GaussianBlur(test::queue(), texture_of(source), destination, 2.0f, transform, VRLN_ADDRESS_CLAMP, 0.001f, true, "")
        .process();
    HostImage encoded = source;
    for (size_t i = 0; i < encoded.rgba.size(); i += 4) {
        for (size_t c : {size_t{0}, size_t{2}}) encoded.rgba[i + c] = std::exp2(source.rgba[i + c] * 1.5f - 0.5f);
    }
    auto expected = image_reference::gaussian_blur(encoded, 20, 12, {2, 2, 2, 0}, VRLN_ADDRESS_CLAMP);
    for (size_t i = 0; i < expected.size(); i += 4) {
        for (size_t c : {size_t{0}, size_t{2}}) expected[i + c] = (std::log2(expected[i + c]) + 0.5) / 1.5;
        expected[i + 3] = source.rgba[i + 3];
    }
    // exp2 and log2 under PoCL's relaxed math: a few units in the 16th bit.
    expect_image(floats_of(destination), expected, 1e-4);
}

// At full resolution, with source and destination of one size, the four
// channels are convolved in one launch per direction; a channel buffer at
// half resolution takes the split, a launch per channel and direction, and
// the join. Both give the reference's image.
TEST(GaussianBlur, LaunchesOncePerDirectionForAllFourChannels) {
    const HostImage source = test::noise(40, 24, 5);
    ChannelsTransform exposure;
    exposure.type = VRLN_log_linear;
    exposure.slope = {2.0f, 2.0f, 2.0f, 0.0f};
    exposure.offset = {1.0f, 1.0f, 1.0f, 0.0f};
    exposure.enabled = {1, 1, 1, 0};
    exposure.direction = VRLN_Forward;
    struct Case {
        const char* name;
        std::array<float, 4> radius;
        bool transform;
        bool in_place;
        uint64_t launches;
    };
    const Case cases[] = {
        {"one radius for red, green and blue", {3, 3, 3, 0}, false, false, 2},
        {"a radius of its own for each channel", {1, 2.5f, 4, 6}, false, false, 2},
        {"in place", {3, 3, 3, 0}, false, true, 2},
        {"a transform before and after", {3, 3, 3, 0}, true, false, 3},
        // Above 17 texels the channel is blurred at half resolution: a copy
        // for alpha, 3 splits, 6 passes, 3 joins.
        {"half resolution", {20, 20, 20, 0}, false, false, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto input = texture_of(source);
        auto output = c.in_place ? input : texture(40, 24);
        GaussianBlur blur(test::queue(), input, output, c.radius, c.transform ? exposure : ChannelsTransform{},
                          VRLN_ADDRESS_CLAMP, 0.001f, true, "");
        const uint64_t before = launch_count();
        blur.process();
        EXPECT_EQ(launch_count() - before, c.launches);
        if (c.transform) continue;  // ChannelTransformAroundTheBlur checks the transformed image
        expect_image(floats_of(output), image_reference::gaussian_blur(source, 40, 24, c.radius, VRLN_ADDRESS_CLAMP),
                     2e-5);
    }
}

TEST(GaussianBlur, WithoutItsTexturesItThrows) {
    GaussianBlur blur(test::queue(), nullptr, texture(4, 4), 1.0f, {}, VRLN_ADDRESS_CLAMP, 0.001f, true, "");
    EXPECT_NE(test::error_of([&] { blur.process(); }).find("has no source texture"), std::string::npos);
    blur.set_source(texture(4, 4));
    blur.set_destination(nullptr);
    EXPECT_NE(test::error_of([&] { blur.process(); }).find("has no destination texture"), std::string::npos);
}

}  // namespace
}  // namespace vorlance
