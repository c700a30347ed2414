#pragma once
// Host references of the shared colour functions, written from the public
// definitions of what they compute: the sRGB (IEC 61966-2-1) and Rec.709
// transfer curves, hue/saturation/value by its sector definition, CIE 1976
// L*a*b* through XYZ with the sRGB matrices and the D65 white, the analogue
// Rec.601 YUV, the non-separable blend helpers ClipColor and SetLum of layer
// compositing, and the blend modes. Everything is computed in double from
// float inputs; a branch on an input is taken by the float comparison the
// device makes.

#include <algorithm>
#include <array>
#include <cmath>

namespace vorlance::color_reference {

using rgb = std::array<double, 3>;
using rgba = std::array<double, 4>;

inline rgb of(float r, float g, float b) {
    return {r, g, b};
}

// ---- Transfer curves of one value.
inline double rec709_encode(float x) {
    return x < 0.018f ? 4.5 * x : 1.099 * std::pow(double(x), 0.45) - 0.099;
}
inline double rec709_decode(float x) {
    return x < 0.081f ? x / 4.5 : std::pow((double(x) + 0.099) / 1.099, 1.0 / 0.45);
}
inline double srgb_encode(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}
inline double srgb_decode(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
inline double srgb_encode(float c) {
    return c <= 0.0031308f ? 12.92 * c : srgb_encode(double(c));
}
inline double srgb_decode(float c) {
    return c <= 0.04045f ? c / 12.92 : srgb_decode(double(c));
}

// ---- Luma with the Rec.601 weights.
inline double lum(const rgb& c) {
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}

// ---- Hue, saturation, value: hue in 0 .. 1 from the sector of the largest
// component, saturation (max - min) / max (0 for black), value max.
inline rgb rgb_to_hsv(const rgb& c) {
    const double mx = std::max({c[0], c[1], c[2]});
    const double mn = std::min({c[0], c[1], c[2]});
    const double d = mx - mn;
    double h = 0.0;
    if (d > 0.0) {
        if (mx == c[0]) {
            h = (c[1] - c[2]) / d;
            if (h < 0.0) h += 6.0;
        } else if (mx == c[1]) {
            h = (c[2] - c[0]) / d + 2.0;
        } else {
            h = (c[0] - c[1]) / d + 4.0;
        }
    }
    return {h / 6.0, mx != 0.0 ? d / mx : 0.0, mx};
}
inline rgb hsv_to_rgb(const rgb& hsv) {
    const double h6 = (hsv[0] - std::floor(hsv[0])) * 6.0;
    const double s = hsv[1], v = hsv[2];
    const int sector = std::min(static_cast<int>(h6), 5);
    const double f = h6 - sector;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
        case 0:
            return {v, t, p};
        case 1:
            return {q, v, p};
        case 2:
            return {p, v, t};
        case 3:
            return {p, q, v};
        case 4:
            return {t, p, v};
        default:
            return {v, p, q};
    }
}

// ---- CIE L*a*b* through XYZ (0 .. 100), sRGB primaries, D65 white.
inline constexpr rgb d65_white = {95.047, 100.0, 108.883};
inline constexpr double lab_epsilon = 0.008856;  // (6/29)^3, as the system rounds it
inline constexpr double lab_slope = 7.787;       // (29/6)^2 / 3, likewise

// An sRGB-encoded colour to XYZ: decoded (the curve's branch taken on the
// float input), then the IEC 61966-2-1 matrix scaled by 100.
inline rgb rgb_to_xyz(const std::array<float, 3>& c) {
    rgb l;
    for (int i = 0; i < 3; ++i) l[i] = srgb_decode(c[i]);
    return {41.24 * l[0] + 35.76 * l[1] + 18.05 * l[2], 21.26 * l[0] + 71.52 * l[1] + 7.22 * l[2],
            1.93 * l[0] + 11.92 * l[1] + 95.05 * l[2]};
}
inline double lab_f(double v) {
    return v > lab_epsilon ? std::cbrt(v) : lab_slope * v + 16.0 / 116.0;
}
inline double lab_f_inverse(double v) {
    return v * v * v > lab_epsilon ? v * v * v : (v - 16.0 / 116.0) / lab_slope;
}
inline rgb xyz_to_lab(const rgb& xyz) {
    const double x = lab_f(xyz[0] / d65_white[0]), y = lab_f(xyz[1] / d65_white[1]), z = lab_f(xyz[2] / d65_white[2]);
    return {116.0 * y - 16.0, 500.0 * (x - y), 200.0 * (y - z)};
}
inline rgb lab_to_xyz(const rgb& lab) {
    const double y = (lab[0] + 16.0) / 116.0;
    const double x = lab[1] / 500.0 + y;
    const double z = y - lab[2] / 200.0;
    return {lab_f_inverse(x) * d65_white[0], lab_f_inverse(y) * d65_white[1], lab_f_inverse(z) * d65_white[2]};
}
// XYZ to sRGB-encoded values, clamped to 0 .. 1.
inline rgb xyz_to_rgb(const rgb& xyz) {
    const double x = xyz[0] / 100, y = xyz[1] / 100, z = xyz[2] / 100;
    const rgb l = {3.2406 * x - 1.5372 * y - 0.4986 * z, -0.9689 * x + 1.8758 * y + 0.0415 * z,
                   0.0557 * x - 0.2040 * y + 1.0570 * z};
    rgb out;
    for (int i = 0; i < 3; ++i) out[i] = std::clamp(srgb_encode(l[i]), 0.0, 1.0);
    return out;
}

// ---- Normalised YUV.
inline rgb rgb_to_yuv(const rgb& c) {
    return {0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2], -0.14713 * c[0] - 0.28886 * c[1] + 0.436 * c[2],
            0.615 * c[0] - 0.51499 * c[1] - 0.10001 * c[2]};
}
inline rgb yuv_to_rgb(const rgb& c) {
    return {c[0] + 1.13983 * c[2], c[0] - 0.39465 * c[1] - 0.58060 * c[2], c[0] + 2.03211 * c[1]};
}

