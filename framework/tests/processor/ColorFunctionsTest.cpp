// The shared colour functions of the device code, run in probe kernels on PoCL
// and on the CUDA stand-in, against host references in double precision
// written from the public definitions (ColorReference.h), against published
// figures, and against each other where the inputs are NaN or infinite.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ColorReference.h"
#include "ProbeBackends.h"

namespace {

using namespace vorlance::probe;
namespace ref = vorlance::color_reference;

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr int color_slots = 18;

// Equal within absolute + relative tolerance, NaN equal to NaN, infinities
// equal when their signs are.
bool close(double a, double b, double relative, double absolute) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= absolute + relative * std::fmax(std::fabs(a), std::fabs(b));
}

bool finite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

class ColorFunctions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        backends_.push_back(make_opencl_backend());
        backends_.push_back(make_standin_backend());
    }
    static void TearDownTestSuite() { backends_.clear(); }

    // The floats of the kernel's one output buffer, per backend.
    static std::vector<std::vector<float>> run_rows(const std::string& kernel, const std::vector<float>& in,
                                                    int in_width, int out_width) {
        const int rows = static_cast<int>(in.size()) / in_width;
        std::vector<std::vector<float>> all;
        for (const auto& backend : backends_) {
            const auto out = backend->run(kernel, {input(in), output(size_t(rows) * out_width * 4), integer(rows)},
                                          static_cast<size_t>(rows), 1);
            all.push_back(as<float>(out[0]));
        }
        return all;
    }

    // probe_color over colours (r, g, b, w): one row of 18 slots per colour.
    static std::vector<std::vector<float>> colors(const std::vector<std::array<float, 4>>& rows) {
        std::vector<float> in;
        for (const auto& r : rows) in.insert(in.end(), r.begin(), r.end());
        return run_rows("probe_color", in, 4, 3 * color_slots);
    }

    static std::vector<std::unique_ptr<Backend>> backends_;
};

std::vector<std::unique_ptr<Backend>> ColorFunctions::backends_;

// One slot (three floats) of a probe_color row.
ref::rgb slot(const std::vector<float>& out, size_t row, int s) {
    const float* p = &out[(row * color_slots + static_cast<size_t>(s)) * 3];
    return {p[0], p[1], p[2]};
}

