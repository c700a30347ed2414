// The six patch overlay kernels and the texture warp on the backend this test
// program is linked with, against their host models (DamageReference.h) and
// the properties the stamping relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "DamageReference.h"
#include "GpuTest.h"
#include "HostReference.h"
#include "TextureSupport.h"
#include "vorlance/damage/PatchParams.h"
#include "vorlance/damage/PatchWarp.h"
#include "vorlance/framework/shaders/shared/PatchParams"
#include "vorlance/gpu/MemoryHolder.h"

namespace vorlance {
namespace {

using damage_reference::Patch;
using reference::HostImage;
using test::floats_of;
using test::texture;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A 16 x 16 speck: a bright tinted disc fading to black at its rim, black
// corners, alpha between 0.5 and 1. No texel is symmetric to another, so
// mirrors and turns show.
HostImage speck(uint32_t seed = 3) {
    HostImage image = HostImage::make(16, 16, seed);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            float* p = &image.rgba[(y * 16 + x) * 4];
            // The disc's centre (6.5, 8) lies off the image's centre and its radius is 7. Texel
            // (0, 0) is about 10.3 away, so its level would be negative and is held at 0.
            const float r = std::hypot(x - 6.5f, y - 8.0f);
            const float level = std::max(0.0f, 1.0f - r / 7.0f);
            p[0] = level * (0.6f + 0.4f * p[0]);
            p[1] = level * (0.5f + 0.5f * p[1]);
            p[2] = level * (0.7f + 0.3f * p[2]);
            p[3] = 0.5f + 0.5f * p[3];
        }
    return image;
}

// The search square test counts texels by hand and relies on the default size of 64 x 48.
HostImage frame(int width = 64, int height = 48) {
    HostImage image = HostImage::make(width, height, 11);
    for (float& v : image.rgba) v = v * 0.9f;
    return image;
}

// The common starting record: tests change a few fields of a copy, so a difference can be traced
// to them. Angle, warp, flips and modes keep the record's own defaults.
patch_params_t centred() {
    patch_params_t r;
    r.position = {0.5f, 0.5f};
    r.scale = {1.0f, 1.0f};
    r.viewport_scale = 1.0f;
    r.opacity = 1.0f;
    r.chromaticity = 1.0f;
    return r;
}

std::shared_ptr<TextureHolder> upload(const HostImage& image) {
    return texture(image.width, image.height, &image.rgba);
}

// One launch of the kernel for patches.size() patches over `input`.
std::vector<float> launch(const std::vector<float>& input, int width, int height, const std::vector<Patch>& patches,
                          const HostImage* mask = nullptr) {
    // The patch count selects the kernel by name, with a single digit after the 0. The tests pass
    // one to six patches.
    const int n = static_cast<int>(patches.size());
    auto destination = texture(width, height);
    Kernel kernel(test::queue(), "kernel_vorlance_patch0" + std::to_string(n) + "_overlay",
                  texture(width, height, &input), destination, true, "");
    // These vectors own the textures and buffers, and the handler below reads them by reference,
    // so they must outlive process().
    std::vector<std::shared_ptr<TextureHolder>> images;
    std::vector<std::shared_ptr<MemoryHolder>> buffers;
    for (const auto& patch : patches) {
        images.push_back(upload(patch.image));
        // Packed in the layout of the linked backend, because the device reads the record as raw
        // bytes.
        const auto bytes = patch_params_bytes(patch.params);
        buffers.push_back(MemoryHolder::Make(test::queue(), bytes.data(), bytes.size()));
    }
    // The mask slot is bound in every launch. Without a mask it gets a single texel, which the
    // kernel ignores, as the last test checks.
    const HostImage one = HostImage::make(1, 1, 5);
    auto mask_texture = upload(mask ? *mask : one);
    kernel.setup_handler = [&](CommandEncoder& encoder) {
        for (int k = 0; k < n; ++k) {
            // Images and records alternate, hence the step of 2 per patch. The mask follows the
            // pairs at 2n + 2, which is slot 4 for one patch and 14 for six.
            encoder.set(images[k], VRLN_Patch_first_image + 2 * k);
            encoder.set(buffers[k], VRLN_Patch_first_params + 2 * k);
        }
        encoder.set(mask_texture, 2 * n + 2);
        return CommandEncoder::Size{};
    };
    kernel.process();
    return floats_of(destination);
}

std::vector<float> launch(const HostImage& input, const std::vector<Patch>& patches, const HostImage* mask = nullptr) {
    return launch(input.rgba, input.width, input.height, patches, mask);
}

// Counts the differences and reports once, with the first one's place, since a 64 x 48 frame holds
// 12288 floats that could each fail.
void expect_near(const std::vector<float>& a, const std::vector<float>& b, float tolerance) {
    ASSERT_EQ(a.size(), b.size());
    size_t bad = 0;
    size_t first = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // NaN matches only NaN: if just b is NaN, the comparison is false and counts as a
        // difference. Equal infinities differ too, because their difference is NaN.
        const bool same = std::isnan(a[i]) ? std::isnan(b[i]) : std::fabs(a[i] - b[i]) <= tolerance;
        if (!same && bad++ == 0) first = i;
    }
    EXPECT_EQ(bad, 0u) << "first at float " << first << " (texel " << first / 4 << "): " << a[first] << " against "
                       << b[first];
}

