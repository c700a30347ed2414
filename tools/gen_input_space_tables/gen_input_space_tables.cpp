// Computes the four table pairs of the input colour-space catalogue: for each
// pair a forward table (working encoding -> input space) and an inverse table
// (input space -> working encoding), 65^3 RGBA floats each, red index fastest.
//
//   gen_input_space_tables <pair 1-4> <output file> [summary file]
//                                                     forward table, then inverse
//   gen_input_space_tables --fit <pair 3 or 4> [restarts]  re-derive the constants below
//
// What was inferred from the entries the catalogue lists for its tables:
//
// * Pair 1 ("aces_cct_ap1", "aces_linear") is the ACES output transform for
//   Rec.709 (reference rendering, then the 100-nit dim-surround display
//   transform), shown through a pure 2.4 power: its inverse table renders
//   ACEScct into the working encoding, its forward table is the published
//   inverse of that chain. Working black and white land on the ends of the
//   output tone scale, 0.18 x 2^-6.5 and 0.18 x 2^6.5 in scene light, which
//   are exactly the listed ACEScct 0.09387 and 0.78459; through the BT.709
//   curve instead of the 2.4 power the mid grey entries miss by 0.02 to 0.06.
// * Pairs 2 to 4 take the working encoding as display-referred Rec.709:
//   Rec.709 primaries, D65 white, values encoded with the BT.709 camera curve
//   (4.5 L below 0.018, else 1.099 L^0.45 - 0.099). Pair 2 settles it: its
//   forward table turns working red (1, 0, 0) into (0.74949, 0.24919,
//   0.22149), which is exactly the Rec.709 -> wide gamut matrix between two
//   BT.709 curves (here 0.74949, 0.24920, 0.22149); a pure 2.2 or 2.4 power
//   misses by 0.02 to 0.04.
// * Pair 2 ("dvr_wg_rec709") is that conversion alone: the wide gamut of the
//   "dvr_wg_*" entries under the same BT.709 curve, no tone change, so neutral
//   0.5 stays 0.5 both ways.
// * Pairs 3 and 4 have scene-referred input sides (the intermediate log on
//   the wide gamut, Cineon printing density): neutral working 1 stands for
//   more than 100 linear in pair 3, and working 0.5 for 0.246 and 0.182.
//   Between scene and display light they apply a tone curve, fitted here per
//   pair:
//     display = d0 + (D - d0) * u^n / (u^n + k^n),  u = max(scene - b, 0),
//   applied per channel after an "inset" matrix that mixes a share a_i of
//   each primary towards grey, followed by the inverse of a uniform inset of
//   share c.
// * Colours that fall outside the target gamut are brought back by pulling
//   them towards their own luminance until no channel is negative and then
//   scaling them down until none exceeds 1 (pairs 2 and 4; this gives
//   pair 2's inverse of wide gamut red as (1, 0, 0.102) against the listed
//   (0.99614, 0, 0.10487)), or by clipping each channel to 0..1 (pair 3, whose
//   listed inverse of red is (1, 0, 0), and the output transform's own clip).
// * Each forward table is the inverse of its pair's inverse within the gamut,
//   with results clipped to 0..1 of the input encoding; Cineon's encoding of a
//   light below its reference black clips to code 0.
//
// The constants of the fitted curves come from --fit (least squares over the
// listed entries, then a minimax polish). The generator prints every listed
// entry with its computed value, so the build log shows how close they are;
// the tests hold them to a stated tolerance.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorlance/gen/PackFile.h"
#include "vorlance/gen/Random.h"
#include "vorlance/gen/Summary.h"

namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;