// ---- The soft tonal split: a Gaussian bell, a spike for a width of 0.
inline double split_compression(double luma, double mu, double point) {
    if (point == 0.0) return luma == mu ? 1.0 : 0.0;
    const double t = (luma - mu) / point;
    return std::exp(-0.5 * t * t);
}

// ---- ClipColor and SetLum of non-separable blending: the colour brought
// into 0 .. 1 around its luma. A grey (min = max = luma) takes the formulas'
// value along the grey line: 0 below 0, 1 above 1.
inline rgb clip_color(rgb c) {
    const double l = lum(c);
    const double n = std::min({c[0], c[1], c[2]});
    const double x = std::max({c[0], c[1], c[2]});
    if (n < 0)
        for (double& u : c) u = l > n ? l + (u - l) * l / (l - n) : 0.0;
    if (x > 1)
        for (double& u : c) u = x > l ? l + (u - l) * (1 - l) / (x - l) : 1.0;
    return c;
}
inline rgb set_lum(rgb c, double l) {
    const double d = l - lum(c);
    for (double& u : c) u += d;
    return clip_color(c);
}

inline double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}
inline double mix(double a, double b, double t) {
    return a + (b - a) * t;
}

// ---- The blend modes (VRLN_BlendingMode) of base and overlay with a
// four-component opacity; R is the overlay at the opacity's alpha.
inline rgba blend(const rgba& base, const rgba& over, int mode, const rgba& opacity) {
    const rgba r = {over[0], over[1], over[2], opacity[3]};
    const rgb b = {base[0], base[1], base[2]};
    rgba m;
    switch (mode) {
        case 0: {  // Porter-Duff over
            const double a = r[3] + base[3] * (1 - r[3]);
            const double q = a > 0 ? a : (a + 1 > 0 ? a + 1 : 1);
            for (int i = 0; i < 3; ++i) m[i] = clamp01((r[i] * r[3] + base[i] * base[3] * (1 - r[3])) / q);
            m[3] = clamp01(a);
            break;
        }
        case 1:    // luminosity
        case 2: {  // colour
            const rgb o = {r[0], r[1], r[2]};
            const rgb s = mode == 1 ? set_lum(b, lum(o)) : set_lum(o, lum(b));
            for (int i = 0; i < 3; ++i) m[i] = b[i] * (1 - r[3]) + s[i] * r[3];
            m[3] = base[3];
            break;
        }
        case 3:
            for (int i = 0; i < 4; ++i) m[i] = mix(base[i], over[i], opacity[3]);
            break;
        case 4:  // overlay, premultiplied
            for (int i = 0; i < 3; ++i) {
                const double bc = base[i], ba = base[3], v = r[i], va = r[3];
                m[i] = 2 * bc < ba ? 2 * v * bc + v * (1 - ba) + bc * (1 - va)
                                   : va * ba - 2 * (ba - bc) * (va - v) + v * (1 - ba) + bc * (1 - va);
            }
            m[3] = 1;
            break;
        case 5:
        case 6:
            for (int i = 0; i < 4; ++i) {
                const double e = mode == 5 ? std::min(over[i], base[i]) : std::max(over[i], base[i]);
                m[i] = mix(base[i], e, opacity[3]);
            }
            break;
        case 7:
        case 8:
            for (int i = 0; i < 3; ++i) {
                const double e = clamp01(mode == 7 ? b[i] + r[i] : b[i] - r[i]);
                m[i] = clamp01(mix(b[i], e, r[3]));
            }
            m[3] = 1;
            break;
        default:
            m = r;
    }
    rgba out;
    for (int i = 0; i < 3; ++i) out[i] = mix(base[i], m[i], clamp01(opacity[i]));
    out[3] = m[3];
    return out;
}

}  // namespace vorlance::color_reference
