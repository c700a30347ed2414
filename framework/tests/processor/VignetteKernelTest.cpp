// The vignette pass on the backend this test program is linked with, against
// its host reference and the figures of its default look.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FilmReference.h"
#include "FilmStageTest.h"
#include "vorlance/processor/VignetteKernel.h"

namespace vorlance::processor {
namespace {

using film_reference::VignetteArgs;

struct Settings {
    float size = 50, feather = 100, exposure = -0.25f, x = 0, y = 0, ratio = 0, opacity = 100;
    bool mask_view = false, dragging = false;
};

states::Vignette state_of(const Settings& s) {
    State state;
    auto& v = state.vignette_options;
    v.gradient[0].value = s.size;
    v.gradient[1].value = s.feather;
    v.exposure.value = s.exposure;
    v.position.coord = {s.x, s.y};
    v.ratio.value = s.ratio;
    v.opacity.value = s.opacity;
    v.mask_view.mode = s.mask_view;
    v.position.in_progress = s.dragging;
    return state.vignette_options;
}

// Size and feather 0 .. 100 onto 0 .. 1 (the feather 0 in the preview), the
// edge from size - feather to size + feather (a hard edge of 0.0001 below and
// 0.001 above for no feather), the centre (coord + 1) / 2, the ratio -100 ..
// 100 onto -1 .. 1; the preview at -3 stops and full opacity.
VignetteArgs args_of(const Settings& s) {
    const bool preview = s.mask_view || s.dragging;
    const float g0 = s.size / 100, g1 = preview ? 0.0f : s.feather / 100;
    const bool soft = std::fabs(g1) > 1.0f / (1 << 23);
    return {{(s.x + 1) * 0.5f, (s.y + 1) * 0.5f},
            g0 - (soft ? g1 : 0.0001f),
            g0 + (soft ? g1 : 0.001f),
            preview ? -3.0f : s.exposure,
            s.ratio / 100,
            preview ? 1.0f : s.opacity / 100};
}

std::vector<float> vignetted(const reference::HostImage& image, int width, int height, const states::Vignette& state) {
    return film_test::run(image, width, height, [&](auto source, auto destination) {
        return std::make_shared<VignetteKernel>(test::queue(), state, source, destination, true, "");
    });
}

TEST(VignetteKernel, MatchesItsHostReference) {
    const auto image = film_test::wide_image(48, 27, 97);
    std::vector<Settings> table(8);
    table[1].feather = 0;  // a hard edge
    table[2].ratio = -100;
    table[3].ratio = 100;
    table[4] = {30, 40, 1.5f, 0.4f, -0.3f, 35, 60};
    table[5] = {70, 20, -2, -0.6f, 0.5f, -50, 100};
    table[6].mask_view = true;
    table[7].dragging = true;
    for (const Settings& s : table) {
        for (const auto& [width, height] : {std::pair{48, 27}, std::pair{64, 30}}) {
            const auto expected = film_reference::vignette(image, width, height, args_of(s));
            // Single precision through a distance, a smoothstep and a power;
            // a resampled read may differ by 1e-5.
            film_test::expect_image_near(vignetted(image, width, height, state_of(s)), expected, 2e-5f,
                                         "size " + std::to_string(s.size) + " ratio " + std::to_string(s.ratio));
        }
    }
}

TEST(VignetteKernel, TheDefaultLookOnAWideFrame) {
    // A grey 192 x 108 frame (the shape of 1920 x 1080): the transition runs
    // from -0.5 to 1.5 around the centre, the centre gets about 16 % and the
    // corners about 85 % of the -0.25 stop.
    const std::vector<float> grey(192 * 108 * 4, 0.5f);
    const auto out = vignetted({192, 108, grey}, 192, 108, state_of({}));
    auto share = [&](int x, int y) {
        const float gain = out[(static_cast<size_t>(y) * 192 + x) * 4] / 0.5f;
        return (1 - gain) / (1 - std::exp2(-0.25f));
    };
    EXPECT_NEAR(share(96, 54), 0.16f, 0.01f);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{191, 0}, std::pair{0, 107}, std::pair{191, 107}})
        EXPECT_NEAR(share(x, y), 0.85f, 0.01f) << x << ", " << y;
}

TEST(VignetteKernel, OpacityAndTheClampOfTheNormalBlend) {
    const auto image = film_test::row({0.2f, 0.6f, 1.4f, 1.0f, -0.1f, 0.5f, 0.9f, 1.0f});
    // Opacity 0 leaves every colour as it is, outside 0 .. 1 too.
    Settings none;
    none.opacity = 0;
    none.exposure = -2;
    film_test::expect_image_near(vignetted(image, 2, 1, state_of(none)), image.rgba, 0.0f);
    // At full opacity with exposure 0 an opaque colour inside 0 .. 1 stays and
    // one outside comes back clamped.
    Settings flat;
    flat.exposure = 0;
    const auto out = vignetted(image, 2, 1, state_of(flat));
    const float expected[] = {0.2f, 0.6f, 1.0f, 1.0f, 0.0f, 0.5f, 0.9f, 1.0f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(out[i], expected[i], 1e-6f) << i;
}

TEST(VignetteKernel, ThePreviewIgnoresFeatherExposureAndOpacity) {
    const auto image = film_test::wide_image(32, 18, 101);
    Settings a;
    a.mask_view = true;
    Settings b = a;
    b.feather = 10;
    b.exposure = 1.5f;
    b.opacity = 20;
    EXPECT_EQ(vignetted(image, 32, 18, state_of(a)), vignetted(image, 32, 18, state_of(b)));
}

TEST(VignetteKernel, TakesEachNewState) {
    const auto image = film_test::wide_image(20, 12, 103);
    auto destination = film_test::texture(20, 12);
    VignetteKernel kernel(test::queue(), State{}.vignette_options, film_test::texture(20, 12, &image.rgba), destination,
                          true, "");
    EXPECT_EQ(kernel.get_name(), "kernel_vignette");
    const Settings s{40, 30, -1, 0.2f, 0.1f, 20, 90};
    kernel.update(state_of(s));
    kernel.process();
    film_test::expect_image_near(film_test::floats_of(destination), film_reference::vignette(image, 20, 12, args_of(s)),
                                 2e-5f);
}

}  // namespace
}  // namespace vorlance::processor