Vec mul(const Mat& m, const Vec& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat mul(const Mat& a, const Mat& b) {
    Mat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

Mat inverse(const Mat& m) {
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0], h = m[2][1],
                 i = m[2][2];
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    return {{{A / det, -(b * i - c * h) / det, (b * f - c * e) / det},
             {B / det, (a * i - c * g) / det, -(a * f - c * d) / det},
             {C / det, -(a * h - b * g) / det, (a * e - b * d) / det}}};
}

struct Chromaticity {
    double x, y;
};
struct Primaries {
    Chromaticity r, g, b, white;
};

Vec to_xyz(Chromaticity c) {
    return {c.x / c.y, 1.0, (1.0 - c.x - c.y) / c.y};
}

// RGB -> XYZ of a set of primaries (white maps to Y = 1).
Mat rgb_to_xyz(const Primaries& p) {
    const Vec r = to_xyz(p.r), g = to_xyz(p.g), b = to_xyz(p.b);
    const Mat P = {{{r[0], g[0], b[0]}, {r[1], g[1], b[1]}, {r[2], g[2], b[2]}}};
    const Vec s = mul(inverse(P), to_xyz(p.white));
    Mat m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = P[i][j] * s[j];
    return m;
}

// Bradford chromatic adaptation from one white to another.
Mat bradford(Chromaticity from, Chromaticity to) {
    const Mat M = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    const Vec s = mul(M, to_xyz(from)), d = mul(M, to_xyz(to));
    const Mat D = {{{d[0] / s[0], 0, 0}, {0, d[1] / s[1], 0}, {0, 0, d[2] / s[2]}}};
    return mul(inverse(M), mul(D, M));
}

Mat conversion(const Primaries& from, const Primaries& to) {
    Mat m = rgb_to_xyz(from);
    if (from.white.x != to.white.x || from.white.y != to.white.y) m = mul(bradford(from.white, to.white), m);
    return mul(inverse(rgb_to_xyz(to)), m);
}

constexpr Chromaticity d65{0.3127, 0.3290};
constexpr Chromaticity aces_white{0.32168, 0.33767};
constexpr Primaries rec709{{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}, d65};
constexpr Primaries ap1{{0.713, 0.293}, {0.165, 0.830}, {0.128, 0.044}, aces_white};
constexpr Primaries wide_gamut{{0.8000, 0.3130}, {0.1682, 0.9877}, {0.0790, -0.1155}, d65};

// Transfer functions: decode (encoded -> linear) and encode.
double bt709_encode(double l) {
    return l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099;
}
double bt709_decode(double v) {
    return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45);
}

double acescct_encode(double l) {
    return l <= 0.0078125 ? 10.5402377416545 * l + 0.0729055341958355 : (std::log2(l) + 9.72) / 17.52;
}
double acescct_decode(double v) {
    if (v <= 0.155251141552511) return (v - 0.0729055341958355) / 10.5402377416545;
    return std::min(std::exp2(17.52 * v - 9.72), 65504.0);
}

constexpr double di_a = 0.0075, di_b = 7.0, di_c = 0.07329248, di_m = 10.44426855;
constexpr double di_lin_cut = 0.00262409, di_log_cut = 0.02740668;
double intermediate_encode(double l) {
    return l <= di_lin_cut ? l * di_m : (std::log2(l + di_a) + di_b) * di_c;
}
double intermediate_decode(double v) {
    return v <= di_log_cut ? v / di_m : std::exp2(v / di_c - di_b) - di_a;
}

// Cineon: reference white 685, black 95, 0.002 density per code value, gamma 0.6.
const double cineon_black = std::pow(10.0, (95.0 - 685.0) * 0.002 / 0.6);
double cineon_decode(double v) {
    return (std::pow(10.0, (1023.0 * v - 685.0) * 0.002 / 0.6) - cineon_black) / (1.0 - cineon_black);
}
double cineon_encode(double l) {
    const double t = l * (1.0 - cineon_black) + cineon_black;
    if (t <= 0) return 0.0;  // below what the code range can hold: code 0
    return (685.0 + 0.6 / 0.002 * std::log10(t)) / 1023.0;
}

// The fitted tone curve between scene light and display light.
struct Tone {
    double b, d0, d_max, k, n;
    double apply(double s) const {
        const double u = s - b;
        if (u <= 0) return d0;
        const double un = std::pow(u, n);
        return d0 + (d_max - d0) * un / (un + std::pow(k, n));
    }
    double invert(double d) const {
        if (d <= d0) return b;
        if (d >= d_max) return 65504.0;
        const double h = (d - d0) / (d_max - d0);
        return b + k * std::pow(h / (1.0 - h), 1.0 / n);
    }
};

// Mixes a share a_i of primary i towards grey; rows are renormalised so grey
// stays grey.
Mat inset(double ar, double ag, double ab) {
    const double a[3] = {ar, ag, ab};
    Mat m{};
    for (int i = 0; i < 3; ++i) {
        double sum = 0;
        for (int j = 0; j < 3; ++j) sum += m[i][j] = (i == j ? 1.0 - a[j] : 0.0) + a[j] / 3.0;
        for (int j = 0; j < 3; ++j) m[i][j] /= sum;
    }
    return m;
}

// The display encoding of the output transform: a pure 2.4 power.
double display_encode(double l) {
    return std::pow(std::max(l, 0.0), 1.0 / 2.4);
}
double display_decode(double v) {
    return std::pow(std::max(v, 0.0), 2.4);
}

// --- the ACES output transform for Rec.709 ----------------------------------
//
// Pair 1 is not fitted: its entries are those of the ACES reference rendering
// followed by the Rec.709 output transform for a 100-nit display in a dim
// surround, displayed through a pure 2.4 power (BT.1886 with a black of 0).
// The end points settle it: working black and white come from the ends of
// the output tone scale, 0.18 x 2^-6.5 and 0.18 x 2^6.5 in scene light
// (ACEScct 0.09387 and 0.78459, the listed forward entries). The forward
// table (working -> ACEScct) runs the published inverse of the same chain.

