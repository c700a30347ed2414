// The halation chain on the backend this test program is linked with: its
// host model on a small frame, the settings that leave the frame alone, the
// gate mask, the working size and running in place.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GlowTestSupport.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/processor/HalationKernel.h"

namespace vorlance::processor {
namespace {

using test::floats_of;
using test::texture;
using test::texture_of;

// Runs the halation kernel on a small highlight picture and compares the output with a host model,
// with the untouched frame or with a second run under other settings. The helper builds a new
// kernel for each call, sets the gate mask before process when there is one, and reads the result
// back as floats. Where the frame must come through untouched the comparison is exact; where glow
// is compared with the model it allows 1e-3. The remaining tests check how the working size is
// derived, running in place, the errors for missing textures and the state copy the kernel keeps.
std::vector<float> halation(const image_reference::HostImage& source, const State& state,
                            const std::shared_ptr<TextureHolder>& gate = nullptr) {
    auto destination = texture(source.width, source.height);
    auto kernel = std::make_shared<HalationKernel>(test::queue(), state.halation_options, nullptr, nullptr, true, "");
    if (gate) kernel->set_overscan_mask(gate);
    kernel->process(texture_of(source), destination);
    return floats_of(destination);
}

// The adjustment is a plain function pointer, so a case can only use a lambda without captures and
// has to set everything through its argument.
struct ModelCase {
    const char* name;
    void (*adjust)(states::Halation&);
};

TEST(Halation, MatchesItsHostModel) {
    // The working copy in half floats: a value that rounds the other way moves
    // by one unit in 2^-11, which the exposure-domain blurs (steepening it by
    // up to 2^(9.5 v) and flattening it back) and the layer's powers carry to
    // the output; the worst seen is 3e-4.
    const ModelCase cases[] = {
        {"defaults on a working copy of 18 lines", [](states::Halation& h) { h.basic_size = 18.0f; }},
        {"full size: the radii shrink to 36 / 1080", [](states::Halation&) {}},
        {"smoothness, blue compensation, wide spread",
         [](states::Halation& h) {
             // Equal to the picture's 36 lines, so the working copy keeps full size and the strong
             // settings are tested without any scaling.
             h.basic_size = 36.0f;
             h.smoothness.value = 60.0f;
             h.blue_compensation.value = 100.0f;
             h.global_diffusion.value = 80.0f;
             h.power.value = 70.0f;
             h.exposure.high.value = 5.0f;
         }},
        {"mask view",
         [](states::Halation& h) {
             // 24 of 36 lines is a factor of 2/3, and 64 * 2/3 = 42.67 is not a whole width,
             // unlike the 32 that 18 lines give.
             h.basic_size = 24.0f;
             h.mask_view.mode = true;
         }},
    };
    const auto source = test::highlights();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so the adjustments of one do not leak into the next.
        State state = test::glow_state();
        c.adjust(state.halation_options);
        test::expect_image(halation(source, state), glow_reference::halation(source, state.halation_options, nullptr),
                           1e-3);
    }
}

TEST(Halation, ZeroOpacityGivesTheFrameBack) {
    const auto source = test::highlights();
    State state = test::glow_state();
    state.halation_options.basic_size = 18.0f;
    state.halation_options.opacity.value = 0.0f;
    // Compared exactly, with no allowance for the rounding of the half-float working copy: at zero
    // opacity the source's own values have to reach the output.
    EXPECT_EQ(halation(source, state), source.rgba);
    // The mask view of no glow: black with the frame's alpha.
    state.halation_options.mask_view.mode = true;
    const auto image = halation(source, state);
    // Every fourth float is an alpha: index 7, the alpha of the second pixel, must equal the
    // source's, while indices 4 to 6 must be 0.
    for (size_t i = 0; i < image.size(); ++i) EXPECT_EQ(image[i], i % 4 == 3 ? source.rgba[i] : 0.0f) << i;
}

TEST(Halation, GlowsRedAroundHighlightsAndKeepsAlpha) {
    const auto source = test::highlights();
    State state = test::glow_state();
    state.halation_options.basic_size = 18.0f;
    // The mask view leaves the frame out, so the sums below measure the glow alone and not the
    // colours of the picture.
    state.halation_options.mask_view.mode = true;
    const auto glow = halation(source, state);
    double red = 0, green = 0, blue = 0;
    for (size_t i = 0; i < glow.size(); i += 4) {
        red += glow[i];
        green += glow[i + 1];
        blue += glow[i + 2];
        EXPECT_EQ(glow[i + 3], source.rgba[i + 3]);
    }
    // Summed over 64 * 36 = 2304 pixels, so this asks for a glow that is really there before the
    // order of the channels means anything.
    EXPECT_GT(red, 1.0);
    EXPECT_GT(red, green);
    EXPECT_GT(green, blue);
}

TEST(Halation, TheGateMaskMasksTheGlowOnly) {
    const auto source = test::highlights();
    State state = test::glow_state();
    state.halation_options.basic_size = 18.0f;
    // Opaque on the right half only.
    image_reference::HostImage gate{64, 36, std::vector<float>(64 * 36 * 4, 0.0f)};
    for (int y = 0; y < 36; ++y)
        for (int x = 32; x < 64; ++x)
            for (int c = 0; c < 4; ++c) gate.rgba[(y * 64 + x) * 4 + c] = 1.0f;
    const auto masked = halation(source, state, texture_of(gate));
    // The model gets the same gate, so the open half and the edge at x = 32 are checked as well;
    // the loop below adds the stricter demand on the closed half.
    test::expect_image(masked, glow_reference::halation(source, state.halation_options, &gate), 1e-3);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 4; ++c) {
                const size_t i = (y * 64 + x) * 4 + c;
                // Where the gate is 0 nothing may be added, and the frame itself must not be
                // darkened or rounded, so no tolerance is given. ASSERT stops at the first wrong
                // pixel instead of reporting thousands.
                ASSERT_EQ(masked[i], source.rgba[i]) << x << ", " << y;
            }
    // A 1 x 1 gate mask stands for none.
    const std::vector<float> one = {0.0f, 0.0f, 0.0f, 0.0f};
    // The single texel is 0 on purpose: if it were used as a gate it would remove the whole glow,
    // and the two runs would differ.
    EXPECT_EQ(halation(source, state, texture(1, 1, &one)), halation(source, state));
}

