// The optical resolution on the backend this test program is linked with:
// its host model with a radius per channel, the radii that leave a channel
// alone and the errors of its weight function.
#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <stdexcept>
#include <vector>

#include "GlowTestSupport.h"
#include "vorlance/processor/OpticalResolution.h"

namespace vorlance::processor {
namespace {

using test::floats_of;
using test::texture;
using test::texture_of;

// Softens the source into a new destination of the same size and returns the floats. The pass
// object is a temporary that lives for the process() statement alone, so the readback has to
// follow it.
std::vector<float> softened(const image_reference::HostImage& source, const std::array<float, 4>& radius) {
    auto destination = texture(source.width, source.height);
    OpticalResolution(test::queue(), texture_of(source), destination, radius, ChannelsTransform{}, 0, true, "")
        .process();
    return floats_of(destination);
}

TEST(OpticalResolution, BlursEachChannelByItsOwnRadius) {
    const auto source = test::noise(64, 36, 5);
    // The zero radius sits in different channels in the two sets, so a radius applied to the wrong
    // channel shows against the reference.
    for (const auto& radius :
         {std::array<float, 4>{3.0f, 1.5f, 0.7f, 0.0f}, std::array<float, 4>{0.0f, 6.0f, 0.0f, 2.0f}}) {
        SCOPED_TRACE(radius[0]);
        test::expect_image(softened(source, radius), glow_reference::optical_resolution(source, radius), 2e-6);
    }
}

TEST(OpticalResolution, RadiusZeroLeavesAChannelAndAlphaIsNeverBlurredByOneRadius) {
    const auto source = test::noise(40, 20, 6);
    EXPECT_EQ(softened(source, {0.0f, 0.0f, 0.0f, 0.0f}), source.rgba);
    auto destination = texture(40, 20);
    OpticalResolution softener(test::queue(), 2.5f, ChannelsTransform{}, 0, true, "");
    softener.process(texture_of(source), destination);
    const auto image = floats_of(destination);
    // The constructor with a single radius acts like 2.5 in red, green and blue and 0 in alpha.
    test::expect_image(image, glow_reference::optical_resolution(source, {2.5f, 2.5f, 2.5f, 0.0f}), 2e-6);
    // Index 3 in steps of 4 visits the alpha values, which must be equal exactly, not just within
    // the tolerance.
    for (size_t i = 3; i < image.size(); i += 4) ASSERT_EQ(image[i], source.rgba[i]);
}

TEST(OpticalResolution, WeightFunction) {
    // The stale 7 shows that a call without options empties the vector.
    std::vector<float> weights = {7.0f};
    EXPECT_EQ(OpticalResolution::weights(0, weights, std::nullopt), 1.0f);
    EXPECT_TRUE(weights.empty());
    // Channel 0 has radius 0 and gets the single weight 1; channel 1 has radius 2 and gets the
    // quadratic weights.
    const std::optional<std::any> data = std::any(DeresolutionOptions{{0.0f, 2.0f, 0.0f, 0.0f}});
    EXPECT_EQ(OpticalResolution::weights(0, weights, data), 1.0f);
    EXPECT_EQ(weights, std::vector<float>{1.0f});
    EXPECT_EQ(OpticalResolution::weights(1, weights, data), 1.0f);
    const auto expected = image_reference::quadratic_weights(2.0);
    ASSERT_EQ(weights.size(), expected.size());
    for (size_t i = 0; i < weights.size(); ++i) EXPECT_NEAR(weights[i], expected[i], 1e-7);
    // Four radii make 0 to 3 the valid channels. The call after this one passes an int in place of
    // the options, so the cast fails.
    EXPECT_THROW(OpticalResolution::weights(4, weights, data), std::out_of_range);
    EXPECT_THROW(OpticalResolution::weights(0, weights, std::optional<std::any>(std::any(3))), std::bad_any_cast);
}

}  // namespace
}  // namespace vorlance::processor