constexpr Chromaticity ap0_white = aces_white;
constexpr Primaries ap0{{0.7347, 0.2653}, {0.0, 1.0}, {0.0001, -0.0770}, ap0_white};
constexpr double half_max = 65504.0;

// A segmented quadratic B-spline in log10-log10 space between three points,
// flat below the first and with slope_high above the last.
struct Spline {
    std::vector<double> low, high;  // coefficients
    double min_x, min_y, mid_x, mid_y, max_x, max_y;
    double slope_low, slope_high;

    static double segment(const std::vector<double>& c, double coord) {
        const int j = std::min(static_cast<int>(coord), static_cast<int>(c.size()) - 3);
        const double t = coord - j;
        const double c0 = c[j], c1 = c[j + 1], c2 = c[j + 2];
        return t * t * (0.5 * c0 - c1 + 0.5 * c2) + t * (c1 - c0) + 0.5 * (c0 + c1);
    }
    double knots_low() const { return static_cast<double>(low.size()) - 3.0; }
    double knots_high() const { return static_cast<double>(high.size()) - 3.0; }

    double forward(double x) const {
        const double lx = std::log10(std::max(x, 6.10352e-5));  // smallest normal half float
        const double l0 = std::log10(min_x), l1 = std::log10(mid_x), l2 = std::log10(max_x);
        double ly;
        if (lx <= l0) {
            ly = lx * slope_low + (std::log10(min_y) - slope_low * l0);
        } else if (lx < l1) {
            ly = segment(low, knots_low() * (lx - l0) / (l1 - l0));
        } else if (lx < l2) {
            ly = segment(high, knots_high() * (lx - l1) / (l2 - l1));
        } else {
            ly = lx * slope_high + (std::log10(max_y) - slope_high * l2);
        }
        return std::pow(10.0, ly);
    }
    // The published inverse: clamped to the end points, and inside them the
    // quadratic of the segment whose knots enclose y solved for x.
    double inverse(double y) const {
        if (y <= min_y) return min_x;
        if (y >= max_y) return max_x;
        const double ly = std::log10(y);
        const bool low_side = ly <= std::log10(mid_y);
        const std::vector<double>& c = low_side ? low : high;
        const double x0 = std::log10(low_side ? min_x : mid_x), x1 = std::log10(low_side ? mid_x : max_x);
        const int segments = static_cast<int>(c.size()) - 3;
        int j = 0;
        while (j < segments - 1 && ly > 0.5 * (c[j + 1] + c[j + 2])) ++j;
        const double a = 0.5 * c[j] - c[j + 1] + 0.5 * c[j + 2], b = c[j + 1] - c[j];
        const double k = 0.5 * (c[j] + c[j + 1]) - ly;
        const double t = 2.0 * k / (-std::sqrt(b * b - 4.0 * a * k) - b);
        return std::pow(10.0, x0 + (t + j) * (x1 - x0) / segments);
    }
};

const Spline rrt_tone{{-4.0, -4.0, -3.1573765773, -0.4852499958, 1.8477324706, 1.8477324706},
                      {-0.7185482425, 2.0810307172, 3.6681241237, 4.0, 4.0, 4.0},
                      0.18 * std::pow(2.0, -15.0),
                      0.0001,
                      0.18,
                      4.8,
                      0.18 * std::pow(2.0, 18.0),
                      10000.0,
                      0.0,
                      0.0};
const Spline odt_tone{
    {-1.6989700043, -1.6989700043, -1.4779, -1.2291, -0.8648, -0.448, 0.00518, 0.4511080334, 0.9113744414,
     0.9113744414},
    {0.5154386965, 0.8470437783, 1.1358, 1.3802, 1.5197, 1.5985, 1.6467, 1.6746091357, 1.687873339, 1.687873339},
    rrt_tone.forward(0.18 * std::pow(2.0, -6.5)),
    0.02,
    rrt_tone.forward(0.18),
    4.8,
    rrt_tone.forward(0.18 * std::pow(2.0, 6.5)),
    48.0,
    0.0,
    0.04};

// out = sat x in + (1 - sat) x luminance, with AP1 luminance weights.
Mat saturation_matrix(double sat) {
    const Vec y = rgb_to_xyz(ap1)[1];
    Mat m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = (1.0 - sat) * y[j] + (i == j ? sat : 0.0);
    return m;
}

class OutputTransform {
public:
    OutputTransform()
        : ap0_to_ap1_(conversion(ap0, ap1)),
          ap1_to_ap0_(inverse(ap0_to_ap1_)),
          ap1_to_xyz_(rgb_to_xyz(ap1)),
          xyz_to_ap1_(inverse(ap1_to_xyz_)),
          rrt_sat_(saturation_matrix(0.96)),
          rrt_sat_inverse_(inverse(rrt_sat_)),
          odt_sat_(saturation_matrix(0.93)),
          odt_sat_inverse_(inverse(odt_sat_)),
          ap1_to_display_(conversion(ap1, rec709)),
          display_to_ap1_(inverse(ap1_to_display_)) {}

