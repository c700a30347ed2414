// The gate weave pass on the backend this test program is linked with,
// against its host reference: the moved frame, what lies outside it, and the
// state taken on every update.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FilmReference.h"
#include "FilmStageTest.h"
#include "vorlance/processor/GateWeaveKernel.h"

namespace vorlance::processor {
namespace {

using film_test::texture;

struct Weave {
    float scale, x, y, angle;
};

states::GateWeave state_of(const Weave& w) {
    State state;
    state.gate_weave.include = true;
    state.gate_weave.enabled = true;
    state.gate_weave.scale = w.scale;
    state.gate_weave.translate_x = w.x;
    state.gate_weave.translate_y = w.y;
    state.gate_weave.angle = w.angle;
    return state.gate_weave;
}

// The weave against its reference, texel by texel; a texel whose sample lies
// within 1e-4 of the frame's edge may fall on either side and is passed over.
// On CUDA the reference reads with the hardware's 8-bit filter weights.
void expect_weave(const std::vector<float>& out, const reference::HostImage& source, const Weave& w, float tolerance) {
    std::vector<double> margins;
    const auto expected = film_reference::gate_weave(source, w.scale, w.x, w.y, w.angle, test::is_cuda(), &margins);
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i) {
        if (std::fabs(margins[i / 4]) < 1e-4) continue;
        ASSERT_NEAR(out[i], expected[i], tolerance)
            << "scale " << w.scale << " x " << w.x << " y " << w.y << " angle " << w.angle << " texel " << i / 4;
    }
}

TEST(GateWeaveKernel, MatchesItsHostReference) {
    const auto image = film_test::wide_image(37, 23, 71);
    const Weave table[] = {
        {1, 0, 0, 0},       // the source shifted by half a texel
        {1, 0.01f, 0, 0},   // a hundredth of the width to the left
        {1, 0, -0.03f, 0},  // down by 3 % of the height
        {1.08f, 0, 0, 0},   // sampling a wider area: the picture shrinks
        {0.93f, 0.02f, 0.01f, 0.03f},
        {1, 0, 0, -0.05f},
    };
    for (const Weave& w : table) {
        auto destination = texture(37, 23);
        GateWeaveKernel(test::queue(), state_of(w), texture(37, 23, &image.rgba), destination, true, "").process();
        // A bilinear read at normalised coordinates: the pass's and the
        // host's positions differ by rounding only.
        expect_weave(film_test::floats_of(destination), image, w, 2e-5f);
    }
}

TEST(GateWeaveKernel, TexelsOutsideTheFrameAreTransparentBlack) {
    // The destination holds an earlier frame; the weave leaves nothing of it.
    const auto image = film_test::wide_image(20, 10, 73);
    const std::vector<float> earlier(20 * 10 * 4, 7.0f);
    auto destination = texture(20, 10, &earlier);
    GateWeaveKernel(test::queue(), state_of({1.2f, 0.05f, 0, 0.1f}), texture(20, 10, &image.rgba), destination, true,
                    "")
        .process();
    const auto out = film_test::floats_of(destination);
    size_t outside = 0;
    for (size_t t = 0; t < out.size() / 4; ++t) {
        for (int c = 0; c < 4; ++c) ASSERT_NE(out[t * 4 + c], 7.0f) << t;
        if (out[t * 4] == 0 && out[t * 4 + 1] == 0 && out[t * 4 + 2] == 0 && out[t * 4 + 3] == 0) ++outside;
    }
    EXPECT_GT(outside, 0u);
    expect_weave(out, image, {1.2f, 0.05f, 0, 0.1f}, 2e-5f);
}

TEST(GateWeaveKernel, RunsInPlaceAndResamplesASourceOfAnotherSize) {
    const Weave w{1.03f, -0.01f, 0.02f, 0.02f};
    // In place: the pass reads a copy of its own.
    const auto image = film_test::wide_image(24, 16, 79);
    auto frame = texture(24, 16, &image.rgba);
    GateWeaveKernel(test::queue(), state_of(w), frame, frame, true, "").process();
    expect_weave(film_test::floats_of(frame), image, w, 2e-5f);

    // A smaller source is first resampled bilinearly to the destination.
    const auto small = film_test::wide_image(12, 9, 83);
    auto destination = texture(24, 16);
    GateWeaveKernel(test::queue(), state_of(w), texture(12, 9, &small.rgba), destination, true, "").process();
    const reference::HostImage copied{24, 16, film_reference::apply(small, 24, 16, [](const auto& c) { return c; })};
    // The resampled copy may differ by 1e-5 (the pass kernel's bound).
    expect_weave(film_test::floats_of(destination), copied, w, 4e-5f);
}

TEST(GateWeaveKernel, TakesTheStateOfEveryUpdate) {
    // A processor that outlives a frame hands the weave each new state; the
    // weave moves with it.
    const auto image = film_test::wide_image(16, 12, 89);
    auto destination = texture(16, 12);
    GateWeaveKernel kernel(test::queue(), state_of({1, 0, 0, 0}), texture(16, 12, &image.rgba), destination, true, "");
    EXPECT_EQ(kernel.get_name(), "kernel_gate_weave");
    for (const Weave& w : {Weave{1, 0.02f, 0, 0}, Weave{1, 0, 0.04f, 0.01f}}) {
        kernel.update(state_of(w));
        kernel.process();
        expect_weave(film_test::floats_of(destination), image, w, 2e-5f);
    }
}

TEST(GateWeaveKernel, NeedsASourceAndADestination) {
    GateWeaveKernel kernel(test::queue(), State{}.gate_weave, nullptr, nullptr, true, "");
    EXPECT_THROW(kernel.process(), std::runtime_error);
}

}  // namespace
}  // namespace vorlance::processor