// Each field checked gets a value that shows when it is read from a wrong offset. The nine warp
// floats start at 24 and end at 60, where the opacity follows. Five flags from 68 take 5 bytes
// plus 3 of padding in CUDA, 76 in all, and five words in OpenCL, 88 in all.
TEST(PatchParamsRecord, BytesFollowTheDialectsLayout) {
    patch_params_t r = centred();
    r.angle = 0.25f;
    r.warp[6] = 0.5f;
    r.opacity = 0.75f;
    r.flip_horizontal = true;
    r.inverse = true;
    const auto cuda = patch_params_bytes(r, DeviceDialect::cuda);
    const auto opencl = patch_params_bytes(r, DeviceDialect::opencl);
    ASSERT_EQ(cuda.size(), 76u);
    ASSERT_EQ(opencl.size(), 88u);
    const auto float_at = [](const std::vector<uint8_t>& bytes, size_t offset) {
        // Copied with memcpy because a byte buffer may not be read through a float pointer.
        float v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    };
    for (const auto* bytes : {&cuda, &opencl}) {
        EXPECT_EQ(float_at(*bytes, 0), 0.5f);
        EXPECT_EQ(float_at(*bytes, 20), 0.25f);
        EXPECT_EQ(float_at(*bytes, 24 + 6 * 4), 0.5f);
        EXPECT_EQ(float_at(*bytes, 60), 0.75f);
    }
    // Flips, inverse, overlay, mask mode: single bytes from 68 in CUDA, words
    // from 68 in OpenCL; the CUDA padding is zero.
    EXPECT_EQ(std::vector<uint8_t>(cuda.begin() + 68, cuda.end()), (std::vector<uint8_t>{0, 1, 1, 0, 0, 0, 0, 0}));
    // The first word is the vertical flip and stays 0, although the horizontal one is set:
    // vertical comes first in both layouts.
    EXPECT_EQ(std::vector<uint8_t>(opencl.begin() + 68, opencl.begin() + 80),
              (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    // Without a dialect argument the record is packed for the backend that is linked.
    EXPECT_EQ(patch_params_bytes(r), device_dialect() == DeviceDialect::cuda ? cuda : opencl);
}

TEST(PatchOverlay, MatchesItsHostModel) {
    const HostImage input = frame();
    HostImage mask = HostImage::make(20, 10, 9);
    std::array<float, 9> warp{};
    // One warp serves the warped case; the others keep the default matrix of the record.
    make_warp_matrix({0.1f, 0.05f, 0.0f, 0.1f, 0.08f, 0.0f, 0.02f, 0.1f}, warp, true);

    struct Case {
        const char* name;
        patch_params_t params;
        bool masked = false;
    };
    std::vector<Case> cases;
    cases.push_back({"centred, upright", centred()});
    // The record is started afresh for each case, so no setting leaks into the next one.
    auto r = centred();
    r.scale = {0.5f, 2.0f};
    r.viewport_scale = 0.5f;
    r.position = {0.3f, 0.6f};
    cases.push_back({"scaled", r});
    r = centred();
    r.angle = 0.7f;
    r.position = {0.4f, 0.45f};
    cases.push_back({"turned", r});
    r = centred();
    r.warp = warp;
    cases.push_back({"warped", r});
    r = centred();
    r.flip_horizontal = true;
    r.flip_vertical = true;
    r.opacity = 0.6f;
    r.chromaticity = 0.3f;
    cases.push_back({"flipped, faint, little tint", r});
    r = centred();
    r.inverse = true;
    cases.push_back({"inverse", r});
    r = centred();
    // Overlay mode is tried together with inverse, so the model also has to agree on how the two
    // combine.
    r.overlay = true;
    r.inverse = true;
    r.opacity = 0.8f;
    cases.push_back({"overlay mode", r});
    cases.push_back({"masked", centred(), true});
    r = centred();
    r.position = {0.02f, 0.97f};
    r.angle = -1.2f;
    r.scale = {2.0f, 1.0f};
    cases.push_back({"at the corner", r});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Patch> patches = {{speck(), c.params}};
        // The mask is 20 x 10 against a frame of 64 x 48, so the masked case also covers reading a
        // mask of another size.
        const HostImage* m = c.masked ? &mask : nullptr;
        expect_near(launch(input, patches, m), damage_reference::stamp(input, patches, m), 2e-5f);
    }
}

// Patches build on each other, so a single launch has to apply them in list order, each on the
// result of the one before. The neighbours overlap and two of the six are inverse, which makes a
// wrong order show.
TEST(PatchOverlay, OneLaunchOfNPatchesEqualsNLaunchesOfOne) {
    const HostImage input = frame();
    std::vector<Patch> patches;
    for (int k = 0; k < 6; ++k) {
        patch_params_t r = centred();
        r.position = {0.2f + 0.12f * k, 0.3f + 0.08f * k};
        r.angle = 0.3f * k;
        // True for k = 1 and 4, while the flip alternates, so the six patches do not share one
        // mode.
        r.inverse = k % 3 == 1;
        r.flip_horizontal = k % 2 == 0;
        r.opacity = 0.5f + 0.1f * k;
        patches.push_back({speck(10 + k), r});
    }
    // Running n from 1 to 6 launches each of the six kernels once with its full set of patches.
    for (size_t n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        const std::vector<Patch> these(patches.begin(), patches.begin() + n);
        // The output of each launch is the input of the next, as a chain of single stamps.
        std::vector<float> one_by_one = input.rgba;
        for (const auto& patch : these) one_by_one = launch(one_by_one, input.width, input.height, {patch});
        expect_near(launch(input, these), one_by_one, 1e-6f);
    }
}

// The image mirrored left to right, top to bottom, or both.
HostImage mirrored(const HostImage& image, bool horizontal, bool vertical) {
    HostImage out = image;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Reads from the untouched input and not from the copy, which would already hold
            // swapped texels after the middle.
            const auto t = image.texel(horizontal ? image.width - 1 - x : x, vertical ? image.height - 1 - y : y);
            std::copy(t.begin(), t.end(), &out.rgba[(y * image.width + x) * 4]);
        }
    return out;
}