    // ACES (AP0 linear) -> display-linear Rec.709, 0..1.
    Vec render(Vec aces) const {
        // Glow: a lift of dark saturated colours.
        const double saturation = rgb_saturation(aces);
        const double glow = 1.0 + glow_forward(yc(aces), 0.05 * sigmoid((saturation - 0.4) / 0.2), 0.08);
        for (auto& c : aces) c *= glow;
        // Red modifier: pulls the red channel of reds towards the pivot.
        const double weight = red_weight(aces);
        aces[0] += weight * saturation * (0.03 - aces[0]) * (1.0 - 0.82);
        for (auto& c : aces) c = std::max(c, 0.0);
        Vec rgb = mul(ap0_to_ap1_, aces);
        for (auto& c : rgb) c = std::clamp(c, 0.0, half_max);
        rgb = mul(rrt_sat_, rgb);
        for (auto& c : rgb) c = rrt_tone.forward(c);
        // The rendering hands its result over in AP0; the display transform
        // takes it back to AP1 at once.
        rgb = mul(ap0_to_ap1_, mul(ap1_to_ap0_, rgb));
        for (auto& c : rgb) c = (odt_tone.forward(c) - 0.02) / (48.0 - 0.02);
        rgb = surround(rgb, 0.9811);
        rgb = mul(ap1_to_display_, mul(odt_sat_, rgb));
        for (auto& c : rgb) c = std::clamp(c, 0.0, 1.0);
        return rgb;
    }

    // Display-linear Rec.709 -> ACES (AP0 linear): the published inverse.
    Vec unrender(const Vec& display) const {
        Vec rgb = mul(odt_sat_inverse_, mul(display_to_ap1_, display));
        rgb = surround(rgb, 1.0 / 0.9811);
        for (auto& c : rgb) c = odt_tone.inverse(c * (48.0 - 0.02) + 0.02);
        rgb = mul(ap0_to_ap1_, mul(ap1_to_ap0_, rgb));
        for (auto& c : rgb) c = rrt_tone.inverse(c);
        rgb = mul(rrt_sat_inverse_, rgb);
        for (auto& c : rgb) c = std::clamp(c, 0.0, half_max);
        Vec aces = mul(ap1_to_ap0_, rgb);
        for (auto& c : aces) c = std::clamp(c, 0.0, half_max);
        // Red modifier undone: the red channel solves a quadratic.
        const double hue = centred_hue(aces);
        const double weight = std::isnan(hue) ? 0.0 : basis_shaper(hue, 135.0);
        const double min_channel = hue < 0 ? aces[1] : aces[2];  // green below blue, or blue below green
        const double a = weight * (1.0 - 0.82) - 1.0;
        const double b = aces[0] - weight * (0.03 + min_channel) * (1.0 - 0.82);
        const double c = weight * 0.03 * min_channel * (1.0 - 0.82);
        aces[0] = (-b - std::sqrt(b * b - 4.0 * a * c)) / (2.0 * a);
        // Glow undone.
        const double saturation = rgb_saturation(aces);
        const double glow = 1.0 + glow_inverse(yc(aces), 0.05 * sigmoid((saturation - 0.4) / 0.2), 0.08);
        for (auto& v : aces) v *= glow;
        return aces;
    }

