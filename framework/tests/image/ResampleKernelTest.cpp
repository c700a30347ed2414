// The resample and transform kernels on the backend this test program is
// linked with, against their host references (ImageReference.h).
#include "vorlance/image/ResampleKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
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

using test::expect_image;
using test::smooth;

std::vector<float> resampled(const HostImage& source, int width, int height, int mode) {
    auto destination = texture(width, height);
    ResampleKernel(test::queue(), texture(source.width, source.height, &source.rgba), destination, mode, true, "")
        .process();
    return floats_of(destination);
}

TEST(ResampleKernel, EveryModeAtEverySizeMatchesItsReference) {
    // Values outside 0 .. 1 are part of the picture.
    const HostImage source = test::noise(37, 23, 5);
    const std::pair<int, int> sizes[] = {{37, 23}, {80, 50}, {13, 9}, {1, 1}, {1, 7}, {9, 1}};
    const std::string names[] = {"kernel_bilinear", "kernel_bicubic", "kernel_smooth_bicubic", "kernel_box_average"};
    for (int mode = VRLN_Bilinear; mode <= VRLN_BoxAverage; ++mode) {
        EXPECT_EQ(ResampleKernel::kernel_name(mode), names[mode]);
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE(::testing::Message()
                         << ResampleKernel::kernel_name(mode) << " to " << width << " x " << height);
            // The smooth bicubic's taps are filtered reads: the stand-in's
            // 8-bit weights leave 1/512 of a texel step (up to 1.5 here). The
            // others in single precision, where PoCL contracts into fused
            // multiply-adds (2.5e-6 seen).
            const double tolerance = mode == VRLN_Smooth_Bicubic ? 4e-3 : 1e-5;
            expect_image(resampled(source, width, height, mode), image_reference::resample(source, width, height, mode),
                         tolerance);
        }
    }
}

TEST(ResampleKernel, NaNAndHugeValuesReachOnlyTheTexelsThatReadThem) {
    // (An infinity meets 0 times itself in one form of the linear mix or the
    // other: the device's a + (b - a) t turns a weight of 0 on an infinity
    // into NaN, so infinities are left to the texels' own tests.)
    HostImage source = test::noise(16, 12, 11);
    source.rgba[(5 * 16 + 7) * 4] = std::nanf("");
    source.rgba[(2 * 16 + 3) * 4 + 1] = -1e30f;
    source.rgba[(9 * 16 + 12) * 4 + 2] = 1e30f;
    for (int mode = VRLN_Bilinear; mode <= VRLN_BoxAverage; ++mode) {
        // The smooth bicubic's filtered taps mix in the texture unit, whose
        // NaN handling the backends need not share. The weights are formed in
        // single precision: relative 1e-4 at 1e30.
        if (mode == VRLN_Smooth_Bicubic) continue;
        for (const auto& [width, height] : {std::pair{16, 12}, std::pair{29, 19}}) {
            SCOPED_TRACE(::testing::Message()
                         << ResampleKernel::kernel_name(mode) << " to " << width << " x " << height);
            expect_image(resampled(source, width, height, mode), image_reference::resample(source, width, height, mode),
                         1e-4);
        }
    }
}

TEST(ResampleKernel, TheBilinearShiftAndTheBoxAtEqualSize) {
    // One texel of 1 at (5, 7): the output at (5, 7) reads 0.81 of it, the
    // next texel to the right and the one below 0.09 each, the diagonal 0.01
    // (each output reads 0.1 of the texel before it and 0.9 of its own).
    std::vector<float> impulse(10 * 9 * 4, 0.0f);
    impulse[(7 * 10 + 5) * 4] = 1.0f;
    const HostImage source{10, 9, impulse};
    const auto out = resampled(source, 10, 9, VRLN_Bilinear);
    auto at = [&](int x, int y) { return out[(static_cast<size_t>(y) * 10 + x) * 4]; };
    EXPECT_NEAR(at(5, 7), 0.81f, 1e-6f);
    EXPECT_NEAR(at(6, 7), 0.09f, 1e-6f);
    EXPECT_NEAR(at(5, 8), 0.09f, 1e-6f);
    EXPECT_NEAR(at(6, 8), 0.01f, 1e-6f);
    EXPECT_EQ(at(4, 7), 0.0f);
    // The first texel reads itself twice through the edge.
    std::vector<float> row = {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const auto edge = resampled({3, 1, row}, 3, 1, VRLN_Bilinear);
    EXPECT_NEAR(edge[0], 1.0f, 1e-6f);
    EXPECT_NEAR(edge[4], 0.1f, 1e-6f);
    // Box average: alpha is 1 whatever the source holds.
    const auto box = resampled(HostImage::make(12, 8, 3), 12, 8, VRLN_BoxAverage);
    for (size_t i = 3; i < box.size(); i += 4) ASSERT_EQ(box[i], 1.0f) << i;
}

TEST(ResampleKernel, InPlaceIsTheSameAsIntoAnotherTexture) {
    const HostImage source = HostImage::make(21, 13, 9);
    for (const int mode : {VRLN_Bilinear, VRLN_Bicubic}) {
        auto same = texture(21, 13, &source.rgba);
        ResampleKernel kernel(test::queue(), same, same, mode, true, "");
        kernel.process();
        expect_image(floats_of(same), image_reference::resample(source, 21, 13, mode), 1e-5);
    }
    EXPECT_NE(test::error_of([] { ResampleKernel(test::queue(), nullptr, nullptr, 4, true, ""); }), "no error");
}

std::vector<float> transformed(const HostImage& source, int width, int height, const TransformKernel::Options& o) {
    auto destination = texture(width, height);
    TransformKernel(test::queue(), o, texture(source.width, source.height, &source.rgba), destination, true, "")
        .process();
    return floats_of(destination);
}

image_reference::Transform reference_of(const TransformKernel::Options& o) {
    return {o.x, o.y, o.angle, o.scale_x, o.scale_y};
}

TEST(TransformKernel, TheIdentityReproducesTheSourceAtCommonSizes) {
    // Every texel centre reads its own centre: the untransformed picture is
    // the source, its last column and row included. (The filtered read at a
    // centre computed in single precision may take up to 1e-4 of the next
    // texel, which this slowly changing picture keeps below 5e-6.)
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1920, 1080}, std::pair{37, 23}}) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height);
        const HostImage source = smooth(width, height);
        const auto out = transformed(source, width, height, {});
        ASSERT_EQ(out.size(), source.rgba.size());
        size_t reported = 0;
        for (size_t i = 0; i < out.size() && reported < 8; ++i) {
            if (std::fabs(out[i] - source.rgba[i]) > 5e-6f) {
                ++reported;
                ADD_FAILURE() << "texel " << (i / 4) % width << ", " << (i / 4) / width << " channel " << i % 4 << ": "
                              << out[i] << " for " << source.rgba[i];
            }
        }
        expect_image(out, image_reference::transform(source, width, height, {}), 5e-6);
    }
}

