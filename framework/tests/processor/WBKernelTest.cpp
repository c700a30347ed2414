// The white balance pass on the backend this test program is linked with,
// against its host reference.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FilmReference.h"
#include "FilmStageTest.h"
#include "vorlance/processor/WBKernel.h"

namespace vorlance::processor {
namespace {

states::Input state_of(float temperature, float tint) {
    State state;
    state.input.wb.temperature.value = temperature;
    state.input.wb.tint.value = tint;
    return state.input;
}

std::vector<float> balanced(const reference::HostImage& image, int width, int height, const states::Input& state) {
    return film_test::run(image, width, height, [&](auto source, auto destination) {
        return std::make_shared<WBKernel>(test::queue(), state, source, destination, true, "");
    });
}

TEST(WBKernel, MatchesItsHostReference) {
    const auto image = film_test::wide_image(37, 23, 13);
    // Temperature and tint -100 .. 100 map onto -0.8 .. 0.8.
    const std::pair<float, float> table[] = {{0, 0}, {100, 0}, {-100, 0}, {0, 100}, {0, -100}, {40, -25}, {-60, 70}};
    for (const auto& [temperature, tint] : table) {
        for (const auto& [width, height] : {std::pair{37, 23}, std::pair{20, 12}}) {
            const auto expected = film_reference::apply(image, width, height, [&](const auto& c) {
                return film_reference::white_balance(c, temperature / 100 * 0.8f, tint / 100 * 0.8f);
            });
            film_test::expect_image_near(balanced(image, width, height, state_of(temperature, tint)), expected, 1e-5f,
                                         "temperature " + std::to_string(temperature));
        }
    }
}

TEST(WBKernel, NeutralSettingsMoveGreySlightlyAndClamp) {
    // The daylight locus at x = 0.31271 is not exactly D65: grey moves by a
    // little, not by nothing. Colours outside 0 .. 1 come back clamped.
    const auto image = film_test::row({0.5f, 0.5f, 0.5f, 0.25f, 1.5f, -0.5f, 0.5f, 1.0f});
    const auto out = balanced(image, 2, 1, state_of(0, 0));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(out[c], 0.5f, 0.01f);
        EXPECT_GE(out[4 + c], 0.0f);
        EXPECT_LE(out[4 + c], 1.0f);
    }
    EXPECT_NE(out[0], 0.5f);
    EXPECT_EQ(out[3], 0.25f);

    // Negative temperatures move the illuminant twice as fast: -50 goes as
    // far as +100 along x, so a cool grey's blue gain is larger.
    const auto warm = balanced(image, 2, 1, state_of(100, 0));
    const auto cool = balanced(image, 2, 1, state_of(-50, 0));
    EXPECT_GT(warm[0], warm[2]);
    EXPECT_LT(cool[0], cool[2]);
}

TEST(WBKernel, AWarmAndACoolGrey) {
    // The extremes of the range on a mid grey (the colour head's split
    // toning tints with the same balance).
    const auto grey = film_test::row({0.5f, 0.5f, 0.5f, 1.0f});
    const auto warm = balanced(grey, 1, 1, state_of(100, 0));
    const auto cool = balanced(grey, 1, 1, state_of(-100, 0));
    const float warm_expected[] = {0.610f, 0.494f, 0.326f};
    const float cool_expected[] = {0.288f, 0.539f, 1.0f};  // blue clamped
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(warm[c], warm_expected[c], 0.001f) << c;
        EXPECT_NEAR(cool[c], cool_expected[c], 0.001f) << c;
    }
}

TEST(WBKernel, TakesEachNewStateAndRunsInPlace) {
    const auto image = film_test::wide_image(6, 5, 8);
    auto frame = film_test::texture(6, 5, &image.rgba);
    WBKernel kernel(test::queue(), State{}.input, nullptr, nullptr, true, "");
    EXPECT_EQ(kernel.get_name(), "kernel_white_balance");
    kernel.update(state_of(-30, 45));
    kernel.process(frame, frame);
    const auto expected = film_reference::apply(
        image, 6, 5, [](const auto& c) { return film_reference::white_balance(c, -0.24f, 0.36f); });
    film_test::expect_image_near(film_test::floats_of(frame), expected, 1e-5f);
}

}  // namespace
}  // namespace vorlance::processor