    const Mat& ap0_to_ap1() const { return ap0_to_ap1_; }
    const Mat& ap1_to_ap0() const { return ap1_to_ap0_; }

private:
    static double rgb_saturation(const Vec& v) {
        const double hi = std::max({v[0], v[1], v[2]}), lo = std::min({v[0], v[1], v[2]});
        return (std::max(hi, 1e-10) - std::max(lo, 1e-10)) / std::max(hi, 1e-2);
    }
    static double yc(const Vec& v) {
        const double r = v[0], g = v[1], b = v[2];
        const double chroma = std::sqrt(std::max(0.0, b * (b - g) + g * (g - r) + r * (r - b)));
        return (b + g + r + 1.75 * chroma) / 3.0;
    }
    static double sigmoid(double x) {
        const double t = std::max(1.0 - std::abs(x / 2.0), 0.0);
        const double sign = x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0;
        return (1.0 + sign * (1.0 - t * t)) / 2.0;
    }
    static double glow_forward(double yc_in, double gain, double mid) {
        if (yc_in <= 2.0 / 3.0 * mid) return gain;
        if (yc_in >= 2.0 * mid) return 0.0;
        return gain * (mid / yc_in - 0.5);
    }
    static double glow_inverse(double yc_out, double gain, double mid) {
        if (yc_out <= (1.0 + gain) * 2.0 / 3.0 * mid) return -gain / (1.0 + gain);
        if (yc_out >= 2.0 * mid) return 0.0;
        return gain * (mid / yc_out - 0.5) / (gain / 2.0 - 1.0);
    }
    // Hue in degrees around red (-180 .. 180), NaN for a grey.
    static double centred_hue(const Vec& v) {
        if (v[0] == v[1] && v[1] == v[2]) return std::nan("");
        double hue = 180.0 / M_PI * std::atan2(std::sqrt(3.0) * (v[1] - v[2]), 2.0 * v[0] - v[1] - v[2]);
        if (hue < 0) hue += 360.0;
        if (hue > 180.0) hue -= 360.0;
        return hue;
    }
    // A cubic B-spline bump of width w centred on 0, 1 at its peak.
    static double basis_shaper(double x, double w) {
        static const double m[4][4] = {{-1. / 6, 3. / 6, -3. / 6, 1. / 6},
                                       {3. / 6, -6. / 6, 3. / 6, 0.},
                                       {-3. / 6, 0., 3. / 6, 0.},
                                       {1. / 6, 4. / 6, 1. / 6, 0.}};
        if (!(x > -w / 2 && x < w / 2)) return 0.0;
        const double coord = (x + w / 2) * 4.0 / w;
        const int j = static_cast<int>(coord);
        const double t = coord - j;
        const double mono[4] = {t * t * t, t * t, t, 1.0};
        const int column = 3 - j;
        double y = 0;
        for (int i = 0; i < 4; ++i) y += mono[i] * m[i][column];
        return y * 1.5;
    }
    double red_weight(const Vec& v) const {
        const double hue = centred_hue(v);
        return std::isnan(hue) ? 0.0 : basis_shaper(hue, 135.0);
    }
    // Luminance (Y of AP1) raised to a power, chromaticity kept.
    Vec surround(const Vec& rgb, double power) const {
        const Vec xyz = mul(ap1_to_xyz_, rgb);
        const double y = std::max(xyz[1], 0.0);
        const double scale = y > 0 ? std::pow(y, power) / y : 0.0;
        return mul(xyz_to_ap1_, Vec{xyz[0] * scale, xyz[1] * scale, xyz[2] * scale});
    }

    Mat ap0_to_ap1_, ap1_to_ap0_, ap1_to_xyz_, xyz_to_ap1_, rrt_sat_, rrt_sat_inverse_, odt_sat_, odt_sat_inverse_,
        ap1_to_display_, display_to_ap1_;
};

enum class GamutClip { TowardsLuminance, PerChannel };

// Rec.709 luminance weights (the middle row of its RGB -> XYZ matrix).
const Vec rec709_luminance = rgb_to_xyz(rec709)[1];

Vec clip_into_gamut(Vec x, GamutClip how) {
    if (how == GamutClip::PerChannel) {
        for (auto& c : x) c = std::clamp(c, 0.0, 1.0);
        return x;
    }
    if (std::min({x[0], x[1], x[2]}) < 0) {
        const double y = rec709_luminance[0] * x[0] + rec709_luminance[1] * x[1] + rec709_luminance[2] * x[2];
        if (y <= 0) return {0, 0, 0};
        double s = 1.0;
        for (double c : x)
            if (c < 0) s = std::min(s, y / (y - c));
        for (auto& c : x) c = std::max(0.0, y + s * (c - y));
    }
    const double peak = std::max({x[0], x[1], x[2]});
    if (peak > 1)
        for (auto& c : x) c /= peak;
    return x;
}

struct Params {
    bool has_tone;
    Tone tone;
    double inset_r, inset_g, inset_b, outset;
};

struct Pair {
    const char* name;
    Primaries primaries;
    double (*decode)(double);
    double (*encode)(double);
    GamutClip clip;
    Params params;
    bool output_transform = false;  // the ACES output transform instead of a tone curve
};

// Fitted constants (see --fit); pair 2 has no tone curve.
Pair pairs[4] = {
    {"ACEScct (AP1)", ap1, acescct_decode, acescct_encode, GamutClip::PerChannel, {false, {}, 0, 0, 0, 0}, true},
    {"DVR wide gamut / Rec.709",
     wide_gamut,
     bt709_decode,
     bt709_encode,
     GamutClip::TowardsLuminance,
     {false, {}, 0, 0, 0, 0}},
    {"DVR wide gamut / intermediate",
     wide_gamut,
     intermediate_decode,
     intermediate_encode,
     GamutClip::PerChannel,
     {true,
      {2.544682194266277e-05, 0.0011128278683629222, 1.0312830033123679, 0.9911735385333722, 0.7584442504599056},
      0.001543251576080433,
      0.002376477990867596,
      5.7483585224964999e-15,
      0.0053556047082851943}},
    {"Cineon film log",
     rec709,
     cineon_decode,
     cineon_encode,
     GamutClip::TowardsLuminance,
     {true,
      {-0.0056508008653157384, 0.021609124837003044, 2.6470957073909798, 47.843000635330895, 0.41866007586063414},
      0.000699813336890279,
      0.10755998178570182,
      0.11185424450691825,
      0.13010276399451837}},
};