TEST(Halation, WorksOnACopyOfAtMostItsBasicSize) {
    // The sources are made as rgba16float and the limit is fixed at 1080 lines, so only the
    // source's size varies between the three calls.
    const auto desc = [](size_t width, size_t height) {
        return HalationKernel::working_texture_desc(
            TextureHolder::Make(test::queue(), test::texture_desc(width, height, 1, TextureDesc::rgba16float)),
            1080.0f);
    };
    // 2160 lines are cut to 1080, a factor of 0.5, and the width follows: 3840 * 0.5 = 1920. A
    // source at the limit or below it keeps its size and is not enlarged.
    const TextureDesc uhd = desc(3840, 2160);
    EXPECT_EQ(uhd.width, 1920u);
    EXPECT_EQ(uhd.height, 1080u);
    EXPECT_EQ(uhd.mem_flags, 8);
    EXPECT_EQ(uhd.pixel_format, working_pixel_format.load());
    const TextureDesc hd = desc(1920, 1080);
    EXPECT_EQ(hd.width, 1920u);
    EXPECT_EQ(hd.height, 1080u);
    const TextureDesc small = desc(64, 36);
    EXPECT_EQ(small.width, 64u);
    EXPECT_EQ(small.height, 36u);
    // A missing source gives an empty description instead of an error, so callers can ask before a
    // texture is set.
    const TextureDesc none = HalationKernel::working_texture_desc(nullptr, 1080.0f);
    EXPECT_EQ(none.width, 0u);
    EXPECT_EQ(none.height, 0u);
    EXPECT_EQ(none.mem_flags, 1);
    // A basic size that leaves nothing still gives one texel to work on.
    const TextureDesc zero = HalationKernel::working_texture_desc(texture(64, 36), 0.0f);
    EXPECT_EQ(zero.width, 1u);
    EXPECT_EQ(zero.height, 1u);
}

TEST(Halation, RunsInPlaceAndRefusesMissingTextures) {
    const auto source = test::highlights();
    State state = test::glow_state();
    state.halation_options.basic_size = 18.0f;
    auto frame = texture_of(source);
    auto kernel = std::make_shared<HalationKernel>(test::queue(), state.halation_options, nullptr, nullptr, true, "");
    // The frame is source and destination at once. To match the run with two textures, the kernel
    // must be done reading the frame before it writes the result.
    kernel->process(frame, frame);
    EXPECT_EQ(floats_of(frame), halation(source, state));
    // The textures given to process stay with the kernel afterwards.
    EXPECT_EQ(kernel->get_destination(), frame);

    auto lonely = std::make_shared<HalationKernel>(test::queue(), state.halation_options, nullptr, nullptr, true, "");
    // Both textures are missing here and the message names the source, so that one is checked
    // first. Only with a source set does the missing destination come up.
    EXPECT_NE(test::error_of([&] { lonely->process(); }).find("no source"), std::string::npos);
    lonely->set_source(frame);
    EXPECT_NE(test::error_of([&] { lonely->process(); }).find("no destination"), std::string::npos);
}

TEST(Halation, UpdateReplacesTheStateCopy) {
    State state = test::glow_state();
    auto kernel = std::make_shared<HalationKernel>(test::queue(), state.halation_options, nullptr, nullptr, true, "");
    state.halation_options.opacity.value = 0.0f;
    // The opacity was changed in the test's state after construction, and the kernel must not see
    // it before update. This also relies on the default opacity not being 0.
    EXPECT_NE(kernel->get_state().opacity.value, 0.0f);
    kernel->update(state.halation_options);
    EXPECT_EQ(kernel->get_state().opacity.value, 0.0f);
    // The gate mask and the kernel's mask are apart.
    auto gate = texture(4, 4);
    kernel->set_overscan_mask(gate);
    EXPECT_EQ(kernel->get_overscan_mask(), gate);
    // The qualified calls pick the get_mask of each base class explicitly. Both stay null, so a
    // gate set through set_overscan_mask does not turn up as the kernel's ordinary mask.
    EXPECT_EQ(kernel->OverscanMask::get_mask(), nullptr);
    EXPECT_EQ(kernel->Kernel::get_mask(), nullptr);
}

}  // namespace
}  // namespace vorlance::processor
