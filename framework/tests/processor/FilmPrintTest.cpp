// The film print pass on the backend this test program is linked with: the
// print LUT it bakes against its host reference and the figures of the print
// model, and the LUT's application to a frame.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FilmPrintReference.h"
#include "GpuTest.h"
#include "HostReference.h"
#include "TextureSupport.h"
#include "vorlance/processor/FilmPrintKernel.h"

namespace vorlance::processor {
namespace {

using film_reference::PrintSettings;
using test::floats_of;
using test::texture;

// A state with these print settings (the ranges take their values so that
// the mapped contrast and colour density are those given).
State print_state(const PrintSettings& s) {
    State state;
    state.print_options.exposure = s.exposure;
    state.print_options.print_film_emulation = s.emulation;
    state.print_options.tonal_contrast.value = s.contrast * 100.0f;  // -50 .. 50 -> -0.5 .. 0.5
    state.print_options.print_density = s.density;
    state.print_options.color_density.value = s.color_density * 100.0f;  // -100 .. 100 -> -1 .. 1
    state.print_options.print_model = s.model;
    return state;
}

std::vector<float> baked_lut(const PrintSettings& s) {
    FilmPrintKernel kernel(test::queue(), print_state(s), nullptr, nullptr, true, "");
    kernel.update(print_state(s));
    return floats_of(kernel.get_print_lut());
}

size_t lut_index(int r, int g, int b) {
    return ((static_cast<size_t>(b) * 65 + g) * 65 + r) * 4;
}

TEST(FilmPrint, BakesThePrintModelIntoItsLut) {
    struct Case {
        const char* name;
        PrintSettings settings;
    };
    const Case cases[] = {
        {"neutral", {}},
        {"emulation, normal model", {0.0f, true, 0.0f, 4.0f, 0.0f, 200}},
        {"emulation, contrast model", {0.75f, true, 0.0f, 4.0f, 0.0f, 100}},
        {"another model reads the normal tables", {-0.6f, true, 0.0f, 4.0f, 0.0f, 7}},
        {"+1.25 stops", {1.25f, false, 0.0f, 4.0f, 0.0f, 200}},
        {"-1.25 stops", {-1.25f, false, 0.0f, 4.0f, 0.0f, 100}},
        {"+3 stops", {3.0f, false, 0.0f, 4.0f, 0.0f, 200}},
        {"-3 stops", {-3.0f, true, 0.0f, 4.0f, 0.0f, 200}},
        {"beyond +3 stops", {4.5f, false, 0.0f, 4.0f, 0.0f, 200}},
        {"beyond -3 stops", {-7.25f, true, 0.0f, 4.0f, 0.0f, 100}},
        {"positive contrast", {0.0f, false, 0.2f, 4.0f, 0.0f, 200}},
        {"negative contrast", {0.3f, false, -0.35f, 2.0f, 0.0f, 200}},
        {"print density 0", {0.0f, false, 0.25f, 0.0f, 0.0f, 200}},
        {"negative print density", {0.0f, false, -0.25f, -3.0f, 0.0f, 200}},
        {"colour density", {0.5f, false, 0.1f, 4.0f, 0.6f, 200}},
        {"negative colour density", {-0.5f, true, 0.0f, 6.0f, -0.8f, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lut = baked_lut(c.settings);
        const auto expected = film_reference::print_lut(c.settings);
        ASSERT_EQ(lut.size(), expected.size());
        // Single-precision powers (PoCL builds with unsafe math) against
        // double: a few units in the last place of values up to 1, more where
        // a power of a small base with an exponent above 1 loses digits.
        for (size_t i = 0; i < lut.size(); ++i) {
            ASSERT_TRUE(std::isfinite(lut[i])) << "float " << i;
            ASSERT_NEAR(lut[i], expected[i], 2e-5f) << "float " << i;
        }
    }
}

TEST(FilmPrint, FiguresOfThePrintModel) {
    // Emulation with the normal model: row 3 is the identity, so 0 prints as
    // 0.0516 and 1 as 0.88597 + 0.0516 = 0.93757.
    const auto emulated = baked_lut({0.0f, true, 0.0f, 4.0f, 0.0f, 200});
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(emulated[lut_index(0, 0, 0) + c], 0.0516f, 1e-6f);
        EXPECT_NEAR(emulated[lut_index(64, 64, 64) + c], 0.93757f, 1e-6f);
    }
    EXPECT_EQ(emulated[lut_index(64, 64, 64) + 3], 1.0f);

    // +1.25 stops: rows 4 and 5 weighted 0.75 and 0.25 (the full-range normal
    // table); -1.25: rows 2 and 1 likewise.
    auto row = [](double a, double b, double v) { return a * std::pow(v, b); };
    const double v = 32 / 64.0;
    const auto plus = baked_lut({1.25f, false, 0.0f, 4.0f, 0.0f, 200});
    EXPECT_NEAR(plus[lut_index(32, 0, 0)], 0.75 * row(0.9939, 0.7486, v) + 0.25 * row(0.9923, 0.5206, v), 2e-6);
    const auto minus = baked_lut({-1.25f, false, 0.0f, 4.0f, 0.0f, 200});
    EXPECT_NEAR(minus[lut_index(32, 0, 0)], 0.75 * row(0.9838, 1.489, v) + 0.25 * row(0.9814, 1.934, v), 2e-6);
    // +3 and -3 stops read the last rows alone, and so does everything beyond.
    const auto plus3 = baked_lut({3.0f, false, 0.0f, 4.0f, 0.0f, 200});
    const auto plus9 = baked_lut({9.0f, false, 0.0f, 4.0f, 0.0f, 200});
    EXPECT_NEAR(plus3[lut_index(32, 0, 0)], row(1.008, 0.365, v), 2e-6);
    EXPECT_EQ(plus9, plus3);
    const auto minus3 = baked_lut({-3.0f, false, 0.0f, 4.0f, 0.0f, 200});
    EXPECT_NEAR(minus3[lut_index(32, 0, 0)], row(0.9832, 2.505, v), 2e-6);

    // Colour density 0 keeps a colour; a positive one moves the channels
    // away from the largest (more saturation), a negative one towards it.
    const int r = 48, g = 32, b = 16;
    const auto plain = baked_lut({});
    const auto saturated = baked_lut({0.0f, false, 0.0f, 4.0f, 0.5f, 200});
    const auto muted = baked_lut({0.0f, false, 0.0f, 4.0f, -0.5f, 200});
    EXPECT_NEAR(plain[lut_index(r, g, b) + 1], g / 64.0f, 1e-6f);
    EXPECT_LT(saturated[lut_index(r, g, b) + 2], plain[lut_index(r, g, b) + 2]);
    EXPECT_GT(muted[lut_index(r, g, b) + 2], plain[lut_index(r, g, b) + 2]);
    EXPECT_NEAR(saturated[lut_index(r, g, b)], plain[lut_index(r, g, b)], 1e-6f);

    // A positive contrast counts twice: +0.2 steepens 3/4 grey by a slope of
    // 1.4 about mid grey, weighed by (1 - v)^(1 / d).
    const auto steep = baked_lut({0.0f, false, 0.2f, 4.0f, 0.0f, 200});
    const double grey = 48 / 64.0;
    const double u = (grey - 0.5) * 1.4 + 0.5;
    EXPECT_NEAR(steep[lut_index(48, 0, 0)], grey + (u - grey) * std::pow(1.0 - grey, 0.25), 2e-6);
}

TEST(FilmPrint, PrintDensityZeroGivesTheLimitingCurve) {
    // 1 / d is the curves' exponent; a density of 0 is taken as 0.001, so the
    // LUT stays finite and equals the one of that density.
    const auto zero = baked_lut({0.0f, false, 0.25f, 0.0f, 0.0f, 200});
    const auto smallest = baked_lut({0.0f, false, 0.25f, 0.001f, 0.0f, 200});
    EXPECT_EQ(zero, smallest);
    for (float v : zero) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

TEST(FilmPrint, OpacityGrowsWithTheDistanceFromNeutral) {
    struct Case {
        PrintSettings settings;
        float opacity;
    };
    const Case cases[] = {
        {{}, 0.0f},
        {{0.0f, true, 0.0f, 4.0f, 0.0f, 200}, 1.0f},
        {{0.0104f, false, 0.0f, 4.0f, 0.0f, 200}, 1.0f},
        {{-0.0103f, false, 0.0f, 4.0f, 0.0f, 200}, static_cast<float>(std::log(1.0 + 500.0 * 0.0103 / 3.0))},
        {{0.001f, false, 0.0f, 4.0f, 0.0f, 200}, static_cast<float>(std::log(1.0 + 500.0 * 0.001 / 3.0))},
        {{0.0f, false, -0.001f, 4.0f, 0.0f, 200}, static_cast<float>(std::log(1.5))},
        {{0.0f, false, 0.0f, 4.0f, 0.002f, 200}, static_cast<float>(std::log(2.0))},
        {{-2.0f, false, 0.3f, 4.0f, -0.4f, 200}, 1.0f},
    };
    for (const Case& c : cases) {
        FilmPrintKernel kernel(test::queue(), print_state(c.settings), nullptr, nullptr, true, "");
        EXPECT_NEAR(kernel.opacity(), c.opacity, 1e-5f) << c.settings.exposure;
    }
}

TEST(FilmPrint, AppliesItsLutToTheFrame) {
    reference::HostImage source = reference::HostImage::make(64, 36, 5);
    // Colours at the LUT's edges, alpha of all sorts.
    source.rgba[0] = 0.0f;
    source.rgba[1] = 1.0f;
    source.rgba[2] = 0.5f;
    source.rgba[7] = 0.0f;
    const PrintSettings cases[] = {
        {0.0f, true, 0.0f, 4.0f, 0.0f, 200},
        {0.6f, false, -0.2f, 3.0f, 0.3f, 100},
        {0.002f, false, 0.0f, 4.0f, 0.0f, 200},
    };
    for (const PrintSettings& s : cases) {
        SCOPED_TRACE(s.exposure);
        auto destination = texture(64, 36);
        FilmPrintKernel kernel(test::queue(), print_state(s), nullptr, nullptr, true, "");
        kernel.process(texture(64, 36, &source.rgba), destination);
        const auto image = floats_of(destination);
        // CUDA's texture units hold the trilinear weights with 8 fractional
        // bits; PoCL's CPU device forms them in float.
        const auto expected = film_reference::film_print(source, s, test::is_cuda());
        // The LUT's own error (2e-5) carried through the trilinear read.
        for (size_t i = 0; i < image.size(); ++i) ASSERT_NEAR(image[i], expected[i], 3e-5f) << "float " << i;
    }
}

TEST(FilmPrint, NeutralSettingsGiveTheInputBack) {
    reference::HostImage source = reference::HostImage::make(37, 23, 9);
    for (float& v : source.rgba) v = v * 1.4f - 0.2f;  // values outside 0 .. 1 too
    auto destination = texture(37, 23);
    FilmPrintKernel kernel(test::queue(), State{}, nullptr, nullptr, true, "");
    kernel.update(State{});
    kernel.process(texture(37, 23, &source.rgba), destination);
    EXPECT_EQ(floats_of(destination), source.rgba);
}

TEST(FilmPrint, BakesOnItsFirstRunAndOnEveryUpdate) {
    const PrintSettings first{0.0f, true, 0.0f, 4.0f, 0.0f, 200};
    const PrintSettings second{-1.0f, false, 0.0f, 4.0f, 0.0f, 200};
    const std::vector<float> black = {0.0f, 0.0f, 0.0f, 1.0f};
    // Never updated: the first run bakes the LUT of the constructor's state.
    FilmPrintKernel kernel(test::queue(), print_state(first), nullptr, nullptr, true, "");
    auto destination = texture(1, 1);
    kernel.process(texture(1, 1, &black), destination);
    EXPECT_NEAR(floats_of(destination)[0], 0.0516f, 1e-6f);
    // An update bakes at once: the LUT follows the last state given.
    kernel.update(print_state(second));
    const auto lut = floats_of(kernel.get_print_lut());
    EXPECT_NEAR(lut[lut_index(64, 0, 0)], 0.9838f, 2e-6f);
    EXPECT_EQ(kernel.get_name(), "kernel_film_print");
}

}  // namespace
}  // namespace vorlance::processor
