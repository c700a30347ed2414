// The source boost pass (the camera developer) on the backend this test
// program is linked with, against its host reference and the properties of
// its curves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FilmReference.h"
#include "FilmStageTest.h"
#include "vorlance/processor/SourceBoost.h"

namespace vorlance::processor {
namespace {

using film_reference::SourceBoostArgs;

struct Settings {
    float compensation, contrast, midtone, color_contrast, color_boost;
    bool developer;
};

states::Input state_of(const Settings& s) {
    State state;
    state.input.camera.exposure.compensation = s.compensation;
    states::Developer& d = state.input.developer;
    d.contrast.value = s.contrast;
    d.midtone_point.value = s.midtone;
    d.color_contrast.value = s.color_contrast;
    d.color_boost.value = s.color_boost;
    d.enabled = s.developer;
    return state.input;
}

// Contrast and colour boost -100 .. 100 onto -1 .. 1, the midtone -50 .. 50
// onto -0.5 .. 0.5, the colour contrast 0 .. 100 onto 0 .. 1.
SourceBoostArgs args_of(const Settings& s) {
    return {s.compensation,         s.contrast / 100.0f, s.midtone / 100.0f, s.color_contrast / 100.0f,
            s.color_boost / 100.0f, s.developer};
}

std::vector<float> boosted(const reference::HostImage& image, int width, int height, const states::Input& state) {
    return film_test::run(image, width, height, [&](auto source, auto destination) {
        return std::make_shared<SourceBoost>(test::queue(), state, source, destination, true, "");
    });
}

TEST(SourceBoost, MatchesItsHostReference) {
    const auto image = film_test::wide_image(37, 23, 9);
    const Settings table[] = {
        {0, 0, 0, 100, 0, false},      {1, 0, 0, 100, 0, false},   {0.5f, 40, 10, 60, 30, true},
        {-1, -60, -20, 30, -50, true}, {0, 100, 50, 0, 100, true}, {0, -100, -50, 100, -100, true},
    };
    for (const Settings& s : table) {
        for (const auto& [width, height] : {std::pair{37, 23}, std::pair{50, 31}}) {
            const auto expected = film_reference::apply(
                image, width, height, [&](const auto& c) { return film_reference::source_boost(c, args_of(s)); });
            // Single precision through exponentials and a logarithm whose
            // slope grows towards the ends of the inverse sigmoid.
            film_test::expect_image_near(boosted(image, width, height, state_of(s)), expected, 1e-4f,
                                         "contrast " + std::to_string(s.contrast));
        }
    }
}

TEST(SourceBoost, DeveloperOffOrNeutralGivesTheClampedSource) {
    const auto image = film_test::wide_image(16, 4, 3);
    for (const bool developer : {false, true}) {
        const auto out = boosted(image, 16, 4, state_of({0, 0, 0, 100, 0, developer}));
        for (size_t i = 0; i < out.size(); ++i) {
            const float expected = i % 4 == 3 ? image.rgba[i] : std::clamp(image.rgba[i], 0.0f, 1.0f);
            // On, the colour goes to YUV and back (the curves are skipped),
            // whose five-digit matrices are inverses to a few times 1e-5.
            ASSERT_NEAR(out[i], expected, developer ? 5e-5f : 0.0f) << i << (developer ? " developer on" : "");
        }
    }
}

TEST(SourceBoost, ExposureScalesBeforeTheClampAndContrastKeepsItsFixedPoints) {
    const std::vector<float> colours = {0.2f, 0.4f, 0.6f, 1.0f, 0.8f, 0.05f, 0.5f, 0.75f};
    const auto image = film_test::row(colours);
    const auto doubled = boosted(image, 2, 1, state_of({1, 0, 0, 100, 0, false}));
    const auto eighth = boosted(image, 2, 1, state_of({-3, 0, 0, 100, 0, false}));
    for (int i : {0, 1, 2, 4, 5, 6}) {
        EXPECT_NEAR(doubled[i], std::min(1.0f, colours[i] * 2), 1e-6f) << i;
        EXPECT_NEAR(eighth[i], colours[i] / 8, 1e-7f) << i;
    }
    EXPECT_EQ(doubled[7], 0.75f);

    // A grey at the curve's base (0.5 moved down by the midtone) stays; the
    // flattening contrast pulls a darker grey towards the base, the
    // steepening one pushes it away.
    const auto greys = film_test::row({0.3f, 0.3f, 0.3f, 1.0f, 0.2f, 0.2f, 0.2f, 1.0f});
    const auto flat = boosted(greys, 2, 1, state_of({0, -100, 20, 100, 0, true}));
    const auto steep = boosted(greys, 2, 1, state_of({0, 100, 20, 100, 0, true}));
    for (const auto* out : {&flat, &steep}) EXPECT_NEAR((*out)[0], 0.3f, 2e-5f);
    EXPECT_GT(flat[4], 0.2f);
    EXPECT_LT(steep[4], 0.2f);
}

TEST(SourceBoost, BrightValuesUnderAFlatteningContrastStayFinite) {
    // Beyond the sigmoid's reach the inverse has no value; the pass holds
    // such a channel at the end of its side instead of turning it NaN.
    const auto image = film_test::row({1.5f, 2.0f, -0.8f, 1.0f, 1.0f, 0.0f, 0.5f, 1.0f});
    const auto out = boosted(image, 2, 1, state_of({0, -100, 0, 100, -100, true}));
    for (float v : out) {
        EXPECT_FALSE(std::isnan(v));
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    const auto expected = film_reference::apply(image, 2, 1, [](const auto& c) {
        return film_reference::source_boost(c, {0, -1, 0, 1, -1, true});
    });
    film_test::expect_image_near(out, expected, 1e-4f);
}

TEST(SourceBoost, TakesEachNewState) {
    const auto image = film_test::wide_image(5, 3, 4);
    auto destination = film_test::texture(5, 3);
    SourceBoost kernel(test::queue(), State{}.input, film_test::texture(5, 3, &image.rgba), destination, true, "");
    EXPECT_EQ(kernel.get_name(), "kernel_vorlance_source_boost");
    const Settings s{0.25f, 30, 0, 50, 20, true};
    kernel.update(state_of(s));
    kernel.process();
    const auto expected =
        film_reference::apply(image, 5, 3, [&](const auto& c) { return film_reference::source_boost(c, args_of(s)); });
    film_test::expect_image_near(film_test::floats_of(destination), expected, 1e-4f);
}

}  // namespace
}  // namespace vorlance::processor