class Transform {
public:
    Transform(const Pair& pair, const Params& p) : pair_(pair), p_(p) {
        to_working_ = conversion(pair.primaries, rec709);
        from_working_ = inverse(to_working_);
        inset_ = inset(p.inset_r, p.inset_g, p.inset_b);
        inset_inverse_ = inverse(inset_);
        outset_ = inset(p.outset, p.outset, p.outset);
        outset_inverse_ = inverse(outset_);
    }

    // Input encoding -> working encoding.
    Vec inverse_direction(const Vec& v) const {
        Vec s{pair_.decode(v[0]), pair_.decode(v[1]), pair_.decode(v[2])};
        if (pair_.output_transform) {
            Vec d = output_.render(mul(output_.ap1_to_ap0(), s));
            for (auto& c : d) c = display_encode(c);
            return d;
        }
        if (p_.has_tone) {
            s = mul(inset_, s);
            for (auto& c : s) c = p_.tone.apply(c);
            s = mul(outset_inverse_, s);
        }
        Vec d = clip_into_gamut(mul(to_working_, s), pair_.clip);
        for (auto& c : d) c = std::clamp(bt709_encode(c), 0.0, 1.0);
        return d;
    }

    // Working encoding -> input encoding.
    Vec forward_direction(const Vec& w) const {
        Vec d;
        if (pair_.output_transform) {
            d = mul(output_.ap0_to_ap1(),
                    output_.unrender(Vec{display_decode(w[0]), display_decode(w[1]), display_decode(w[2])}));
        } else {
            d = mul(from_working_, Vec{bt709_decode(w[0]), bt709_decode(w[1]), bt709_decode(w[2])});
        }
        if (p_.has_tone) {
            d = mul(outset_, d);
            for (auto& c : d) c = p_.tone.invert(c);
            d = mul(inset_inverse_, d);
        }
        for (auto& c : d) c = std::clamp(pair_.encode(c), 0.0, 1.0);
        return d;
    }

private:
    const Pair& pair_;
    Params p_;
    Mat to_working_, from_working_, inset_, inset_inverse_, outset_, outset_inverse_;
    OutputTransform output_;
};

// The entries listed for every table: lattice index (r, g, b) -> value.
struct Sample {
    int index[3];
    double value[3];
};
struct PairSamples {
    Sample forward[4], inverse[4];
};
const PairSamples listed[4] = {
    {{{{0, 0, 0}, {0.09387, 0.09387, 0.09387}},
      {{32, 32, 32}, {0.44857, 0.44857, 0.44857}},
      {{64, 64, 64}, {0.78459, 0.78459, 0.78459}},
      {{64, 0, 0}, {0.57241, 0.37027, 0.22274}}},
     {{{0, 0, 0}, {0, 0, 0}},
      {{32, 32, 32}, {0.67338, 0.67336, 0.67336}},
      {{64, 64, 64}, {1, 1, 1}},
      {{64, 0, 0}, {1, 0.94955, 0.93938}}}},
    {{{{0, 0, 0}, {0, 0, 0}},
      {{32, 32, 32}, {0.49999, 0.49999, 0.49999}},
      {{64, 64, 64}, {1, 1, 1}},
      {{64, 0, 0}, {0.74949, 0.24919, 0.22149}}},
     {{{0, 0, 0}, {0, 0, 0}},
      {{32, 32, 32}, {0.50001, 0.50001, 0.50001}},
      {{64, 64, 64}, {1, 1, 1}},
      {{64, 0, 0}, {0.99614, 0, 0.10487}}}},
    {{{{0, 0, 0}, {0, 0, 0}},
      {{32, 32, 32}, {0.36797, 0.36797, 0.36797}},
      {{64, 64, 64}, {1, 1, 1}},
      {{64, 0, 0}, {0.53214, 0.17888, 0.15306}}},
     {{{0, 0, 0}, {0, 0, 0}},
      {{32, 32, 32}, {0.70398, 0.70398, 0.70398}},
      {{64, 64, 64}, {0.99695, 0.99695, 0.99695}},
      {{64, 0, 0}, {1, 0, 0}}}},
    {{{{0, 0, 0}, {0, 0, 0}},
      {{32, 32, 32}, {0.45897, 0.45897, 0.45897}},
      {{64, 64, 64}, {1, 1, 1}},
      {{64, 0, 0}, {0.96776, 0, 0}}},
     {{{0, 0, 0}, {0.09287, 0.09287, 0.09287}},
      {{32, 32, 32}, {0.52493, 0.52493, 0.52493}},
      {{64, 64, 64}, {1, 1, 1}},
      {{64, 0, 0}, {1, 0.09287, 0.09287}}}},
};