TEST_F(ColorFunctions, MatchTheirPublicDefinitions) {
    // In range, out of range, greys (clipcolor's grey limit), black, white
    // and the primaries; w is the luma given to setlum.
    const std::vector<std::array<float, 4>> inputs = {
        {0.25f, 0.5f, 0.75f, 0.4f},   {0.9f, 0.1f, 0.3f, 0.7f},    {1.0f, 0.0f, 0.0f, 0.5f},
        {0.0f, 1.0f, 0.0f, 0.2f},     {0.0f, 0.0f, 1.0f, 0.9f},    {0.0f, 0.0f, 0.0f, 0.0f},
        {1.0f, 1.0f, 1.0f, 1.0f},     {0.5f, 0.5f, 0.5f, 0.1f},    {1.4f, 0.2f, -0.3f, 0.6f},
        {-0.2f, 0.4f, 1.2f, 1.3f},    {2.0f, 2.0f, 2.0f, 0.5f},    {-0.5f, -0.5f, -0.5f, -0.2f},
        {0.02f, 0.001f, 0.04f, 0.3f}, {0.35f, 0.35f, 0.1f, 0.35f}, {3.0f, 0.5f, 0.25f, 0.8f},
        {0.6f, 0.2f, 0.6f, 0.5f},     {0.1f, 0.8f, 0.8f, 0.5f},    {55.0f, 30.0f, -20.0f, 0.5f},
    };
    const auto all = colors(inputs);
    for (size_t b = 0; b < all.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        for (size_t i = 0; i < inputs.size(); ++i) {
            const auto [r, g, bl, w] = inputs[i];
            SCOPED_TRACE(::testing::Message() << "colour " << r << ", " << g << ", " << bl << " w " << w);
            const ref::rgb c = ref::of(r, g, bl);
            const std::array<float, 3> cf = {r, g, bl};
            // What each slot should hold, and its tolerance: single precision
            // against double, a few units in the last place of the largest
            // term; Lab carries factors of 116 to 500 and a cube root.
            struct Expect {
                int slot;
                ref::rgb value;
                double relative, absolute;
            };
            ref::rgb srgb_enc, srgb_dec, r709_enc, r709_dec;
            for (int k = 0; k < 3; ++k) {
                srgb_enc[k] = ref::srgb_encode(cf[k]);
                srgb_dec[k] = ref::srgb_decode(cf[k]);
                r709_enc[k] = ref::rec709_encode(cf[k]);
                r709_dec[k] = ref::rec709_decode(cf[k]);
            }
            const double point = bl;
            const std::vector<Expect> expected = {
                {0, {ref::lum(c), std::min({c[0], c[1], c[2]}), std::max({c[0], c[1], c[2]})}, 1e-6, 1e-7},
                {1, ref::clip_color(c), 1e-5, 1e-6},
                {2, ref::set_lum(c, w), 1e-5, 1e-6},
                {4, ref::hsv_to_rgb(c), 1e-5, 1e-6},
                {5, ref::rgb_to_xyz(cf), 1e-5, 1e-5},
                {6, ref::xyz_to_lab(c), 1e-5, 2e-4},
                {7, ref::lab_to_xyz(c), 1e-5, 1e-5},
                {8, ref::xyz_to_rgb(c), 1e-5, 1e-6},
                {9, ref::xyz_to_lab(ref::rgb_to_xyz(cf)), 1e-5, 2e-4},
                {10, ref::xyz_to_rgb(ref::lab_to_xyz(c)), 1e-5, 1e-6},
                {11, ref::rgb_to_yuv(c), 1e-6, 1e-6},
                {12, ref::yuv_to_rgb(c), 1e-6, 1e-6},
                {13, srgb_enc, 1e-5, 1e-7},
                {14, srgb_dec, 1e-5, 1e-7},
                {15, r709_enc, 1e-5, 1e-7},
                {16, r709_dec, 1e-5, 1e-7},
                {17,
                 {ref::split_compression(r, g, point), ref::lum(c), std::min({c[0], c[1], c[2], double(w)})},
                 1e-5,
                 1e-7},
            };
            for (const Expect& e : expected) {
                const ref::rgb got = slot(all[b], i, e.slot);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_PRED4(close, got[k], e.value[k], e.relative, e.absolute)
                        << "slot " << e.slot << " component " << k;
                }
            }
            // HSV: hue is cyclic (1 and 0 are one hue), and the epsilon that
            // keeps black defined is far below these tolerances.
            const ref::rgb hsv = slot(all[b], i, 3);
            const ref::rgb hsv_ref = ref::rgb_to_hsv(c);
            const double hue_gap = std::fabs(hsv[0] - hsv_ref[0]);
            EXPECT_LT(std::min(hue_gap, std::fabs(hue_gap - 1.0)), 1e-5) << "hue";
            EXPECT_PRED4(close, hsv[1], hsv_ref[1], 1e-5, 1e-6) << "saturation";
            EXPECT_PRED4(close, hsv[2], hsv_ref[2], 1e-6, 0.0) << "value";
        }
    }
}