TEST(PatchOverlay, FlipsMirrorTheStampedImage) {
    const HostImage input = frame();
    for (const auto& [horizontal, vertical] : {std::pair{true, false}, {false, true}, {true, true}}) {
        SCOPED_TRACE(std::string(horizontal ? "horizontal " : "") + (vertical ? "vertical" : ""));
        patch_params_t flipped = centred();
        flipped.flip_horizontal = horizontal;
        flipped.flip_vertical = vertical;
        const auto stamped = launch(input, {{speck(), flipped}});
        // No tolerance is allowed: a flip may only change which texel is read, not the arithmetic
        // that follows.
        expect_near(stamped, launch(input, {{mirrored(speck(), horizontal, vertical), centred()}}), 0.0f);
        // Makes sure that the flip shows at all; with a symmetric image the check above would pass
        // even if flips were ignored.
        EXPECT_NE(stamped, launch(input, {{speck(), centred()}}));
    }
}

TEST(PatchOverlay, WhiteTexelsLightenOrDarkenFully) {
    // A frame of one colour under a white image: the centre texel of the patch
    // becomes white, or, inverse, clamp(colour - sample) with red and green
    // scaled by sqrt(0.99) (alpha 1 - 1 = 0).
    HostImage input{64, 48, std::vector<float>(64 * 48 * 4)};
    for (size_t i = 0; i < input.rgba.size(); i += 4) {
        input.rgba[i] = 0.3f;
        input.rgba[i + 1] = 0.4f;
        input.rgba[i + 2] = 0.5f;
        input.rgba[i + 3] = 1.0f;
    }
    HostImage white{16, 16, std::vector<float>(16 * 16 * 4, 1.0f)};
    // The first float of texel (32, 24), the middle of the 64 x 48 frame where position (0.5, 0.5)
    // puts the patch.
    const size_t centre = (24 * 64 + 32) * 4;
    const auto lighter = launch(input, {{white, centred()}});
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(lighter[centre + c], 1.0f, 1e-6f) << c;

    patch_params_t inverse = centred();
    inverse.inverse = true;
    const auto darker = launch(input, {{white, inverse}});
    // About 0.995, more than any colour of the frame, so the expected red and green below are both
    // held at 0.
    const float k = std::sqrt(0.99f);
    EXPECT_NEAR(darker[centre + 0], std::max(0.0f, 0.3f - k), 1e-6f);
    EXPECT_NEAR(darker[centre + 1], std::max(0.0f, 0.4f - k), 1e-6f);
    EXPECT_NEAR(darker[centre + 2], 0.0f, 1e-6f);
    EXPECT_NEAR(darker[centre + 3], 0.0f, 1e-6f);
    // Far from the patch nothing changes.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(darker[c], input.rgba[c]);
}