constexpr int lattice = 65;

Vec lattice_point(const int index[3]) {
    return {index[0] / 64.0, index[1] / 64.0, index[2] / 64.0};
}

// Largest difference over the listed entries; `sum_squares` receives the sum
// of squared differences when given.
double sample_error(int k, const Transform& t, double* sum_squares = nullptr, bool print = false) {
    double worst = 0, sum = 0;
    for (int direction = 0; direction < 2; ++direction) {
        const Sample* samples = direction == 0 ? listed[k].forward : listed[k].inverse;
        for (int i = 0; i < 4; ++i) {
            const Sample& s = samples[i];
            const Vec got = direction == 0 ? t.forward_direction(lattice_point(s.index))
                                           : t.inverse_direction(lattice_point(s.index));
            double e = 0;
            for (int c = 0; c < 3; ++c) {
                const double d = std::abs(got[c] - s.value[c]);
                e = std::max(e, d);
                sum += d * d;
            }
            worst = std::max(worst, e);
            if (print)
                std::printf(
                    "pair %d %s (%d, %d, %d): listed (%.5f, %.5f, %.5f), computed (%.5f, %.5f, %.5f), "
                    "difference %.5f\n",
                    k + 1, direction == 0 ? "forward" : "inverse", s.index[0], s.index[1], s.index[2], s.value[0],
                    s.value[1], s.value[2], got[0], got[1], got[2], e);
        }
    }
    if (sum_squares) *sum_squares = sum;
    return worst;
}

// --- fitting ---------------------------------------------------------------

std::vector<double> to_vector(const Params& p) {
    return {p.tone.b, p.tone.d0, p.tone.d_max, p.tone.k, p.tone.n, p.inset_r, p.inset_g, p.inset_b, p.outset};
}
Params from_vector(const std::vector<double>& x) {
    return {true, {x[0], x[1], x[2], x[3], x[4]}, x[5], x[6], x[7], x[8]};
}
bool plausible(const std::vector<double>& x) {
    if (x[2] <= x[1] + 0.01 || x[3] <= 0 || x[4] <= 0.05) return false;
    for (int i = 5; i < 9; ++i)
        if (x[i] < 0 || x[i] > 0.9) return false;
    return true;
}

std::vector<double> nelder_mead(const std::function<double(const std::vector<double>&)>& f, std::vector<double> x0,
                                int iterations, double scale) {
    const std::size_t n = x0.size();
    std::vector<std::vector<double>> pts{x0};
    for (std::size_t i = 0; i < n; ++i) {
        auto y = x0;
        y[i] = y[i] != 0 ? y[i] * (1 + scale) : scale * 0.1;
        pts.push_back(y);
    }
    std::vector<double> vals;
    for (auto& p : pts) vals.push_back(f(p));
    for (int it = 0; it < iterations; ++it) {
        std::vector<std::size_t> order(n + 1);
        for (std::size_t i = 0; i <= n; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return vals[a] < vals[b]; });
        auto p2 = pts;
        auto v2 = vals;
        for (std::size_t i = 0; i <= n; ++i) {
            pts[i] = p2[order[i]];
            vals[i] = v2[order[i]];
        }
        std::vector<double> c(n, 0.0);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) c[j] += pts[i][j] / n;
        auto along = [&](double t) {
            std::vector<double> r(n);
            for (std::size_t j = 0; j < n; ++j) r[j] = c[j] + t * (pts[n][j] - c[j]);
            return r;
        };
        auto r = along(-1.0);
        const double fr = f(r);
        if (fr < vals[0]) {
            auto e = along(-2.0);
            const double fe = f(e);
            if (fe < fr)
                pts[n] = e, vals[n] = fe;
            else
                pts[n] = r, vals[n] = fr;
        } else if (fr < vals[n - 1]) {
            pts[n] = r, vals[n] = fr;
        } else {
            auto cc = along(0.5);
            const double fc = f(cc);
            if (fc < vals[n]) {
                pts[n] = cc, vals[n] = fc;
            } else {
                for (std::size_t i = 1; i <= n; ++i) {
                    for (std::size_t j = 0; j < n; ++j) pts[i][j] = pts[0][j] + 0.5 * (pts[i][j] - pts[0][j]);
                    vals[i] = f(pts[i]);
                }
            }
        }
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i <= n; ++i)
        if (vals[i] < vals[best]) best = i;
    return pts[best];
}

