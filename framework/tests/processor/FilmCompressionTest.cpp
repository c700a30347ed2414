// The film compression pass on the backend this test program is linked with,
// against its host reference and the limits of its settings.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FilmReference.h"
#include "FilmStageTest.h"
#include "vorlance/processor/FilmCompression.h"

namespace vorlance::processor {
namespace {

using film_reference::FilmCompressionArgs;
using film_test::texture;

struct Settings {
    float impact, white_point, range, color_density;
};

State state_of(const Settings& s) {
    State state;
    state.film_compression.impact.value = s.impact;
    state.film_compression.white_point.value = s.white_point;
    state.film_compression.range.value = s.range;
    state.film_compression.color_density.value = s.color_density;
    return state;
}

// The arguments the settings bind: impact / 100, range / 100 x 0.9, the
// white point / 100 and the colour density / 100.
FilmCompressionArgs args_of(const Settings& s) {
    return {s.impact / 100.0f, s.range / 100.0f * 0.9f, s.white_point / 100.0f, s.color_density / 100.0f};
}

std::vector<float> compressed(const reference::HostImage& image, int width, int height, const State& state) {
    return film_test::run(image, width, height, [&](auto source, auto destination) {
        return std::make_shared<FilmCompression>(test::queue(), state.film_compression, source, destination, true, "");
    });
}

TEST(FilmCompression, MatchesItsHostReference) {
    const auto image = film_test::wide_image(37, 23, 5);
    const Settings table[] = {
        {60, 100, 30, 50},  // the defaults
        {100, 50, 0, 0},    // the strongest curve, only the luminosity blend
        {25, 120, 100, 100},
        {80, 75, 60, 30},
    };
    for (const Settings& s : table) {
        for (const auto& [width, height] : {std::pair{37, 23}, std::pair{61, 40}}) {
            const auto expected = film_reference::apply(
                image, width, height, [&](const auto& c) { return film_reference::film_compression(c, args_of(s)); });
            // Single precision through a power, two blends and a bell: a
            // few units in the fifth place.
            film_test::expect_image_near(compressed(image, width, height, state_of(s)), expected, 2e-5f,
                                         "impact " + std::to_string(s.impact));
        }
    }
}

TEST(FilmCompression, LimitsOfItsSettings) {
    const std::vector<float> colours = {
        0.2f, 0.5f,  0.8f, 0.3f,  // a colour inside 0 .. 1, alpha not 1
        0.0f, 0.0f,  0.0f, 0.5f,  // black
        0.9f, 0.95f, 1.0f, 1.0f,  // a highlight
        0.6f, 0.3f,  0.1f, 1.0f,
    };
    const auto image = film_test::row(colours);
    auto at = [](const std::vector<float>& v, int texel, int channel) { return v[texel * 4 + channel]; };

    // Impact 0 and white point 100: the source comes back, its alpha 1.
    const auto identity = compressed(image, 4, 1, state_of({0, 100, 30, 50}));
    for (int t = 0; t < 4; ++t) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(identity, t, c), at(colours, t, c), 2e-6f) << t;
        EXPECT_EQ(at(identity, t, 3), 1.0f);
    }
    // Black stays black (both blends have opacity 0), alpha 1.
    const auto strong = compressed(image, 4, 1, state_of({100, 50, 90, 50}));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(at(strong, 1, c), 0.0f);
    EXPECT_EQ(at(strong, 1, 3), 1.0f);

    // Colour density 0 keeps the source's hue: only the luminosity blend.
    const auto lum_only = compressed(image, 4, 1, state_of({100, 60, 60, 0}));
    const auto normal_only = compressed(image, 4, 1, state_of({100, 60, 60, 100}));
    for (const auto* image_out : {&lum_only, &normal_only}) {
        const bool luminosity = image_out == &lum_only;
        const auto expected = film_reference::apply(image, 4, 1, [&](const auto& c) {
            return film_reference::film_compression(c, {1.0f, 0.54f, 0.6f, luminosity ? 0.0f : 1.0f});
        });
        film_test::expect_image_near(*image_out, expected, 2e-5f, luminosity ? "luminosity" : "normal");
    }
    EXPECT_NE(at(lum_only, 3, 0), at(normal_only, 3, 0));
}

TEST(FilmCompression, AWhitePointOfZeroSaturatesThePositiveHighlights) {
    // The state never holds 0 (its range starts at 50), but the argument may:
    // every positive channel's curve then saturates to 1 instead of 1 / 0.
    State state = state_of({60, 0, 90, 100});
    const auto image = film_test::row({0.9f, 0.5f, -0.1f, 1.0f, 0.99f, 0.99f, 0.99f, 1.0f});
    const auto out = compressed(image, 2, 1, state);
    const auto expected = film_reference::apply(image, 2, 1, [](const auto& c) {
        return film_reference::film_compression(c, {0.6f, 0.81f, 0.0f, 1.0f});
    });
    film_test::expect_image_near(out, expected, 2e-5f);
    for (float v : out) EXPECT_FALSE(std::isnan(v));
}

TEST(FilmCompression, TakesEachNewStateAndRunsInPlace) {
    const auto image = film_test::wide_image(9, 7, 2);
    auto frame = texture(9, 7, &image.rgba);
    FilmCompression kernel(test::queue(), State{}.film_compression, nullptr, nullptr, true, "");
    EXPECT_EQ(kernel.get_name(), "kernel_vorlance_film_compression");
    const Settings s{90, 80, 40, 70};
    kernel.update(state_of(s).film_compression);
    EXPECT_EQ(kernel.get_options().impact.value, 90.0f);
    kernel.process(frame, frame);
    const auto expected = film_reference::apply(
        image, 9, 7, [&](const auto& c) { return film_reference::film_compression(c, args_of(s)); });
    film_test::expect_image_near(film_test::floats_of(frame), expected, 2e-5f);
}

}  // namespace
}  // namespace vorlance::processor