TEST_F(ColorFunctions, PublishedFigures) {
    const auto all = colors({
        {0.5f, 0.018f, 0.081f, 0.0f},   // transfer curves
        {0.735357f, 1.0f, 0.0f, 0.0f},  // the sRGB pair's encoded side
        {1.0f, 0.0f, 0.0f, 0.0f},       // sRGB red
        {1.0f, 1.0f, 1.0f, 0.0f},       // white
        {0.0f, 0.0f, 0.0f, 0.0f},       // black
        {0.3f, 0.3f, 0.3f, 0.0f},       // split at mu with the width 0.3
    });
    for (size_t b = 0; b < all.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        const auto& out = all[b];
        // sRGB: linear 0.5 encodes as 0.735357 and back.
        EXPECT_NEAR(slot(out, 0, 13)[0], 0.735357, 2e-6);
        EXPECT_NEAR(slot(out, 1, 14)[0], 0.5, 2e-6);
        // Rec.709: linear 0.018 encodes as 0.081, and 0.081 decodes as 0.018
        // (at the break itself the power segment applies, which meets the
        // linear one only to 2.5e-4).
        EXPECT_NEAR(slot(out, 0, 15)[1], 0.081, 2.5e-4);
        EXPECT_NEAR(slot(out, 0, 16)[2], 0.018, 6e-5);
        // The curves keep 0 and 1.
        EXPECT_NEAR(slot(out, 1, 14)[1], 1.0, 1e-6);
        EXPECT_EQ(slot(out, 1, 14)[2], 0.0);
        // Luma of white is 1, of red 0.299.
        EXPECT_NEAR(slot(out, 3, 0)[0], 1.0, 1e-6);
        EXPECT_NEAR(slot(out, 2, 0)[0], 0.299, 1e-7);
        // Lab of sRGB red is about (53.24, 80.09, 67.20) (with the four-digit
        // matrix of IEC 61966-2-1: within 0.1), of white (100, 0, 0).
        const ref::rgb red = slot(out, 2, 9);
        EXPECT_NEAR(red[0], 53.24, 0.1);
        EXPECT_NEAR(red[1], 80.09, 0.1);
        EXPECT_NEAR(red[2], 67.20, 0.1);
        // The matrix's rows sum to the white's XYZ only to 0.02 (Z 108.90 in
        // place of 108.883), which b* shows.
        const ref::rgb white = slot(out, 3, 9);
        EXPECT_NEAR(white[0], 100.0, 0.01);
        EXPECT_NEAR(white[1], 0.0, 0.01);
        EXPECT_NEAR(white[2], 0.0, 0.02);
        // HSV of black is all 0 without a division by zero, of red (0, 1, 1).
        const ref::rgb black_hsv = slot(out, 4, 3);
        EXPECT_EQ(black_hsv[0], 0.0);
        EXPECT_EQ(black_hsv[1], 0.0);
        EXPECT_EQ(black_hsv[2], 0.0);
        const ref::rgb red_hsv = slot(out, 2, 3);
        EXPECT_NEAR(red_hsv[0], 0.0, 1e-7);
        EXPECT_NEAR(red_hsv[1], 1.0, 1e-6);
        EXPECT_EQ(red_hsv[2], 1.0);
        // The split is 1 at mu.
        EXPECT_EQ(slot(out, 5, 17)[0], 1.0);
    }
}

TEST_F(ColorFunctions, RoundTrips) {
    // In-range colours through HSV, YUV and Lab and back (the probe's
    // forward results fed to a second run as inputs of the inverse).
    const std::vector<std::array<float, 4>> inputs = {
        {0.25f, 0.5f, 0.75f, 0},
        {0.9f, 0.1f, 0.3f, 0},
        {1, 0, 0, 0},
        {0, 1, 0, 0},
        {0, 0, 1, 0},
        {0.02f, 0.5f, 0.9f, 0},
        {0.66f, 0.66f, 0.1f, 0},
        {0.001f, 0.002f, 0.0005f, 0},
    };
    const auto forward = colors(inputs);
    for (size_t b = 0; b < forward.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        for (const int s : {3, 9, 11}) {
            std::vector<std::array<float, 4>> images;
            for (size_t i = 0; i < inputs.size(); ++i) {
                const ref::rgb v = slot(forward[b], i, s);
                images.push_back({float(v[0]), float(v[1]), float(v[2]), 0.0f});
            }
            const int back_slot = s == 3 ? 4 : (s == 9 ? 10 : 12);
            // HSV inverts to rounding. The YUV matrices are rounded to five
            // digits and invert each other to 2e-5, the four-digit sRGB
            // matrices of IEC 61966-2-1 to 3e-4 (red comes back with 2.8e-4
            // of green): what the standard's own digits give.
            const double tolerance = s == 11 ? 5e-5 : (s == 9 ? 4e-4 : 2e-6);
            const auto back = colors(images);
            for (size_t i = 0; i < inputs.size(); ++i) {
                SCOPED_TRACE(::testing::Message() << "slot " << s << " colour " << i);
                const ref::rgb got = slot(back[b], i, back_slot);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], inputs[i][k], tolerance) << k;
            }
        }
    }
}

