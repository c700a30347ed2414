// The colour head pass on the backend this test program is linked with,
// against its host reference, with and without a gate mask.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FilmReference.h"
#include "FilmStageTest.h"
#include "vorlance/processor/ColorHeadKernel.h"

namespace vorlance::processor {
namespace {

using film_reference::ColorHeadArgs;
using film_test::texture;

struct Settings {
    float yellow, magenta, cyan, preserve_exposure, opacity;
    bool preserve_density, toning;
    float shadows, midtones, highlights;
};

states::Print state_of(const Settings& s) {
    State state;
    auto& head = state.print_options.color_head;
    head.yellow.value = s.yellow;
    head.magenta.value = s.magenta;
    head.cyan.value = s.cyan;
    head.preserve_exposure.value = s.preserve_exposure;
    head.blending.opacity.value = s.opacity;
    head.preserve_density = s.preserve_density;
    auto& toning = state.print_options.toning;
    toning.enabled = s.toning;
    toning.shadows.value = s.shadows;
    toning.midtones.value = s.midtones;
    toning.highlights.value = s.highlights;
    return state.print_options;
}

// Filters -50 .. 50 onto -1 .. 1, preservation and opacity 0 .. 100 onto
// 0 .. 1, the tones -100 .. 100 onto -0.8 .. 0.8 (the midtones onto -0.65 ..
// 0.65), each tone 0 while toning is off; compensation 1.
ColorHeadArgs args_of(const Settings& s) {
    const float on = s.toning ? 1.0f : 0.0f;
    return {s.yellow / 50,
            s.magenta / 50,
            s.cyan / 50,
            1.0f,
            s.preserve_exposure / 100,
            s.shadows / 100 * 0.8f * on,
            s.midtones / 100 * 0.65f * on,
            s.highlights / 100 * 0.8f * on,
            s.opacity / 100,
            s.preserve_density ? 2 : 0};
}

const Settings neutral{0, 0, 0, 100, 100, false, false, 0, 0, 0};

std::vector<float> headed(const reference::HostImage& image, int width, int height, const states::Print& state,
                          const std::shared_ptr<TextureHolder>& mask = nullptr) {
    return film_test::run(image, width, height, [&](auto source, auto destination) {
        auto kernel = std::make_shared<ColorHeadKernel>(test::queue(), state, source, destination, true, "");
        if (mask) kernel->set_overscan_mask(mask);
        return kernel;
    });
}

// Single precision through two CIE L*a*b* round trips (cube roots, powers)
// and three white balances.
constexpr float tolerance = 1e-4f;

TEST(ColorHeadKernel, MatchesItsHostReference) {
    // Colours outside 0 .. 1 for the Normal mode. The Color mode sets the
    // filtered colour to the input's luma, and for a luma above 1 its colour
    // clipping divides by the distance of the largest channel from the luma,
    // which turns the rounding of near-greys into anything: it is compared on
    // colours inside 0 .. 1.
    const auto wide = film_test::wide_image(37, 23, 47);
    const auto inside = reference::HostImage::make(37, 23, 47);
    const Settings table[] = {
        neutral,
        {20, -10, 35, 100, 100, false, false, 0, 0, 0},
        {-50, 50, 0, 40, 80, false, true, 60, -40, 80},
        {10, 25, -30, 0, 100, true, true, -100, 100, -50},
        {0, 0, 0, 70, 55, true, true, 30, 20, 10},
    };
    for (const Settings& s : table) {
        const auto& image = s.preserve_density ? inside : wide;
        for (const auto& [width, height] : {std::pair{37, 23}, std::pair{30, 19}}) {
            const auto expected = film_reference::apply(
                image, width, height, [&](const auto& c) { return film_reference::color_head(c, args_of(s)); });
            film_test::expect_image_near(headed(image, width, height, state_of(s)), expected, tolerance,
                                         "yellow " + std::to_string(s.yellow) + " toning " + std::to_string(s.toning));
        }
    }
}

TEST(ColorHeadKernel, NeutralSettingsAndOpacityZeroGiveTheInput) {
    // Neutral: an input inside 0 .. 1 comes back, up to the L*a*b* round
    // trip and the zero tone, which is the daylight white at x = 0.31271 and
    // not exactly D65 (its balance moves a colour by a few tenths of a
    // percent where the shadow or highlight weight is full). Outside 0 .. 1
    // the lightness repair takes the unclamped input's lightness, so such a
    // colour does not come back merely clamped.
    const auto image = reference::HostImage::make(9, 5, 53);
    const auto out = headed(image, 9, 5, state_of(neutral));
    for (size_t i = 0; i < out.size(); ++i) {
        if (i % 4 == 3) {
            ASSERT_EQ(out[i], image.rgba[i]) << "alpha " << i;
        } else {
            ASSERT_NEAR(out[i], image.rgba[i], 0.005f) << i;
        }
    }
    // Opacity 0 in either mode: the input colour itself, alpha kept.
    for (const bool density : {false, true}) {
        Settings s{30, -20, 10, 50, 0, density, true, 50, 50, 50};
        film_test::expect_image_near(headed(image, 9, 5, state_of(s)), image.rgba, 1e-6f);
    }
}

TEST(ColorHeadKernel, TonesAreIgnoredWhileToningIsOff) {
    const auto image = film_test::wide_image(8, 4, 59);
    const Settings off{10, 0, -10, 100, 100, false, false, 100, -100, 100};
    Settings zero = off;
    zero.shadows = zero.midtones = zero.highlights = 0;
    EXPECT_EQ(headed(image, 8, 4, state_of(off)), headed(image, 8, 4, state_of(zero)));
}

TEST(ColorHeadKernel, PreserveDensityKeepsTheInputsLuminance) {
    const auto image = film_test::row({0.6f, 0.4f, 0.3f, 1.0f, 0.2f, 0.5f, 0.7f, 1.0f, 0.45f, 0.45f, 0.45f, 1.0f});
    const auto out = headed(image, 3, 1, state_of({40, -30, 20, 100, 100, true, true, 50, -50, 60}));
    for (int t = 0; t < 3; ++t) {
        const float* in = &image.rgba[t * 4];
        const float* o = &out[t * 4];
        EXPECT_NEAR(0.299f * o[0] + 0.587f * o[1] + 0.114f * o[2], 0.299f * in[0] + 0.587f * in[1] + 0.114f * in[2],
                    1e-5f)
            << t;
    }
}

TEST(ColorHeadKernel, AGateMaskLimitsTheEffectAndASingleRowOrColumnDoesNot) {
    const auto image = film_test::wide_image(12, 8, 61);
    const Settings s{30, -40, 10, 80, 100, false, true, 40, 30, -20};
    // A mask of 6 x 4: its left half 0 (outside the picture), its right half
    // 1, read bilinearly at the destination's size.
    std::vector<float> mask_values;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const float k = x < 3 ? 0.0f : 1.0f;
            mask_values.insert(mask_values.end(), {k, k, k, 1.0f});
        }
    const reference::HostImage mask{6, 4, mask_values};
    const auto out = headed(image, 12, 8, state_of(s), texture(6, 4, &mask_values));
    std::vector<float> expected;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) {
            const auto k = reference::ref_sampled_color(mask, 12, 8, x, y);
            const auto c = film_reference::color_head(image.texel(x, y), args_of(s), &k);
            expected.insert(expected.end(), c.begin(), c.end());
        }
    film_test::expect_image_near(out, expected, tolerance);
    // Where the mask is 0 the colour head is only the clamp of the input.
    EXPECT_NEAR(out[0], std::clamp(image.rgba[0], 0.0f, 1.0f), 1e-6f);

