// The film expand pass on the backend this test program is linked with,
// against its host reference in every blend mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FilmReference.h"
#include "FilmStageTest.h"
#include "vorlance/processor/FilmExpandKernel.h"

namespace vorlance::processor {
namespace {

states::Expand state_of(float blacks, float whites, float impact, int mode) {
    State state;
    state.expand.blacks.value = blacks;
    state.expand.whites.value = whites;
    state.expand.value.impact = impact;
    state.expand.value.mode = mode;
    return state.expand;
}

std::vector<float> expanded(const reference::HostImage& image, int width, int height, const states::Expand& state) {
    return film_test::run(image, width, height, [&](auto source, auto destination) {
        return std::make_shared<FilmExpandKernel>(test::queue(), state, source, destination, true, "");
    });
}

TEST(FilmExpandKernel, MatchesItsHostReferenceInEveryMode) {
    // Alpha inside 0 .. 1 so that the alpha terms of the blends matter.
    const auto image = film_test::wide_image(37, 23, 19);
    struct Levels {
        float blacks, whites, impact;
    };
    const Levels levels[] = {{0, 100, 1}, {10, 90, 0.5f}, {-20, 120, 0.8f}, {30, 30, 1}};
    for (int mode = 0; mode <= 8; ++mode) {
        for (const Levels& l : levels) {
            for (const auto& [width, height] : {std::pair{37, 23}, std::pair{29, 17}}) {
                const auto expected = film_reference::apply(image, width, height, [&](const auto& c) {
                    return film_reference::film_expand(c, l.blacks / 100, l.whites / 100, l.impact, mode);
                });
                // Single precision; the colour clipping of the Luminosity and
                // Color modes divides by the distance of a channel from the
                // luma, which steepens the rounding near grey.
                film_test::expect_image_near(
                    expanded(image, width, height, state_of(l.blacks, l.whites, l.impact, mode)), expected, 5e-5f,
                    "mode " + std::to_string(mode) + " blacks " + std::to_string(l.blacks));
            }
        }
    }
}

TEST(FilmExpandKernel, LevelsOfOpaqueGreysInTheNormalMode) {
    const std::vector<float> values = {0.0f, 0.05f, 0.1f, 0.5f, 0.9f, 1.0f};
    std::vector<float> rgba;
    for (float v : values) rgba.insert(rgba.end(), {v, v, v, 1.0f});
    const auto image = film_test::row(rgba);
    const int n = static_cast<int>(values.size());
    auto at = [](const std::vector<float>& out, int i) { return out[i * 4]; };

    // Black 0 and white 100: the input itself.
    const auto identity = expanded(image, n, 1, state_of(0, 100, 1, 0));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(at(identity, i), values[i], 1e-6f);
    // 10 .. 90: 0.1 and below to 0, 0.5 stays, 0.9 and above to 1.
    const auto levels = expanded(image, n, 1, state_of(10, 90, 1, 0));
    const float expected[] = {0, 0, 0, 0.5f, 1, 1};
    for (int i = 0; i < n; ++i) EXPECT_NEAR(at(levels, i), expected[i], 1e-6f) << values[i];
    // A black point of -20 lifts black to 0.2 / 1.2 of the range.
    EXPECT_NEAR(at(expanded(image, n, 1, state_of(-20, 100, 1, 0)), 0), 0.2f / 1.2f, 1e-6f);
    // Impact 0.5 moves a quarter of the way (the blend's squared opacity).
    const auto half = expanded(image, n, 1, state_of(10, 90, 0.5f, 0));
    EXPECT_NEAR(at(half, 4), 0.9f + 0.25f * 0.1f, 1e-6f);
}

TEST(FilmExpandKernel, EqualBlackAndWhitePointsGiveAStepAndImpactZeroTheInput) {
    // Both at 30 (the state allows it): a step at 0.3 instead of 0 / 0.
    const auto image = film_test::row({0.2f, 0.3f, 0.31f, 0.5f, 0.7f, 0.1f, 0.9f, 1.0f});
    const auto step = expanded(image, 2, 1, state_of(30, 30, 1, 3));
    const float expected[] = {0, 0, 1, 0.5f, 1, 0, 1, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(step[i], expected[i]) << i;
    for (int mode = 0; mode <= 8; ++mode) {
        const auto out = expanded(image, 2, 1, state_of(10, 90, 0, mode));
        for (int i = 0; i < 8; ++i) {
            if (i % 4 == 3) {
                EXPECT_EQ(out[i], image.rgba[i]) << "alpha, mode " << mode;
            } else {
                EXPECT_NEAR(out[i], image.rgba[i], 1e-6f) << "mode " << mode;
            }
        }
    }
}

TEST(FilmExpandKernel, TakesEachNewState) {
    const auto image = film_test::wide_image(5, 4, 12);
    auto destination = film_test::texture(5, 4);
    FilmExpandKernel kernel(test::queue(), State{}.expand, film_test::texture(5, 4, &image.rgba), destination, true,
                            "");
    EXPECT_EQ(kernel.get_name(), "kernel_film_expand");
    kernel.update(state_of(5, 80, 0.7f, 4));
    kernel.process();
    const auto expected = film_reference::apply(
        image, 5, 4, [](const auto& c) { return film_reference::film_expand(c, 0.05f, 0.8f, 0.7f, 4); });
    film_test::expect_image_near(film_test::floats_of(destination), expected, 1e-5f);
}

}  // namespace
}  // namespace vorlance::processor
