// The gamma kernel on the backend this test program is linked with, against
// its host reference (ImageReference.h): the sRGB, Rec.709 and a pure power
// curve in both directions over a table of values with NaN, infinities and
// values outside 0 .. 1, a curve that is off, a resampled source, the round
// trip and the directions the host refuses.
#include "vorlance/image/GammaKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "GpuTest.h"
#include "ImageReference.h"
#include "ImageTestSupport.h"
#include "TextureSupport.h"

namespace vorlance {
namespace {

using image_reference::GammaCurve;
using image_reference::HostImage;
using test::expect_image;
using test::floats_of;
using test::texture;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

struct Curve {
    const char* name;
    GammaCurve curve;
};

// base, lin_side_break, lin_side_coeff, lin_side_offset, lin_side_slope,
// gamma_side_break.
const Curve curves[] = {
    {"srgb", {1.0f / 2.4f, 0.0031308f, 12.92f, 0.055f, 1.055f, 0.04045f}},
    {"rec709", {0.45f, 0.018f, 4.5f, 0.099f, 1.099f, 0.081f}},
    {"power 2.2", {1.0f / 2.2f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f}},
};

VRLN_GammaParameters params_of(const GammaCurve& c, bool enabled = true) {
    return {enabled ? 1u : 0u, c.base,           c.lin_side_break,  c.lin_side_coeff,
            c.lin_side_offset, c.lin_side_slope, c.gamma_side_break};
}

// One row of texels: each value in red, and spread over green and blue,
// with an alpha that the kernel must keep (NaN among them).
HostImage value_row() {
    const float values[] = {0.0f, -0.0f, 1e-6f, 0.0031308f, 0.018f, 0.04045f, 0.081f, 0.18f,  0.5f,
                            1.0f, 4.0f,  1e30f, -0.01f,     -0.5f,  -1e30f,   inf_f,  -inf_f, nan_f};
    const int n = static_cast<int>(std::size(values));
    HostImage row{n, 1, std::vector<float>(static_cast<size_t>(n) * 4)};
    for (int i = 0; i < n; ++i) {
        row.rgba[i * 4] = values[i];
        row.rgba[i * 4 + 1] = values[(i + 5) % n];
        row.rgba[i * 4 + 2] = values[(i + 11) % n];
        row.rgba[i * 4 + 3] = values[(i + 3) % n];
    }
    return row;
}

std::vector<float> run(const HostImage& source, int width, int height, const VRLN_GammaParameters& gamma,
                       int direction) {
    auto destination = texture(width, height);
    GammaKernel(test::queue(), gamma, direction, texture(source.width, source.height, &source.rgba), destination, true,
                "")
        .process();
    return floats_of(destination);
}

TEST(GammaKernel, EveryCurveBothWaysMatchesItsReference) {
    const HostImage row = value_row();
    for (const Curve& c : curves) {
        for (const int direction : {VRLN_Forward, VRLN_Inverse, VRLN_None}) {
            SCOPED_TRACE(::testing::Message() << c.name << " direction " << direction);
            // The powers are exp2(e log2 x) in single precision, which PoCL
            // builds with unsafe math: a few units in the 16th bit.
            expect_image(run(row, row.width, 1, params_of(c.curve), direction),
                         image_reference::gamma(row, row.width, 1, c.curve, true, direction), 3e-5);
        }
    }
}

TEST(GammaKernel, ACurveThatIsOffAndNoDirectionPassTheColourAsItIs) {
    const HostImage row = value_row();
    const std::vector<double> same(row.rgba.begin(), row.rgba.end());
    for (const int direction : {VRLN_Forward, VRLN_Inverse}) {
        expect_image(run(row, row.width, 1, params_of(curves[0].curve, false), direction), same, 0.0);
    }
    expect_image(run(row, row.width, 1, params_of(curves[1].curve), VRLN_None), same, 0.0);
}

TEST(GammaKernel, TheFiguresOfTheCurvesAndTheRoundTrip) {
    // sRGB: half of linear light encodes as 0.7353569 and back; at the
    // breaks the toe and the power meet (to 2e-5, as the published
    // constants round them).
    HostImage probe{2, 1, {0.5f, 0.0031308f, 0.0f, 1.0f, 0.7353569f, 0.04045f, 1.0f, 1.0f}};
    const auto encoded = run(probe, 2, 1, params_of(curves[0].curve), VRLN_Forward);
    EXPECT_NEAR(encoded[0], 0.7353569f, 2e-5f);
    EXPECT_NEAR(encoded[1], 0.04045f, 5e-5f);
    EXPECT_EQ(encoded[2], 0.0f);
    EXPECT_EQ(encoded[3], 1.0f);  // alpha
    const auto decoded = run(probe, 2, 1, params_of(curves[0].curve), VRLN_Inverse);
    EXPECT_NEAR(decoded[4], 0.5f, 2e-5f);
    EXPECT_NEAR(decoded[5], 0.0031308f, 5e-6f);

    // Forward then inverse gives the picture back, through the toe and the
    // power alike, in place.
    const HostImage source = test::smooth(40, 30);
    for (const Curve& c : curves) {
        SCOPED_TRACE(c.name);
        auto same = texture(40, 30, &source.rgba);
        GammaKernel(test::queue(), params_of(c.curve), VRLN_Forward, same, same, true, "").process();
        GammaKernel(test::queue(), params_of(c.curve), VRLN_Inverse, same, same, true, "").process();
        expect_image(floats_of(same), std::vector<double>(source.rgba.begin(), source.rgba.end()), 1e-4);
    }
}

TEST(GammaKernel, AResampledSourceAndTheDirectionsTheHostRefuses) {
    const HostImage source = test::noise(37, 23, 3);
    expect_image(run(source, 80, 50, params_of(curves[1].curve), VRLN_Inverse),
                 image_reference::gamma(source, 80, 50, curves[1].curve, true, VRLN_Inverse), 3e-5);
    for (const int direction : {-1, 3}) {
        EXPECT_EQ(test::error_of([&] {
                      GammaKernel(test::queue(), params_of(curves[0].curve), direction, nullptr, nullptr, true, "");
                  }),
                  "GammaKernel: no direction " + std::to_string(direction));
    }
}

}  // namespace
}  // namespace vorlance
