// The blend kernel on the backend this test program is linked with, against
// its host reference (ImageReference.h, over the blend modes of
// ColorReference.h).
#include "vorlance/image/BlendKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "GpuTest.h"
#include "ImageReference.h"
#include "ImageTestSupport.h"
#include "TextureSupport.h"
#include "vorlance/gpu/kernels/shared/image_kernels"

namespace vorlance {
namespace {

using image_reference::HostImage;
using test::floats_of;
using test::texture;
using test::texture_of;

std::vector<float> blended(const HostImage& base, const HostImage& overlay, const HostImage* mask, float opacity,
                           int mode, int interpolation, int width, int height) {
    auto destination = texture(width, height);
    BlendKernel(test::queue(), texture_of(base), destination, texture_of(overlay), mask ? texture_of(*mask) : nullptr,
                opacity, mode, interpolation, true, "")
        .process();
    return floats_of(destination);
}

TEST(BlendKernel, EveryModeInterpolationAndMaskMatchesItsReference) {
    // Values outside 0 .. 1 are part of the pictures; the overlay's own alpha
    // lays it over the base first.
    const HostImage base = test::noise(24, 16, 3);
    const HostImage overlay_same = test::noise(24, 16, 4);
    const HostImage overlay_other = test::noise(17, 11, 5);
    const HostImage mask = HostImage::make(9, 7, 6);
    // The mode past the last one leaves the overlay at the opacity's alpha.
    for (int mode = VRLN_Normal; mode <= VRLN_Subtract + 1; ++mode) {
        for (int interpolation = VRLN_Bilinear; interpolation <= VRLN_BoxAverage; ++interpolation) {
            for (const HostImage* overlay : {&overlay_same, &overlay_other}) {
                for (const HostImage* m : {static_cast<const HostImage*>(nullptr), &mask}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "mode " << mode << " interpolation " << interpolation << " overlay "
                                 << overlay->width << " x " << overlay->height << (m ? " masked" : " unmasked"));
                    // The smooth bicubic's taps are filtered reads (the
                    // stand-in's 8-bit weights); the rest in single precision.
                    const double tolerance =
                        interpolation == VRLN_Smooth_Bicubic && overlay != &overlay_same ? 1e-2 : 2e-5;
                    test::expect_image(blended(base, *overlay, m, 0.7f, mode, interpolation, 24, 16),
                                       image_reference::blend(base, *overlay, m, 0.7f, mode, interpolation, 24, 16),
                                       tolerance);
                }
            }
        }
    }
}

TEST(BlendKernel, OpacityNoMaskNoOverlayAndSettersBetweenRuns) {
    const HostImage base = HostImage::make(12, 8, 7);
    HostImage opaque = test::noise(12, 8, 8);
    for (size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 1.0f;
    for (int mode = VRLN_Normal; mode <= VRLN_Subtract; ++mode) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        // Opacity 0: the base's red, green and blue (the alpha is the mode's).
        const auto none = blended(base, opaque, nullptr, 0.0f, mode, VRLN_Bilinear, 12, 8);
        for (size_t i = 0; i < none.size(); ++i) {
            if (i % 4 != 3) {
                ASSERT_FLOAT_EQ(none[i], base.rgba[i]) << i;
            }
        }
        // No mask is a mask of one white texel.
        const HostImage white{1, 1, std::vector<float>(4, 1.0f)};
        EXPECT_EQ(blended(base, opaque, nullptr, 0.6f, mode, VRLN_Bicubic, 12, 8),
                  blended(base, opaque, &white, 0.6f, mode, VRLN_Bicubic, 12, 8));
    }
    // Normal, an opaque overlay at opacity 1: the overlay clamped to 0 .. 1.
    const auto over = blended(base, opaque, nullptr, 1.0f, VRLN_Normal, VRLN_Bilinear, 12, 8);
    for (size_t i = 0; i < over.size(); ++i) ASSERT_NEAR(over[i], std::clamp(opaque.rgba[i], 0.0f, 1.0f), 1e-6) << i;

    // Without an overlay there is nothing to lay over: the source is copied.
    auto source = texture_of(base);
    auto destination = texture(12, 8);
    BlendKernel kernel(test::queue(), source, destination, nullptr, nullptr, 1.0f, VRLN_Normal, VRLN_Bilinear, true,
                       "");
    kernel.process();
    EXPECT_EQ(floats_of(destination), base.rgba);
    // The overlay and the opacity given later take part in the next run.
    kernel.set_overlay(texture_of(opaque));
    kernel.set_opacity(0.25f);
    kernel.process();
    test::expect_image(floats_of(destination),
                       image_reference::blend(base, opaque, nullptr, 0.25f, VRLN_Normal, VRLN_Bilinear, 12, 8), 2e-5);
    // In place: every read is of the texel the work item writes.
    BlendKernel(test::queue(), source, source, texture_of(opaque), nullptr, 0.25f, VRLN_Normal, VRLN_Bilinear, true, "")
        .process();
    EXPECT_EQ(floats_of(source), floats_of(destination));

    EXPECT_NE(test::error_of([] { BlendKernel(test::queue(), nullptr, nullptr, nullptr, nullptr, 1, 0, 4, true, ""); }),
              "no error");
}

TEST(BlendKernel, NaNInfinitiesAndNegativesStayInTheirTexel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    HostImage base = HostImage::make(8, 4, 9);
    HostImage overlay = HostImage::make(8, 4, 10);
    const float specials[] = {nan, inf, -inf, -0.5f, 3.0f};
    for (int i = 0; i < 5; ++i) {
        base.rgba[static_cast<size_t>(i) * 4 + 1] = specials[i];       // row 0: the base's green
        overlay.rgba[(8 + static_cast<size_t>(i)) * 4] = specials[i];  // row 1: the overlay's red
    }
    for (int mode = VRLN_Normal; mode <= VRLN_Subtract; ++mode) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        const auto out = blended(base, overlay, nullptr, 0.8f, mode, VRLN_Bilinear, 8, 4);
        const auto expected = image_reference::blend(base, overlay, nullptr, 0.8f, mode, VRLN_Bilinear, 8, 4);
        // Infinities and NaN meet clamps and mixes whose NaN handling the
        // backends need not share: those texels are only held to their own
        // place. Every other texel, the finite over-range ones included,
        // follows the reference.
        for (size_t t = 0; t < out.size() / 4; ++t) {
            const bool not_finite = t <= 2 || (t >= 8 && t <= 10);
            for (size_t c = 0; c < 4 && !not_finite; ++c) {
                ASSERT_NEAR(out[t * 4 + c], expected[t * 4 + c], 2e-5) << "texel " << t << " channel " << c;
            }
        }
    }
}

}  // namespace
}  // namespace vorlance
