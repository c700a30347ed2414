// The halation and bloom mixer on the backend this test program is linked
// with: every row of its table against the two kernels run alone, one run
// against the host model, and the state copy it keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "GlowTestSupport.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/processor/FilmBloomKernel.h"
#include "vorlance/processor/HalationBloomMixer.h"
#include "vorlance/processor/HalationKernel.h"

namespace vorlance::processor {
namespace {

using test::floats_of;
using test::texture;
using test::texture_of;

// Checks the mixer by running it on a small highlight picture and comparing the result with three
// things: the two kernels run alone and combined on the host, a complete host model, and its own
// output under other settings. The helpers build a new mixer or kernel for each call, so nothing
// carries over from one run to the next. Textures are passed to process instead of the
// constructor, and a gate mask has to be set before process. Both glows get a basic size of 18,
// half the picture's 36 lines, so that the scaling down and back up is exercised too.
State small_state() {
    State state = test::glow_state();
    state.halation_options.basic_size = 18.0f;
    state.bloom_options.basic_size = 18.0f;
    return state;
}

std::vector<float> mixed(const image_reference::HostImage& source, const State& state) {
    auto destination = texture(source.width, source.height);
    auto mixer = std::make_shared<HalationBloomMixer>(test::queue(), state, nullptr, nullptr, true, "");
    mixer->process(texture_of(source), destination);
    return floats_of(destination);
}

// One kernel alone into a texture of the working format, as the mixer keeps it.
template <class K, class S>
std::vector<float> alone(const image_reference::HostImage& source, const S& state) {
    // The glows must be rounded exactly as the mixer's own copies are. In full floats they could
    // differ from those by a half-float step, far more than the 1e-6 the table test allows.
    TextureDesc desc = test::texture_desc(source.width, source.height, 1, working_pixel_format.load());
    auto destination = TextureHolder::Make(test::queue(), desc);
    std::make_shared<K>(test::queue(), state, nullptr, nullptr, true, "")->process(texture_of(source), destination);
    return floats_of(destination);
}

TEST(HalationBloomMixer, CombinesTheTwoGlowsByItsTable) {
    const auto source = test::highlights();
    State composite = small_state();
    // The mixer runs halation as a composite and bloom as a mask view whatever the user chose, so
    // the single runs use the same pair of modes. The row's own mask flags enter only in
    // mix_glows, which is why one run of each kernel serves all 16 rows.
    composite.halation_options.mask_view.mode = false;
    composite.bloom_options.mask_view.mode = true;
    const auto hl = alone<HalationKernel>(source, composite.halation_options);
    const auto bl = alone<FilmBloomKernel>(source, composite.bloom_options);
    for (int row = 0; row < 16; ++row) {
        // Each bit of the row is one switch. Row 5 is binary 0101: halation on, bloom off, bloom
        // mask on, halation mask off, and the trace then ends in "10" because it prints the bloom
        // mask first.
        const bool halation_on = row & 1, bloom_on = row & 2, bloom_mask = row & 4, halation_mask = row & 8;
        SCOPED_TRACE(testing::Message() << "halation " << halation_on << ", bloom " << bloom_on << ", masks "
                                        << bloom_mask << halation_mask);
        State state = small_state();
        state.halation_options.enabled = halation_on;
        state.bloom_options.enabled = bloom_on;
        state.bloom_options.mask_view.mode = bloom_mask;
        state.halation_options.mask_view.mode = halation_mask;
        const auto image = mixed(source, state);
        std::vector<double> expected(image.size());
        for (size_t i = 0; i < image.size(); i += 4) {
            const image_reference::rgba in = {source.rgba[i], source.rgba[i + 1], source.rgba[i + 2],
                                              source.rgba[i + 3]};
            const image_reference::rgba h = {hl[i], hl[i + 1], hl[i + 2], hl[i + 3]};
            const image_reference::rgba b = {bl[i], bl[i + 1], bl[i + 2], bl[i + 3]};
            const auto m = glow_reference::mix_glows(in, h, b, halation_on, bloom_on, bloom_mask, halation_mask);
            std::copy(m.begin(), m.end(), expected.begin() + long(i));
        }
        // The tolerance can be this tight because both sides start from equally rounded glows,
        // leaving only the arithmetic of the mix to differ.
        test::expect_image(image, expected, 1e-6);
    }
}

// In the table test an error inside a kernel would appear on both sides and cancel out. Here the
// glows come from the host model as well, so it would show.
TEST(HalationBloomMixer, MatchesItsHostModel) {
    const auto source = test::highlights();
    const State state = small_state();
    // Both glows are kept in half floats (one unit in 2^-11, 2.4e-4 near 1).
    test::expect_image(mixed(source, state), glow_reference::halation_bloom(source, state), 1e-3);
}

TEST(HalationBloomMixer, WithBothOffTheFrameIsCopied) {
    const auto source = test::highlights();
    State state = small_state();
    state.halation_options.enabled = false;
    state.bloom_options.enabled = false;
    // Left on to show that a mask view has no say once both glows are off. The comparison is
    // exact, so the frame may not take a detour through the half-float format.
    state.bloom_options.mask_view.mode = true;
    EXPECT_EQ(mixed(source, state), source.rgba);
    // In place as well.
    auto frame = texture_of(source);
    // This run has both glows on and reads and writes one texture. It equals the run with separate
    // textures only if no pass reads the frame after it has been overwritten.
    std::make_shared<HalationBloomMixer>(test::queue(), small_state(), nullptr, nullptr, true, "")
        ->process(frame, frame);
    EXPECT_EQ(floats_of(frame), mixed(source, small_state()));
}

TEST(HalationBloomMixer, HandsTheGateMaskToBothGlows) {
    // Opaque on the lower half only: above it neither glow is added, and the
    // halation composite gives the frame back as its working format holds it
    // (half floats: within 2^-12 relative).
    const auto source = test::highlights();
    image_reference::HostImage gate{64, 36, std::vector<float>(64 * 36 * 4, 1.0f)};
    std::fill(gate.rgba.begin(), gate.rgba.begin() + 18 * 64 * 4, 0.0f);
    auto destination = texture(64, 36);
    auto mixer = std::make_shared<HalationBloomMixer>(test::queue(), small_state(), nullptr, nullptr, true, "");
    mixer->set_overscan_mask(texture_of(gate));
    mixer->process(texture_of(source), destination);
    const auto image = floats_of(destination);
    const auto open = mixed(source, small_state());
    bool glows_below = false;
    for (size_t i = 0; i < image.size(); ++i) {
        if (i < 18 * 64 * 4) {
            // 2^-12 is about 2.44e-4, just inside the 2.5e-4. The bound is absolute up to a value
            // of 1 and relative above it, so a value of 4 may be off by 1e-3.
            ASSERT_NEAR(image[i], source.rgba[i], 2.5e-4 * std::max(1.0f, std::fabs(source.rgba[i]))) << i;
        } else {
            // Exact equality needs the gate to act on the finished glow. If it darkened the frame
            // before the blur, light spreading down from the closed half would be lost here.
            ASSERT_EQ(image[i], open[i]) << i;
            // Keeps the test from passing when there is no glow at all; the margin of 1e-3 lies
            // above the rounding of values near 1.
            glows_below = glows_below || image[i] > source.rgba[i] + 1e-3f;
        }
    }
    EXPECT_TRUE(glows_below);
}

TEST(HalationBloomMixer, KeepsTheUsersMaskViewsApartFromItsCopy) {
    State state = small_state();
    // The user's modes start as the opposite of what the mixer forces into its copy, so a state
    // taken over unchanged would fail the checks on get_state.
    state.bloom_options.mask_view.mode = false;
    state.halation_options.mask_view.mode = true;
    HalationBloomMixer mixer(test::queue(), state, nullptr, nullptr, true, "");
    EXPECT_FALSE(mixer.get_bloom_mask_mode());
    EXPECT_TRUE(mixer.get_halation_mask_mode());
    EXPECT_TRUE(mixer.get_state().bloom_options.mask_view.mode);
    EXPECT_FALSE(mixer.get_state().halation_options.mask_view.mode);
    state.bloom_options.mask_view.mode = true;
    state.halation_options.mask_view.mode = false;
    // An update has to do both steps again: remember the user's new modes and force the copy's.
    // Now the two agree, so it is the getters that prove the new modes arrived.
    mixer.update(state);
    EXPECT_TRUE(mixer.get_bloom_mask_mode());
    EXPECT_FALSE(mixer.get_halation_mask_mode());
    EXPECT_TRUE(mixer.get_state().bloom_options.mask_view.mode);
    EXPECT_FALSE(mixer.get_state().halation_options.mask_view.mode);
}

}  // namespace
}  // namespace vorlance::processor
