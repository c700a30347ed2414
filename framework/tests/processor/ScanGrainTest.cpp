// The scan grain pass on the backend this test program is linked with: its
// sizes and levels, its output against the statistics that its overlay of
// the ideal gradient noise gives, alpha, seeded runs and the softening.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "FilmGrainReference.h"
#include "GpuTest.h"
#include "HostReference.h"
#include "TextureSupport.h"
#include "vorlance/processor/RandomEngine.h"
#include "vorlance/processor/ScanGrainKernel.h"

namespace vorlance::processor {
namespace {

using test::floats_of;
using test::texture;

using film_reference::constant_image;

std::vector<float> scan_grain(const State& state, const std::vector<float>& source, int width, int height,
                              uint32_t seed, const std::vector<float>* before = nullptr) {
    auto destination = texture(width, height, before);
    scan_grain_random_engine().seed(seed);
    ScanGrainKernel(test::queue(), state, texture(width, height, &source), destination, true, "").process();
    return floats_of(destination);
}

TEST(ScanGrain, ScaleRadiusAndOptionsOfTheState) {
    struct Case {
        int width, height;
        float scale;
    };
    const Case cases[] = {{1920, 1080, 2.4f}, {3840, 2160, 4.8f}, {1080, 1920, 4.2666667f}, {960, 1080, 2.4f}};
    State state;
    for (const Case& c : cases) {
        TextureDesc desc = test::texture_desc(c.width, c.height, 1, TextureDesc::rgba16float);
        auto frame = TextureHolder::Make(test::queue(), desc);
        ScanGrainKernel kernel(test::queue(), state, frame, frame, true, "");
        EXPECT_NEAR(kernel.device_scale(), c.scale, 1e-5f) << c.width << " x " << c.height;
    }
    // radius = grain_response(amount) 1.87 max(0, mapped(resolution)
    // relative_level(scale) / f), f the larger canvas-to-frame ratio.
    auto frame = texture(64, 36);
    state.grain_options.amount.value = 0.0f;  // a response of 0.2: still a radius
    ScanGrainKernel kernel(test::queue(), state, frame, frame, true, "");
    EXPECT_NEAR(kernel.blur_radius(), 0.2 * 1.87 * 4.075 / (3100.0 / 36.0), 1e-6);
    state.grain_options.is_colored = false;
    state.grain_options.cluster_size = 3.0f;
    kernel.update(state);
    EXPECT_FLOAT_EQ(kernel.get_options().color, 1.0f);
    EXPECT_FLOAT_EQ(kernel.get_options().cluster_size, 3.0f);
    EXPECT_EQ(kernel.get_options().colored, 1u);
    EXPECT_EQ(kernel.get_name(), "kernel_scan_grain");
}

TEST(ScanGrain, OutputHasTheStatisticsOfItsOverlay) {
    // A mid-grey frame: every texel is the overlay of one noise value on the
    // same colour, so the image's mean and spread are those of the overlay
    // of the ideal noise, sampled at scattered positions.
    const int n = 256;
    State state;
    state.grain_options.amount.value = 100.0f;
    const std::array<float, 4> grey = {0.45f, 0.45f, 0.45f, 1.0f};
    const auto image = scan_grain(state, constant_image(n, n, grey), n, n, 5u);

    const states::Grain& g = state.grain_options;
    const film_reference::GrainWeights w{
        0.5 * film_reference::grain_response_of(g.amount.value, g.amount.min, g.amount.max),
        film_reference::grain_response_of(g.shadows.value, g.shadows.min, g.shadows.max),
        film_reference::grain_response_of(g.midtones.value, g.midtones.min, g.midtones.max),
        film_reference::grain_response_of(g.highlights.value, g.highlights.min, g.highlights.max)};
    std::vector<float> model;
    std::mt19937 positions(13u);
    std::uniform_real_distribution<double> at(0.0, 4096.0);
    for (int i = 0; i < n * n; ++i) {
        const double noise = film_reference::ideal_grain_noise(at(positions), at(positions), 0.0, 21u);
        const auto out = film_reference::grain_overlay({grey[0], grey[1], grey[2], 1.0}, {noise + 0.5, 0, 0}, w);
        model.insert(model.end(), {static_cast<float>(out[0]), 0.0f, 0.0f, 1.0f});
    }
    const auto device = film_reference::channel_stats(image, n, n, 0);
    const auto expected = film_reference::channel_stats(model, n, n, 0);
    EXPECT_NEAR(device.mean, expected.mean, 0.01);
    EXPECT_NEAR(device.variance / expected.variance, 1.0, 0.15);
    EXPECT_GT(device.variance, 1e-4);
    // Alpha is always 1.
    for (size_t i = 3; i < image.size(); i += 4) ASSERT_EQ(image[i], 1.0f);
}

TEST(ScanGrain, SeededRunsAlphaAndSoftening) {
    reference::HostImage source = reference::HostImage::make(64, 36, 8);
    for (size_t i = 3; i < source.rgba.size(); i += 4) source.rgba[i] = 0.3f;
    const auto nan = constant_image(64, 36, {NAN, NAN, NAN, NAN});
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        State state;
        state.grain_options.resolution_type = type;
        const auto a = scan_grain(state, source.rgba, 64, 36, 17u, &nan);
        EXPECT_EQ(a, scan_grain(state, source.rgba, 64, 36, 17u));
        EXPECT_NE(a, scan_grain(state, source.rgba, 64, 36, 18u));
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_TRUE(std::isfinite(a[i]));
            if (i % 4 == 3) {
                ASSERT_EQ(a[i], 1.0f);
            }
        }
    }
    // A radius of 0 still softens: the source is copied in first.
    State sharp;
    sharp.grain_options.resolution_factor.value = 110.0f;
    const auto sharp_image = scan_grain(sharp, source.rgba, 64, 36, 2u, &nan);
    for (float v : sharp_image) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(sharp_image, scan_grain(sharp, source.rgba, 64, 36, 2u));

    // Without a source or a destination nothing happens.
    auto untouched = texture(8, 8, &nan);
    ScanGrainKernel(test::queue(), State{}, nullptr, untouched, true, "").process();
    for (float v : floats_of(untouched)) ASSERT_TRUE(std::isnan(v));
}

}  // namespace
}  // namespace vorlance::processor