    // Masks of width or height 1 (the placeholder among them) limit nothing.
    const auto unmasked = headed(image, 12, 8, state_of(s));
    const std::vector<float> zeros(6 * 4, 0.0f);
    for (const auto& [w, h] : {std::pair{1, 4}, std::pair{6, 1}}) {
        film_test::expect_image_near(headed(image, 12, 8, state_of(s), texture(w, h, &zeros)), unmasked, 0.0f);
    }
}

TEST(ColorHeadKernel, MakesItsPlaceholderMaskOnceAndTakesEachNewState) {
    const auto image = film_test::wide_image(5, 4, 67);
    auto destination = texture(5, 4);
    ColorHeadKernel kernel(test::queue(), State{}.print_options, texture(5, 4, &image.rgba), destination, true, "");
    EXPECT_EQ(kernel.get_name(), "kernel_color_head");
    EXPECT_EQ(kernel.get_overscan_mask(), nullptr);
    const Settings s{-20, 15, 35, 60, 90, false, true, -30, 40, 50};
    kernel.update(state_of(s));
    kernel.process();
    const auto placeholder = kernel.get_overscan_mask();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->get_width(), 1u);
    EXPECT_EQ(placeholder->get_height(), 1u);
    kernel.process();
    EXPECT_EQ(kernel.get_overscan_mask(), placeholder);
    const auto expected =
        film_reference::apply(image, 5, 4, [&](const auto& c) { return film_reference::color_head(c, args_of(s)); });
    film_test::expect_image_near(film_test::floats_of(destination), expected, tolerance);
}

}  // namespace
}  // namespace vorlance::processor