int fit(int k, int restarts) {
    vorlance::gen::Rng rng(vorlance::gen::Rng::seed_of("input space fit", static_cast<std::uint64_t>(k)));
    auto cost = [&](const std::vector<double>& x, bool minimax) {
        if (!plausible(x)) return 1e9;
        const Transform t(pairs[k], from_vector(x));
        double sum = 0;
        const double worst = sample_error(k, t, &sum);
        return std::isfinite(worst) ? (minimax ? worst : sum) : 1e9;
    };
    std::vector<double> best = to_vector(pairs[k].params);
    double best_value = cost(best, true);
    for (int r = 0; r < restarts; ++r) {
        std::vector<double> x = {rng.uniform(-0.006, 0.003), rng.uniform(0.0, 0.03), rng.uniform(1.0, 1.5),
                                 rng.uniform(0.2, 2.0),      rng.uniform(0.7, 1.8),  rng.uniform(0.0, 0.5),
                                 rng.uniform(0.0, 0.5),      rng.uniform(0.0, 0.5),  rng.uniform(0.0, 0.3)};
        if (r == 0) x = best;
        x = nelder_mead([&](const std::vector<double>& v) { return cost(v, false); }, x, 6000, 0.3);
        x = nelder_mead([&](const std::vector<double>& v) { return cost(v, true); }, x, 4000, 0.05);
        x = nelder_mead([&](const std::vector<double>& v) { return cost(v, true); }, x, 4000, 0.01);
        const double v = cost(x, true);
        if (v < best_value) {
            best_value = v;
            best = x;
            std::printf("restart %d: largest difference %.6f\n", r, v);
        }
    }
    std::printf("pair %d constants:", k + 1);
    for (double v : best) std::printf(" %.17g", v);
    std::printf("\n");
    sample_error(k, Transform(pairs[k], from_vector(best)), nullptr, true);
    return 0;
}

// --- generation ------------------------------------------------------------

int generate(int k, const std::string& output) {
    const Pair& pair = pairs[k];
    const Transform t(pair, pair.params);
    std::printf("pair %d (%s): working encoding Rec.709 primaries, D65, BT.709 curve\n", k + 1, pair.name);
    if (pair.output_transform) {
        std::printf("  ACES reference rendering and Rec.709 output transform, display encoded with a 2.4 power\n");
    } else if (pair.params.has_tone) {
        const Params& p = pair.params;
        std::printf("  tone curve b %.6g d0 %.6g D %.6g k %.6g n %.6g, inset %.4g %.4g %.4g, outset %.4g\n", p.tone.b,
                    p.tone.d0, p.tone.d_max, p.tone.k, p.tone.n, p.inset_r, p.inset_g, p.inset_b, p.outset);
    } else {
        std::printf("  gamut conversion only, no tone curve\n");
    }
    std::printf("  out-of-gamut colours: %s\n",
                pair.clip == GamutClip::PerChannel ? "clipped per channel" : "pulled towards their luminance");
    const double worst = sample_error(k, t, nullptr, true);
    std::printf("  largest difference from the listed entries: %.5f\n", worst);

    const std::size_t entries = std::size_t{lattice} * lattice * lattice;
    std::vector<float> data(entries * 4 * 2);
    float* forward = data.data();
    float* inverse_table = data.data() + entries * 4;
    for (int b = 0; b < lattice; ++b)
        for (int g = 0; g < lattice; ++g)
            for (int r = 0; r < lattice; ++r) {
                const std::size_t at = 4 * (r + lattice * (g + std::size_t{lattice} * b));
                const Vec v{r / 64.0, g / 64.0, b / 64.0};
                const Vec f = t.forward_direction(v), i = t.inverse_direction(v);
                for (int c = 0; c < 3; ++c) {
                    forward[at + c] = static_cast<float>(f[c]);
                    inverse_table[at + c] = static_cast<float>(i[c]);
                }
                forward[at + 3] = inverse_table[at + 3] = 1.0f;
            }
    vorlance::gen::write_file_atomically(output, data.data(), data.size() * sizeof(float));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc >= 3 && std::string(argv[1]) == "--fit") {
            const int k = std::atoi(argv[2]);
            if (k != 3 && k != 4) throw std::invalid_argument("only pairs 3 and 4 have fitted constants");
            return fit(k - 1, argc > 3 ? std::atoi(argv[3]) : 20);
        }
        if (argc != 3 && argc != 4) {
            std::fprintf(stderr,
                         "usage: gen_input_space_tables <pair 1-4> <output file> [summary file]\n"
                         "       gen_input_space_tables --fit <pair 1, 3 or 4> [restarts]\n");
            return 2;
        }
        const int k = std::atoi(argv[1]);
        if (k < 1 || k > 4) throw std::invalid_argument("pair must be 1 to 4");
        if (argc == 4) vorlance::gen::send_summary_to(argv[3]);
        return generate(k - 1, argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_input_space_tables: %s\n", e.what());
        return 1;
    }
}