TEST_F(ColorFunctions, NonFiniteAndDegenerateInputs) {
    const std::vector<std::array<float, 4>> inputs = {
        {nan_value, 0.5f, 0.5f, 0.5f}, {0.5f, nan_value, 0.2f, nan_value},
        {inf, 0.5f, 0.5f, 0.5f},       {-inf, 0.5f, 0.5f, 0.5f},
        {0.5f, 0.5f, inf, 0.5f},       {inf, inf, inf, 1.0f},
        {0.5f, 0.5f, 0.0f, 0.2f},      {0.5f, 0.4f, 0.0f, 0.2f},
        {-1e30f, 1e30f, 0.5f, 0.5f},   {-0.3f, -0.3f, -0.3f, 0.5f},
        {1.7f, 1.7f, 1.7f, 0.5f},
    };
    const auto all = colors(inputs);
    for (size_t b = 0; b < all.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        const auto& out = all[b];
        for (size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "row " << i);
            // Lab to sRGB never leaves 0 .. 1, whatever it is given.
            for (const int s : {8, 10}) {
                for (const double v : slot(out, i, s)) {
                    EXPECT_GE(v, 0.0) << "slot " << s;
                    EXPECT_LE(v, 1.0) << "slot " << s;
                }
            }
            // Both devices give the same result, NaN for NaN, infinity for
            // infinity, wherever the result has a number the other must too
            // (a* and b* are differences of values near 1 times 200 to 500:
            // a unit in the last place of those is 3e-5).
            for (int s = 0; s < color_slots; ++s) {
                const double absolute = s == 6 || s == 9 ? 2e-4 : 1e-6;
                for (int k = 0; k < 3; ++k) {
                    const double here = out[(i * color_slots + s) * 3 + k];
                    const double there = all[0][(i * color_slots + s) * 3 + k];
                    EXPECT_PRED4(close, here, there, 1e-5, absolute) << "slot " << s << " component " << k;
                }
            }
        }
        // A width of 0 gives the bell's limit: 1 at mu, 0 elsewhere.
        EXPECT_EQ(slot(out, 6, 17)[0], 1.0);
        EXPECT_EQ(slot(out, 7, 17)[0], 0.0);
        // clipcolor of an out-of-range grey gives 0 or 1 instead of 0 / 0.
        for (const auto& [grey, value] : {std::pair{size_t{9}, 0.0}, std::pair{size_t{10}, 1.0}}) {
            const ref::rgb clipped = slot(out, grey, 1);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(clipped[k], value, 1e-6) << "grey " << grey;
        }
        // A NaN component gives NaN luma, a finite rest passes min and max.
        EXPECT_TRUE(std::isnan(slot(out, 0, 0)[0]));
        EXPECT_EQ(slot(out, 0, 0)[1], 0.5);
        EXPECT_TRUE(std::isinf(slot(out, 5, 0)[0]));
    }
}

