// The chromatic-aberration reduction on the backend this test program is
// linked with: its host model on a small frame with fringes, the settings
// that leave only the Lab round trip, the working size and running in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "GlowTestSupport.h"
#include "vorlance/processor/CAReductionKernel.h"

namespace vorlance::processor {
namespace {

using test::floats_of;
using test::texture;
using test::texture_of;

// Bright discs on a dark ground with a magenta fringe on one side and a red
// one on the other, values within 0 .. 1.
image_reference::HostImage fringed() {
    auto image = test::highlights();
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            float* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
            const float d = std::hypot(float(x) - 0.3f * image.width, float(y) - 0.4f * image.height);
            if (d >= 0.12f * image.height && d < 0.12f * image.height + 2.0f) {
                p[0] = x < 0.3f * image.width ? 0.8f : 0.9f;
                p[1] = 0.2f;
                p[2] = x < 0.3f * image.width ? 0.85f : 0.25f;
            }
        }
    return image;
}

std::vector<float> reduced(const image_reference::HostImage& source, const State& state) {
    auto destination = texture(source.width, source.height);
    auto kernel = std::make_shared<CAReductionKernel>(test::queue(), state.input, nullptr, nullptr, true, "");
    kernel->process(texture_of(source), destination);
    return floats_of(destination);
}

TEST(CAReduction, MatchesItsHostModel) {
    struct Case {
        const char* name;
        float basic_size, amount, details;
    };
    const Case cases[] = {
        {"defaults at full size", 720.0f, 50.0f, 50.0f},
        {"a working copy of 18 lines, strong", 18.0f, 100.0f, 80.0f},
        {"no details", 720.0f, 50.0f, 0.0f},
    };
    const auto source = fringed();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State state = test::glow_state();
        auto& ca = state.input.ca_reduction;
        ca.basic_size = c.basic_size;
        ca.amount.value = c.amount;
        ca.details.value = c.details;
        // Float textures; the edge detector's gradient in half floats and the
        // Lab round trips carry it to at most 2e-4.
        test::expect_image(reduced(source, state), glow_reference::ca_reduction(source, ca), 6e-4);
    }
}

TEST(CAReduction, ZeroAmountLeavesTheLabRoundTrip) {
    // No impact: the fringe mask is 0 everywhere and every texel comes back
    // through Lab unchanged but for rounding, clamped to 0 .. 1.
    auto source = fringed();
    source.rgba[0] = 1.5f;
    source.rgba[1] = -0.25f;
    State state = test::glow_state();
    state.input.ca_reduction.amount.value = 0.0f;
    const auto image = reduced(source, state);
    for (size_t i = 0; i < image.size(); ++i) {
        const float expected = i % 4 == 3 ? source.rgba[i] : std::clamp(source.rgba[i], 0.0f, 1.0f);
        ASSERT_NEAR(image[i], expected, 2e-4) << i;
    }
}

TEST(CAReduction, RemovesFringesAndKeepsLightnessAndAlpha) {
    const auto source = fringed();
    State state = test::glow_state();
    state.input.ca_reduction.amount.value = 100.0f;
    const auto image = reduced(source, state);
    double chroma_before = 0, chroma_after = 0;
    for (size_t i = 0; i < image.size(); i += 4) {
        EXPECT_EQ(image[i + 3], source.rgba[i + 3]);
        const auto before = glow_reference::lab_of({source.rgba[i], source.rgba[i + 1], source.rgba[i + 2], 0});
        const auto after = glow_reference::lab_of({image[i], image[i + 1], image[i + 2], 0});
        // L* stays, but for colours the new chroma takes out of gamut, which
        // the way back clamps.
        const bool inside = std::all_of(&image[i], &image[i + 3], [](float v) { return v > 1e-3f && v < 1 - 1e-3f; });
        if (inside) {
            EXPECT_NEAR(after[0], before[0], 1.0) << i / 4;
        }
        chroma_before += std::hypot(before[1], before[2]);
        chroma_after += std::hypot(after[1], after[2]);
    }
    EXPECT_LT(chroma_after, chroma_before);
}

TEST(CAReduction, RunsInPlaceAndTakesItsWorkingSizeFromTheSource) {
    const auto source = fringed();
    State state = test::glow_state();
    state.input.ca_reduction.basic_size = 18.0f;
    auto frame = texture_of(source);
    auto kernel = std::make_shared<CAReductionKernel>(test::queue(), state.input, nullptr, nullptr, true, "");
    kernel->process(frame, frame);
    EXPECT_EQ(floats_of(frame), reduced(source, state));

    const TextureDesc tall = CAReductionKernel::working_texture_desc(
        TextureHolder::Make(test::queue(), test::texture_desc(256, 2160, 1, TextureDesc::rgba16float)), 720.0f);
    EXPECT_EQ(tall.width, 85u);
    EXPECT_EQ(tall.height, 720u);
    EXPECT_EQ(tall.pixel_format, TextureDesc::rgba16float);
    const TextureDesc none = CAReductionKernel::working_texture_desc(nullptr, 720.0f);
    EXPECT_EQ(none.width, 0u);
    EXPECT_EQ(none.pixel_format, TextureDesc::rgba32float);

    state.input.ca_reduction.amount.value = 0.0f;
    kernel->update(state.input);
    EXPECT_EQ(kernel->get_state().ca_reduction.amount.value, 0.0f);
    auto lonely = std::make_shared<CAReductionKernel>(test::queue(), state.input, nullptr, nullptr, true, "");
    EXPECT_NE(test::error_of([&] { lonely->process(); }).find("no source"), std::string::npos);
}

}  // namespace
}  // namespace vorlance::processor
