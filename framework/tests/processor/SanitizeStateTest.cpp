// What the film processor makes of a crafted state file's grain part, on the
// backend this test program is linked with: the grain canvas and the noise
// cell stay sizes a frame can use, the softening that follows from them stays
// a few texels wide, and the frame that comes out is a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "GpuTest.h"
#include "TextureSupport.h"
#include "vorlance/processor/Film.h"
#include "vorlance/processor/FilmGrainKernel.h"
#include "vorlance/processor/ScanGrainKernel.h"
#include "vorlance/tools/TestChart.h"

namespace vorlance::processor {
namespace {

using test::floats_of;
using test::texture;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct GrainCase {
    const char* name;
    float width, height, cluster;
};

// Canvases of a few texels or none, and noise cells that divide by zero.
const GrainCase crafted_cases[] = {
    {"a one-texel canvas and no cell", 1, 1, 0},
    {"an empty canvas and a negative cell", 0, 0, -3},
    {"a canvas below a texel and a cell that is not a number", 1e-30f, 1e-30f, nan},
    {"a negative canvas and an endless cell", -5200, -3100, inf},
    {"a thin canvas and a cell below a texel", 4, 3100, 0.01f},
};

State crafted(const GrainCase& c) {
    State state;
    state.grain_options.canvas_size = {c.width, c.height};
    state.grain_options.cluster_size = c.cluster;
    return state;
}

TEST(SanitizedState, TheGrainCanvasAndCellStaySizesAFrameCanUse) {
    auto frame = texture(1920, 1080);
    for (const GrainCase& c : crafted_cases) {
        SCOPED_TRACE(c.name);
        const State clean = sanitized_state(crafted(c));
        const auto& grain = clean.grain_options;
        EXPECT_GE(grain.canvas_size.width, 256.f);
        EXPECT_GE(grain.canvas_size.height, 256.f);
        EXPECT_GE(grain.cluster_size, 0.5f);
        EXPECT_LE(grain.cluster_size, 64.f);
        // A 1 x 1 canvas over a 1080p frame asked for a blur of 1,422 texels
        // at the default sliders; the smallest canvas kept gives under 6.
        for (int type : {0, 1}) {
            State state = clean;
            state.grain_options.resolution_type = type;
            const FilmGrainKernel film_grain(test::queue(), state, frame, frame, true, "");
            EXPECT_GT(film_grain.blur_radius(), 0.f) << type;
            EXPECT_LT(film_grain.blur_radius(), 6.f) << type;
            const ScanGrainKernel scan_grain(test::queue(), state, frame, frame, true, "");
            EXPECT_GT(scan_grain.blur_radius(), 0.f) << type;
            EXPECT_LT(scan_grain.blur_radius(), 16.f) << type;
        }
    }
    // The shipped canvas and cell come back as they are.
    const State defaults;
    const State clean = sanitized_state(defaults);
    EXPECT_EQ(clean.grain_options.canvas_size.width, defaults.grain_options.canvas_size.width);
    EXPECT_EQ(clean.grain_options.canvas_size.height, defaults.grain_options.canvas_size.height);
    EXPECT_EQ(clean.grain_options.cluster_size, defaults.grain_options.cluster_size);
}

TEST(SanitizedState, ACraftedGrainStateRendersAPicture) {
    const int width = 64, height = 36;
    const std::vector<float> image = tools::make_test_chart(width, height).rgba;
    for (const GrainCase& c : crafted_cases) {
        for (int type : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", grain type " << type);
            State state = crafted(c);
            state.grain_options.type = type;
            auto source = texture(width, height, &image);
            auto destination = texture(width, height);
            Film film(test::queue(), state, nullptr, nullptr, nullptr, true, "");
            film.set_source(source);
            film.set_destination(destination);
            film.update(state);
            film.process();
            const std::vector<float> frame = floats_of(destination);
            for (float v : frame) ASSERT_TRUE(std::isfinite(v));
            // Grained, not flattened: the chart's contrast survives.
            float low = 1.f, high = 0.f;
            for (size_t i = 0; i < frame.size(); i += 4) {
                low = std::min(low, frame[i]);
                high = std::max(high, frame[i]);
            }
            EXPECT_GT(high - low, 0.3f);
        }
    }
}

// Where the radius is worked out, a canvas far smaller than the frame is held
// to the widest softening either pass runs, whatever state reaches it.
TEST(GrainSoftening, TheRadiusHasACeiling) {
    auto frame = texture(1920, 1080);
    State state;
    state.grain_options.canvas_size = {1.f, 1.f};
    state.grain_options.scale.value = 48.f;
    state.grain_options.resolution_factor.value = 0.f;
    state.grain_options.amount.value = 100.f;
    const FilmGrainKernel film_grain(test::queue(), state, frame, frame, true, "");
    EXPECT_EQ(film_grain.blur_radius(), max_grain_softening_radius);
    const ScanGrainKernel scan_grain(test::queue(), state, frame, frame, true, "");
    EXPECT_EQ(scan_grain.blur_radius(), max_grain_softening_radius);
    // The controls' extremes with the shipped canvas on an 8K frame (both at
    // a tenth of their size, which keeps their ratio) stay below it.
    auto large = texture(768, 432);
    State shipped = state;
    shipped.grain_options.canvas_size = {520.f, 310.f};
    EXPECT_LT(FilmGrainKernel(test::queue(), shipped, large, large, true, "").blur_radius(),
              max_grain_softening_radius);
    EXPECT_LT(ScanGrainKernel(test::queue(), shipped, large, large, true, "").blur_radius(),
              max_grain_softening_radius);
}

}  // namespace
}  // namespace vorlance::processor