TEST_F(ColorFunctions, BlendModesMatchTheirDefinitions) {
    struct Case {
        std::array<float, 4> base, over, opacity;
        int mode;
    };
    std::vector<Case> cases;
    const std::array<float, 4> bases[] = {
        {0.2f, 0.4f, 0.6f, 1.0f}, {0.7f, 0.5f, 0.1f, 0.5f}, {0.5f, 0.5f, 0.5f, 1.0f}, {1.2f, -0.1f, 0.3f, 0.8f}};
    const std::array<float, 4> overs[] = {
        {0.9f, 0.1f, 0.3f, 1.0f}, {0.0f, 1.0f, 0.2f, 0.4f}, {1.0f, 0.0f, 0.0f, 0.0f}, {1.5f, 0.6f, -0.4f, 0.7f}};
    const std::array<float, 4> opacities[] = {
        {1, 1, 1, 1}, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.3f, 1.5f, -0.2f, 0.8f}};
    for (int mode = 0; mode <= 9; ++mode)  // 9: a value outside the enumeration
        for (const auto& base : bases)
            for (const auto& over : overs)
                for (const auto& opacity : opacities) cases.push_back({base, over, opacity, mode});
    // Both alphas 0, an alpha sum of -1 (a division by zero without its
    // guard), NaN and infinite colours.
    for (int mode = 0; mode <= 8; ++mode) {
        cases.push_back({{0.3f, 0.6f, 0.9f, 0.0f}, {0.8f, 0.2f, 0.4f, 0.0f}, {1, 1, 1, 0}, mode});
        cases.push_back({{0.3f, 0.6f, 0.9f, 0.0f}, {0.8f, 0.2f, 0.4f, 0.0f}, {1, 1, 1, -1}, mode});
        cases.push_back({{nan_value, 0.5f, 0.5f, 1.0f}, {0.8f, 0.2f, 0.4f, 1.0f}, {1, 1, 1, 1}, mode});
        cases.push_back({{0.5f, 0.5f, 0.5f, 1.0f}, {inf, 0.2f, 0.4f, 1.0f}, {1, 1, 1, 0.5f}, mode});
    }
    std::vector<float> in;
    for (const Case& c : cases) {
        in.insert(in.end(), c.base.begin(), c.base.end());
        in.insert(in.end(), c.over.begin(), c.over.end());
        in.insert(in.end(), c.opacity.begin(), c.opacity.end());
        in.push_back(static_cast<float>(c.mode));
    }
    const auto all = run_rows("probe_blend", in, 13, 20);
    for (size_t b = 0; b < all.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " case " << i);
            const float* o = &all[b][i * 20];
            const ref::rgba base = {c.base[0], c.base[1], c.base[2], c.base[3]};
            const ref::rgba over = {c.over[0], c.over[1], c.over[2], c.over[3]};
            const ref::rgba opacity = {c.opacity[0], c.opacity[1], c.opacity[2], c.opacity[3]};
            const ref::rgba single = {c.opacity[0], c.opacity[0], c.opacity[0], c.opacity[0]};
            const bool finite_inputs = finite({c.base[0], c.over[0]});
            // The float3 form blends opaque colours.
            const ref::rgba expected[] = {
                ref::blend(base, over, c.mode, opacity),
                ref::blend(base, over, c.mode, single),
                ref::blend({base[0], base[1], base[2], 1}, {over[0], over[1], over[2], 1}, c.mode, opacity),
                ref::blend(base, over, 0, {1, 1, 1, over[3]}),
                ref::blend(base, over, 1, {1, 1, 1, over[3]}),
            };
            for (int k = 0; k < 5; ++k) {
                for (int ch = 0; ch < (k == 2 ? 3 : 4); ++ch) {
                    const double got = o[4 * k + ch];
                    const double there = all[0][i * 20 + 4 * k + ch];
                    EXPECT_PRED4(close, got, there, 1e-5, 1e-6) << "backends, form " << k << " channel " << ch;
                    if (finite_inputs) {
                        EXPECT_PRED4(close, got, expected[k][ch], 1e-5, 2e-6) << "form " << k << " channel " << ch;
                    }
                }
            }
            // The normal mode of a base inside 0 .. 1 stays inside it.
            const bool base_in_range =
                std::all_of(c.base.begin(), c.base.end(), [](float v) { return v >= 0 && v <= 1; });
            if (c.mode == 0 && base_in_range) {
                for (int ch = 0; ch < 4; ++ch) {
                    EXPECT_GE(o[ch], 0.0f);
                    EXPECT_LE(o[ch], 1.0f);
                }
            }
        }
    }
}

