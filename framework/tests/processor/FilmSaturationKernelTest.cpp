// The film saturation pass on the backend this test program is linked with,
// against its host reference.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FilmReference.h"
#include "FilmStageTest.h"
#include "vorlance/processor/FilmSaturationKernel.h"

namespace vorlance::processor {
namespace {

// Takes saturation in percent, 0 to 100, where the host reference takes a fraction, so callers
// divide by 100 for the expected image. The other print options keep their defaults.
states::Print state_of(float saturation) {
    State state;
    state.print_options.saturation.value = saturation;
    return state.print_options;
}

// Builds a new kernel for each call with both textures bound at construction, so no state carries
// over between saturations.
std::vector<float> saturated(const reference::HostImage& image, int width, int height, const states::Print& state) {
    return film_test::run(image, width, height, [&](auto source, auto destination) {
        return std::make_shared<FilmSaturationKernel>(test::queue(), state, source, destination, true, "");
    });
}

TEST(FilmSaturationKernel, MatchesItsHostReference) {
    const auto image = film_test::wide_image(37, 23, 17);
    for (const float saturation : {0.0f, 25.0f, 50.0f, 80.0f, 100.0f}) {
        // The first size equals the source's; the second, 45 x 30, makes the stage resample. The
        // reference samples at the same destination size, so both cases compare texel by texel.
        for (const auto& [width, height] : {std::pair{37, 23}, std::pair{45, 30}}) {
            const auto expected = film_reference::apply(image, width, height, [&](const auto& c) {
                // Level 0 makes the base pure grey, leaving saturation as the only variable.
                return film_reference::film_saturation(c, 0.0f, saturation / 100);
            });
            // Single precision through the blend's division by its alpha.
            film_test::expect_image_near(saturated(image, width, height, state_of(saturation)), expected, 1e-5f,
                                         "saturation " + std::to_string(saturation));
        }
    }
}

TEST(FilmSaturationKernel, FromGreyToTheClampedColour) {
    // Two RGBA texels: the first is in range with alpha 0.3, the second has red 1.4 and blue -0.2
    // to exercise the clamp.
    const std::vector<float> colours = {0.8f, 0.4f, 0.2f, 0.3f, 1.4f, 0.5f, -0.2f, 1.0f};
    const auto image = film_test::row(colours);
    const auto full = saturated(image, 2, 1, state_of(100));
    const auto grey = saturated(image, 2, 1, state_of(0));
    const auto half = saturated(image, 2, 1, state_of(50));
    // Worked out by hand rather than through the reference: 0.4968, so red at saturation 50 should
    // be 0.4968 + 0.25 * 0.3032 = 0.5726.
    const float y = 0.299f * 0.8f + 0.587f * 0.4f + 0.114f * 0.2f;
    for (int c = 0; c < 3; ++c) {
        // Saturation 100: the input clamped to 0 .. 1.
        EXPECT_NEAR(full[c], colours[c], 1e-6f);
        EXPECT_NEAR(full[4 + c], std::clamp(colours[4 + c], 0.0f, 1.0f), 1e-6f);
        // 0: the grey value; 50: a quarter of the way from grey to the colour.
        EXPECT_NEAR(grey[c], y, 1e-6f);
        EXPECT_NEAR(half[c], y + 0.25f * (colours[c] - y), 1e-6f);
    }
    // The output alpha is 1 whatever the input's.
    for (const auto* out : {&full, &grey, &half}) {
        EXPECT_EQ((*out)[3], 1.0f);
        EXPECT_EQ((*out)[7], 1.0f);
    }
}

TEST(FilmSaturationKernel, TakesEachNewState) {
    const auto image = film_test::wide_image(4, 3, 6);
    auto frame = film_test::texture(4, 3, &image.rgba);
    // Built without textures, so process must be handed them.
    FilmSaturationKernel kernel(test::queue(), state_of(100), nullptr, nullptr, true, "");
    EXPECT_EQ(kernel.get_name(), "kernel_film_saturation");
    kernel.update(state_of(30));
    // Runs in place, overwriting frame; the expected values come from image, which still holds the
    // input.
    kernel.process(frame, frame);
    const auto expected = film_reference::apply(
        image, 4, 3, [](const auto& c) { return film_reference::film_saturation(c, 0.0f, 0.3f); });
    film_test::expect_image_near(film_test::floats_of(frame), expected, 1e-5f);
}

}  // namespace
}  // namespace vorlance::processor
