// The bloom chain, its emitter and its inverse mask on the backend this test
// program is linked with: the host models on a small frame, the threshold and
// brightness figures, the settings that leave the frame alone, the mask view
// and the gate mask.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "GlowTestSupport.h"
#include "vorlance/processor/FilmBloomEmitterKernel.h"
#include "vorlance/processor/FilmBloomKernel.h"

namespace vorlance::processor {
namespace {

using test::floats_of;
using test::texture;
using test::texture_of;

// Runs one frame through a newly made kernel, so nothing carries over between two calls, and
// returns the destination as floats, four to a texel. Without a gate the setter isn't called at
// all, which leaves the kernel as constructed.
std::vector<float> bloom(const image_reference::HostImage& source, const State& state,
                         const std::shared_ptr<TextureHolder>& gate = nullptr) {
    auto destination = texture(source.width, source.height);
    auto kernel = std::make_shared<FilmBloomKernel>(test::queue(), state.bloom_options, nullptr, nullptr, true, "");
    if (gate) kernel->set_overscan_mask(gate);
    kernel->process(texture_of(source), destination);
    return floats_of(destination);
}

// The emitter alone, without the rest of the bloom chain. Its options are handed over directly, so
// a test can pick figures without going through a state.
std::vector<float> emitted(const image_reference::HostImage& source, const FilmBloomEmitterKernel::Options& options) {
    auto destination = texture(source.width, source.height);
    FilmBloomEmitterKernel(test::queue(), options, nullptr, nullptr, true, "").process(texture_of(source), destination);
    return floats_of(destination);
}

// The model's options are filled by position. All the values passed are plain numbers, so two of
// them swapped here would still compile and only show up as a mismatch with the host model.
glow_reference::EmitterOptions model(const FilmBloomEmitterKernel::Options& o) {
    return {o.upper, o.diffusion_radius, o.brightness, o.inverse_mask_radius, o.falloff};
}

// The threshold level runs against its setting: 1.0 with upper_value at min, 0.5 at max and 0.6 at
// the default.
TEST(FilmBloom, ThresholdAndEmitterSettingsFromTheState) {
    states::Bloom bloom;
    EXPECT_FLOAT_EQ(FilmBloomKernel::threshold_level(bloom.bloom.thresholds), 0.6f);
    bloom.bloom.thresholds.upper_value = bloom.bloom.thresholds.max;
    EXPECT_FLOAT_EQ(FilmBloomKernel::threshold_level(bloom.bloom.thresholds), 0.5f);
    bloom.bloom.thresholds.upper_value = bloom.bloom.thresholds.min;
    EXPECT_FLOAT_EQ(FilmBloomKernel::threshold_level(bloom.bloom.thresholds), 1.0f);

    const auto o = FilmBloomKernel::emitter_options(states::Bloom{});
    EXPECT_FLOAT_EQ(o.upper, 0.6f);
    EXPECT_FLOAT_EQ(o.diffusion_radius, 8.4f);  // 0.7 x 12
    EXPECT_FLOAT_EQ(o.brightness, 0.55f);
    // The mask radius follows the diffusion radius at 32 times its size, here 268.8, so an amount
    // of 0 below brings both radii to exactly 0.
    EXPECT_FLOAT_EQ(o.inverse_mask_radius, 32.0f * 8.4f);
    EXPECT_FLOAT_EQ(o.falloff, 0.3f);
    states::Bloom still;
    still.bloom.diffusion_amount.value = 0.0f;
    const auto s = FilmBloomKernel::emitter_options(still);
    EXPECT_EQ(s.diffusion_radius, 0.0f);
    EXPECT_EQ(s.inverse_mask_radius, 0.0f);
}

TEST(FilmBloomEmitter, MatchesItsHostModel) {
    const auto source = test::highlights();
    // Each list gives upper, diffusion radius, brightness, inverse mask radius and falloff, in
    // that order. The last case has both radii at 0 and so checks the emitter without its blurs.
    const FilmBloomEmitterKernel::Options cases[] = {
        FilmBloomKernel::emitter_options(states::Bloom{}),
        {0.5f, 3.0f, 1.1f, 6.0f, 1.0f},
        {0.9f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    // Floats throughout: a few units in the last place of the blurs' sums.
    for (const auto& o : cases) {
        SCOPED_TRACE(o.upper);
        test::expect_image(emitted(source, o), glow_reference::emitter(source, model(o), false), 3e-6);
    }
}

TEST(FilmBloomEmitter, FalloffAndBrightness) {
    // Without blurs each texel is c k 2^(2.5 b) lum(clamp(1 - c k)), k the
    // threshold factor.
    const auto source = test::highlights();
    // The three runs share the threshold 0.6 and zero radii. The second changes only the
    // brightness and the third only the falloff, so each difference from the first has a single
    // cause.
    const auto plain = emitted(source, {0.6f, 0.0f, 0.0f, 0.0f, 0.0f});
    const auto raised = emitted(source, {0.6f, 0.0f, 1.1f, 0.0f, 0.0f});
    const auto cut = emitted(source, {0.6f, 0.0f, 0.0f, 0.0f, 1.0f});
    size_t below = 0;
    for (size_t i = 0; i < plain.size(); i += 4) {
        const image_reference::rgba c = {source.rgba[i], source.rgba[i + 1], source.rgba[i + 2], source.rgba[i + 3]};
        // The luma is rounded to float before it is compared with the float threshold. Compared in
        // double, a texel right at 0.6 could fall on the other side.
        const bool lit = float(glow_reference::lum(c)) >= 0.6f;
        below += lit ? 0 : 1;
        for (size_t k = 0; k < 3; ++k) {
            // Brightness at its maximum (1.1) raises the light by 2^2.75.
            EXPECT_NEAR(raised[i + k], plain[i + k] * std::exp2(2.75), 1e-5 + 1e-6 * raised[i + k]);
            // Falloff 1 keeps only the light at or above the threshold.
            EXPECT_EQ(cut[i + k], lit ? plain[i + k] : 0.0f);
        }
        EXPECT_EQ(plain[i + 3], source.rgba[i + 3]);
    }
    // Makes sure the frame has enough texels below the threshold; with none, the falloff check
    // above would pass without ever expecting a 0.
    EXPECT_GT(below, 100u);
}

// No mask exists before the first process call. A second frame of the same size and content gets
// the very same mask object back, while a source of 40 x 20 gets another one with the new width.
TEST(FilmBloomEmitter, RemakesItsInverseMaskOnlyForAnotherSource) {
    FilmBloomEmitterKernel emitter(test::queue(), {0.6f, 1.0f, 0.5f, 2.0f, 0.3f}, nullptr, nullptr, true, "");
    EXPECT_EQ(emitter.get_inverse_mask(), nullptr);
    const auto a = test::highlights();
    emitter.process(texture_of(a), texture(64, 36));
    const auto first = emitter.get_inverse_mask();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->get_width(), 64u);
    emitter.process(texture_of(a), texture(64, 36));
    EXPECT_EQ(emitter.get_inverse_mask(), first);
    const auto b = test::highlights(40, 20);
    emitter.process(texture_of(b), texture(40, 20));
    EXPECT_NE(emitter.get_inverse_mask(), first);
    EXPECT_EQ(emitter.get_inverse_mask()->get_width(), 40u);
}

TEST(FilmBloom, MatchesItsHostModel) {
    struct Case {
        const char* name;
        void (*adjust)(states::Bloom&);
    };
    // Each entry adjusts a state made anew in the loop, so no setting leaks into the next case.
    // With 36 lines in the frame, a basic size of 18 makes the glow on a copy of half the height.
    const Case cases[] = {
        {"defaults at full size", [](states::Bloom&) {}},
        {"a working copy of 18 lines", [](states::Bloom& b) { b.basic_size = 18.0f; }},
        {"mask view, no lights mask, half saturation",
         [](states::Bloom& b) {
             b.mask_view.mode = true;
             b.lights_mask_level.value = 0.0f;
             b.saturation.value = 50.0f;
             b.bloom.thresholds.upper_value = 100.0f;
         }},
    };
    // The light is kept in half floats: one unit in 2^-11 of a value near 1
    // (2.4e-4) at the worst.
    const auto source = test::highlights();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State state = test::glow_state();
        c.adjust(state.bloom_options);
        test::expect_image(bloom(source, state), glow_reference::bloom(source, state.bloom_options, nullptr), 1e-3);
    }
}

// Compared exactly, since an impact of 0 must not even cause rounding. In the mask view the same
// setting gives black with the source's alpha: that view shows the added light without the frame
// under it.
TEST(FilmBloom, ZeroImpactGivesTheFrameBack) {
    const auto source = test::highlights();
    State state = test::glow_state();
    state.bloom_options.impact.value = 0.0f;
    EXPECT_EQ(bloom(source, state), source.rgba);
    state.bloom_options.mask_view.mode = true;
    const auto image = bloom(source, state);
    for (size_t i = 0; i < image.size(); ++i) EXPECT_EQ(image[i], i % 4 == 3 ? source.rgba[i] : 0.0f) << i;
}

TEST(FilmBloom, TheLightsMaskKeepsTheGlowOffWhiteAndSaturationZeroIsGrey) {
    const auto source = test::highlights();
    State state = test::glow_state();
    // In the mask view the frame's own colours stay out of the result, so equal channels and zeros
    // can be asked of the glow itself.
    state.bloom_options.mask_view.mode = true;
    state.bloom_options.saturation.value = 0.0f;
    const auto glow = bloom(source, state);
    double total = 0;
    for (size_t i = 0; i < glow.size(); i += 4) {
        total += glow[i];
        EXPECT_EQ(glow[i], glow[i + 1]);
        EXPECT_EQ(glow[i], glow[i + 2]);
        // lights_mask_level 1 on a white texel: lumaMask 0, nothing added.
        if (source.rgba[i] == 1.0f && source.rgba[i + 1] == 1.0f && source.rgba[i + 2] == 1.0f) {
            EXPECT_EQ(glow[i], 0.0f) << i / 4;
        }
    }
    // An entirely black result would satisfy every check in the loop, so some glow must be
    // present. Summing red is enough, as the three channels are equal.
    EXPECT_GT(total, 0.5);
}

TEST(FilmBloom, AddsUnclampedLightAndHonoursTheGateMask) {
    const auto source = test::highlights();
    State state = test::glow_state();
    // With the lights mask off, white texels receive glow too, and at full impact the sum passes 1
    // there unless something clamps it.
    state.bloom_options.lights_mask_level.value = 0.0f;
    state.bloom_options.impact.value = 100.0f;
    const auto image = bloom(source, state);
    bool above_one = false;
    for (size_t i = 0; i < image.size(); ++i) above_one = above_one || (i % 4 != 3 && image[i] > 1.0f);
    EXPECT_TRUE(above_one);

    // The gate is 0 in the upper 18 rows and 1 in the lower 18, so one image shows both the
    // blocked and the open half.
    image_reference::HostImage gate{64, 36, std::vector<float>(64 * 36 * 4, 1.0f)};
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 4; ++c) gate.rgba[(y * 64 + x) * 4 + c] = 0.0f;
    const auto masked = bloom(source, state, texture_of(gate));
    test::expect_image(masked, glow_reference::bloom(source, state.bloom_options, &gate), 1e-3);
    // The first 18 x 64 x 4 = 4608 floats are the blocked rows, and they must equal the source bit
    // for bit, beyond the tolerance used against the model. ASSERT stops at the first difference
    // instead of reporting thousands.
    for (size_t i = 0; i < 18 * 64 * 4; ++i) ASSERT_EQ(masked[i], source.rgba[i]) << i;
}

TEST(FilmBloom, RunsInPlaceWorksAtItsBasicSizeAndReleasesItsTextures) {
    const auto source = test::highlights();
    State state = test::glow_state();
    state.bloom_options.basic_size = 18.0f;
    auto frame = texture_of(source);
    auto kernel = std::make_shared<FilmBloomKernel>(test::queue(), state.bloom_options, nullptr, nullptr, true, "");
    // Source and destination are one texture here. The result must equal that of the run with
    // separate textures exactly, so the kernel may not read texels it has already overwritten.
    kernel->process(frame, frame);
    EXPECT_EQ(floats_of(frame), bloom(source, state));

    // Only the size calculation is checked here, without processing a frame: 2160 lines brought to
    // 1080 halve the width as well, from 3840 to 1920.
    kernel->set_source(TextureHolder::Make(test::queue(), test::texture_desc(3840, 2160, 1, TextureDesc::rgba16float)));
    state.bloom_options.basic_size = 1080.0f;
    kernel->update(state.bloom_options);
    const TextureDesc desc = kernel->working_texture_desc();
    EXPECT_EQ(desc.width, 1920u);
    EXPECT_EQ(desc.height, 1080u);
    EXPECT_EQ(desc.mem_flags, 8);
    // Without a source the working description is empty, and process() without arguments has to
    // fail with a message naming the cause.
    kernel->set_source(nullptr);
    EXPECT_EQ(kernel->working_texture_desc().width, 0u);
    EXPECT_NE(test::error_of([&] { kernel->process(); }).find("no source"), std::string::npos);
}

}  // namespace
}  // namespace vorlance::processor