TEST_F(ColorFunctions, BlendEdgeCases) {
    const auto all = run_rows("probe_blend",
                              {
                                  // normal, opaque overlay, opacity 1: the overlay clamped, alpha 1
                                  0.2f,
                                  0.4f,
                                  0.6f,
                                  1.0f,
                                  1.3f,
                                  0.5f,
                                  -0.2f,
                                  1.0f,
                                  1,
                                  1,
                                  1,
                                  1,
                                  0,
                                  // normal, opacity 0: the base's colour, alpha from the mode
                                  0.2f,
                                  0.4f,
                                  0.6f,
                                  1.0f,
                                  0.9f,
                                  0.9f,
                                  0.9f,
                                  1.0f,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  // normal, both alphas 0: black, alpha 0
                                  0.2f,
                                  0.4f,
                                  0.6f,
                                  0.0f,
                                  0.9f,
                                  0.9f,
                                  0.9f,
                                  0.0f,
                                  1,
                                  1,
                                  1,
                                  0,
                                  0,
                                  // luminosity: a grey base takes a saturated overlay's luma
                                  0.5f,
                                  0.5f,
                                  0.5f,
                                  1.0f,
                                  1.0f,
                                  0.0f,
                                  0.0f,
                                  1.0f,
                                  1,
                                  1,
                                  1,
                                  1,
                                  1,
                                  // luminosity: pushed above 1 and pulled back to the luma
                                  0.9f,
                                  0.95f,
                                  0.2f,
                                  1.0f,
                                  0.95f,
                                  0.95f,
                                  0.95f,
                                  1.0f,
                                  1,
                                  1,
                                  1,
                                  1,
                                  1,
                              },
                              13, 20);
    for (size_t b = 0; b < all.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        const auto& o = all[b];
        EXPECT_FLOAT_EQ(o[0], 1.0f);
        EXPECT_FLOAT_EQ(o[1], 0.5f);
        EXPECT_FLOAT_EQ(o[2], 0.0f);
        EXPECT_FLOAT_EQ(o[3], 1.0f);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(o[20 + k], 0.2f * (k + 1));
        EXPECT_FLOAT_EQ(o[20 + 3], 1.0f);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(o[40 + k], 0.0f);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(o[60 + k], 0.299f, 1e-6f);
        const float pulled[3] = {o[80], o[81], o[82]};
        for (float v : pulled) EXPECT_LE(v, 1.0f + 1e-6f);
        EXPECT_NEAR(0.299f * pulled[0] + 0.587f * pulled[1] + 0.114f * pulled[2], 0.95f, 1e-5f);
        EXPECT_NEAR(pulled[1], 1.0f, 1e-5f);  // the largest component lands on 1
        EXPECT_LT(pulled[2], 0.95f);
    }
}

TEST_F(ColorFunctions, RowMajorMatrixProducts) {
    // CAT02 and the sRGB (IEC 61966-2-1) matrix to XYZ.
    const double cat02[3][3] = {{0.7328, 0.4296, -0.1624}, {-0.7036, 1.6975, 0.0061}, {0.0030, 0.0136, 0.9834}};
    const double srgb_to_xyz[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    // The white of the daylight locus at its default point, x = 0.31271 and
    // y = 2.87 x - 3 x^2 - 0.27509507, with Y = 1.
    const double x = 0.31271, y = 2.87 * x - 3 * x * x - 0.27509507;
    const double white[3] = {x / y, 1.0, (1 - x - y) / y};
    std::vector<float> in;
    auto row = [&](const double m[3][3], const double v[3]) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) in.push_back(float(m[r][c]));
        for (int c = 0; c < 3; ++c) in.push_back(float(v[c]));
    };
    // CAT02 times each column of the sRGB matrix gives a column of the linear
    // RGB to LMS matrix of the white balance.
    for (int c = 0; c < 3; ++c) {
        const double column[3] = {srgb_to_xyz[0][c], srgb_to_xyz[1][c], srgb_to_xyz[2][c]};
        row(cat02, column);
    }
    row(cat02, white);
    const auto all = run_rows("probe_matrix", in, 12, 6);
    const double lms_rows[3][3] = {
        {0.390405, 0.549941, 0.00892632}, {0.0708416, 0.963172, 0.00135775}, {0.0231082, 0.128021, 0.936245}};
    const double target_white[3] = {0.949237, 1.03542, 1.08728};
    // The figures are given to six digits: half a unit of the sixth.
    for (size_t b = 0; b < all.size(); ++b) {
        SCOPED_TRACE(backends_[b]->name());
        const auto& o = all[b];
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 3; ++r) {
                // Both argument orders, the same product.
                EXPECT_NEAR(o[6 * c + r], lms_rows[r][c], 5e-6 * std::max(lms_rows[r][c], 0.1))
                    << "row " << r << " column " << c;
                EXPECT_EQ(o[6 * c + r], o[6 * c + 3 + r]);
            }
        }
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(o[18 + r], target_white[r], 5e-6) << r;
    }
}

}  // namespace