TEST(TransformKernel, PlacementsMatchTheirReference) {
    const HostImage source = smooth(64, 48);
    const TransformKernel::Options cases[] = {
        {0.1f, -0.053f, 0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.3f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.5f, 0.75f},
        {0.2f, 0.1f, -0.7f, 0.6f, 0.6f},   {0.0f, 0.0f, 0.0f, 2.0f, 2.0f}, {-0.3f, 0.25f, 3.1f, 1.2f, 0.9f},
    };
    for (const auto& o : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << o.x << ", " << o.y << " angle " << o.angle << " scale "
                                          << o.scale_x << ", " << o.scale_y);
        for (const auto& [width, height] : {std::pair{64, 48}, std::pair{50, 70}}) {
            const auto out = transformed(source, width, height, o);
            const auto expected = image_reference::transform(source, width, height, reference_of(o));
            // Texels on the picture's border may fall either side of it with
            // single-precision positions; every other texel matches (the
            // stand-in's filter weights of 8 bits leave 1e-4 here).
            size_t borderline = 0;
            for (size_t t = 0; t < out.size() / 4; ++t) {
                bool ok = true;
                for (int c = 0; c < 4; ++c) ok = ok && std::fabs(out[t * 4 + c] - expected[t * 4 + c]) <= 2e-3;
                if (!ok) ++borderline;
            }
            EXPECT_LE(borderline, size_t(width + height) / 8) << width << " x " << height;
        }
    }
}

TEST(TransformKernel, DegenerateScalesInPlaceAndOneTexelAxes) {
    const HostImage source = smooth(32, 24);
    // A negative scale shrinks the picture out of sight: opaque black.
    const auto shrunk = transformed(source, 32, 24, {0, 0, 0, -1.0f, 1.0f});
    size_t black = 0;
    for (size_t t = 0; t < shrunk.size() / 4; ++t) {
        if (shrunk[t * 4] == 0 && shrunk[t * 4 + 1] == 0 && shrunk[t * 4 + 2] == 0 && shrunk[t * 4 + 3] == 1) ++black;
    }
    EXPECT_GE(black, shrunk.size() / 4 - 24);
    // A scale of 0 or one that is not a number places nothing: the source
    // comes back unchanged.
    for (const float scale : {0.0f, std::nanf("")}) {
        EXPECT_EQ(transformed(source, 32, 24, {0.1f, 0.0f, 0.2f, scale, 1.0f}), source.rgba);
        EXPECT_EQ(transformed(source, 32, 24, {0.0f, 0.0f, 0.0f, 1.0f, scale}), source.rgba);
    }
    // In place, through the kernel's intermediate.
    const TransformKernel::Options turn{0.05f, 0.0f, 0.4f, 1.1f, 1.1f};
    auto same = texture(32, 24, &source.rgba);
    TransformKernel(test::queue(), turn, same, same, true, "").process();
    EXPECT_EQ(floats_of(same), transformed(source, 32, 24, turn));
    // Destinations of one texel on an axis read texel 0 there, never NaN.
    for (const auto& [width, height] : {std::pair{1, 9}, std::pair{9, 1}, std::pair{1, 1}}) {
        const auto out = transformed(source, width, height, {});
        expect_image(out, image_reference::transform(source, width, height, {}), 2e-3);
        for (float v : out) ASSERT_FALSE(std::isnan(v));
    }
    // Without a destination or a source there is nothing to place.
    EXPECT_EQ(test::error_of([&] { TransformKernel(test::queue(), {}, same, nullptr, true, "").process(); }),
              "Kernel kernel_transformation has no destination texture");
    EXPECT_EQ(test::error_of([&] { TransformKernel(test::queue(), {}, nullptr, same, true, "").process(); }),
              "Kernel kernel_transformation has no source texture");
}

}  // namespace
}  // namespace vorlance