// Each record makes the patch vanish or its coordinates unusable. The frame must come back bit for
// bit the same, so one NaN or a slight rounding in the output fails the case.
TEST(PatchOverlay, RecordsThatTouchNothingLeaveTheFrameExactly) {
    const HostImage input = frame();
    std::vector<std::pair<const char*, patch_params_t>> cases;
    auto r = centred();
    r.opacity = 0.0f;
    cases.push_back({"opacity 0", r});
    r = centred();
    r.warp = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    cases.push_back({"warp divisor 0", r});
    r = centred();
    r.warp[8] = nan;
    cases.push_back({"warp divisor NaN", r});
    r = centred();
    r.warp[0] = std::numeric_limits<float>::infinity();
    cases.push_back({"warp to infinity", r});
    r = centred();
    r.scale = {0.0f, 0.0f};
    cases.push_back({"size factor 0", r});
    r = centred();
    r.scale = {-1.0f, 0.0f};
    cases.push_back({"negative size factor", r});
    r = centred();
    r.position = {nan, 0.5f};
    cases.push_back({"position NaN", r});
    r = centred();
    r.viewport_scale = std::numeric_limits<float>::infinity();
    cases.push_back({"search square of infinite size", r});
    r = centred();
    // Far beyond the range of int, so the position cannot simply be converted to a texel index.
    r.position = {1e30f, -1e30f};
    cases.push_back({"position far outside", r});
    for (const auto& [name, params] : cases) {
        SCOPED_TRACE(name);
        const auto out = launch(input, {{speck(), params}});
        expect_near(out, input.rgba, 0.0f);
    }
}

TEST(PatchOverlay, TexelsOutsideTheSearchSquareAreNeverTouched) {
    // viewport_scale 0.25 around (0.5, 0.5) of a 64 x 48 frame: centre
    // (32 - 2, 24 - 2), reach 8, so only x 22 .. 38 and y 14 .. 30 may change.
    const HostImage input = frame();
    patch_params_t r = centred();
    r.viewport_scale = 0.25f;
    HostImage white{16, 16, std::vector<float>(16 * 16 * 4, 1.0f)};
    const auto out = launch(input, {{white, r}});
    // Guards against a kernel that draws nothing, which would pass the outside check for every
    // texel.
    bool changed_inside = false;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 22 && x <= 38 && y >= 14 && y <= 30;
            for (int c = 0; c < 4; ++c) {
                const size_t i = (y * 64 + x) * 4 + c;
                if (!inside) {
                    ASSERT_EQ(out[i], input.rgba[i]) << x << ", " << y;
                }
                changed_inside |= inside && out[i] != input.rgba[i];
            }
        }
    EXPECT_TRUE(changed_inside);
}

TEST(PatchOverlay, OneTexelMaskIsIgnoredALargerOneMultiplies) {
    const HostImage input = frame();
    // This texel is generated and not set to white, so multiplying by it would show against the
    // unmasked model.
    HostImage one = HostImage::make(1, 1, 2);
    HostImage black{8, 8, std::vector<float>(8 * 8 * 4, 0.0f)};
    const std::vector<Patch> patches = {{speck(), centred()}};
    expect_near(launch(input, patches, &one), damage_reference::stamp(input, patches), 2e-5f);
    // A black mask multiplies the patch away and leaves the frame exactly.
    expect_near(launch(input, patches, &black), input.rgba, 0.0f);
}

}  // namespace
}  // namespace vorlance
