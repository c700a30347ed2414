#pragma once
// Host references of the film stages, written from their definitions: what a
// stage's kernel computes, computed on the host in double precision from float
// inputs (a branch is chosen by the same float comparison the device makes),
// for the stage tests and the film cross-backend table. The reads of the GPU
// library (sampled_color) come from its own references (HostReference.h), the
// shared colour functions from ColorReference.h.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "ColorReference.h"
#include "HostReference.h"

namespace vorlance::film_reference {

using color_reference::rec709_decode;
using color_reference::rec709_encode;
using color_reference::srgb_decode;
using color_reference::srgb_encode;

// Film normalize of one colour: red, green and blue through both curves in
// order, alpha kept.
inline std::array<float, 4> film_normalize(const std::array<float, 4>& c, bool direction) {
    std::array<float, 4> out = c;
    for (int i = 0; i < 3; ++i) {
        out[i] =
            direction ? float(srgb_decode(float(rec709_encode(c[i])))) : float(srgb_encode(float(rec709_decode(c[i]))));
    }
    return out;
}

// Film normalize of a source image into a destination of width x height.
inline std::vector<float> film_normalize(const reference::HostImage& source, int width, int height, bool direction) {
    std::vector<float> out;
    out.reserve(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto c = film_normalize(reference::ref_sampled_color(source, width, height, x, y), direction);
            out.insert(out.end(), c.begin(), c.end());
        }
    return out;
}

// ---- Helpers of the single-pass stages.
using color_reference::clamp01;
using color_reference::mix;
using color_reference::rgb;
using color_reference::rgba;
using texel = std::array<float, 4>;

inline double smoothstep(double e0, double e1, double x) {
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}
inline rgb rgb_of(const texel& c) {
    return {c[0], c[1], c[2]};
}
inline texel texel_of(const rgb& c, double alpha) {
    return {float(c[0]), float(c[1]), float(c[2]), float(alpha)};
}
// The blend of two colours with one opacity for all four channels; the float3
// form blends both as opaque.
inline rgba blend(const rgba& base, const rgba& over, int mode, double opacity) {
    return color_reference::blend(base, over, mode, {opacity, opacity, opacity, opacity});
}
inline rgb blend(const rgb& base, const rgb& over, int mode, double opacity) {
    const rgba r = blend(rgba{base[0], base[1], base[2], 1.0}, rgba{over[0], over[1], over[2], 1.0}, mode, opacity);
    return {r[0], r[1], r[2]};
}
inline rgba rgba_of(const texel& c) {
    return {c[0], c[1], c[2], c[3]};
}

// A pixel-local stage over a source image at the destination's size.
template <class Pixel>
std::vector<float> apply(const reference::HostImage& source, int width, int height, Pixel pixel) {
    std::vector<float> out;
    out.reserve(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const texel c = pixel(reference::ref_sampled_color(source, width, height, x, y));
            out.insert(out.end(), c.begin(), c.end());
        }
    return out;
}

// ---- Film compression: the arguments the stage binds.
struct FilmCompressionArgs {
    float highlights_tone;       // impact, 0 .. 1
    float highlights_threshold;  // range, 0 .. 0.9
    float white_point;           // 0.5 .. 1.2
    float preserve_saturation;   // colour density, 0 .. 1
};

inline texel film_compression(const texel& c, const FilmCompressionArgs& a) {
    static constexpr rgb weights = {0.2125, 0.7154, 0.0721};
    const rgb in = rgb_of(c);
    double luma = 0, luma2 = 0;
    for (int i = 0; i < 3; ++i) {
        luma += clamp01(1.0 - in[i]) * weights[i];
        luma2 += in[i] * weights[i];
    }
    const double t = a.highlights_threshold;
    const double opacity =
        smoothstep(0, 1, color_reference::split_compression(1 - 1.5 * luma * luma, 1.6 - t * t, 0.4 + t * t));
    const double wp = a.white_point == 0.0f ? 0.000001 : a.white_point;
    rgb h;
    for (int i = 0; i < 3; ++i) {
        // x * x^e clamped: 0 for x <= 0, where the power has no real value.
        const double x = in[i];
        h[i] = x > 0 ? clamp01(x * std::pow(x, 3.5 * a.highlights_tone)) : 0.0;
        h[i] = clamp01(h[i] / wp);
    }
    const rgba curved = {h[0], h[1], h[2], 1.0};
    const rgba lum_blend = blend(rgba_of(c), curved, 1, luma2);
    const rgba normal_blend = blend(rgba_of(c), curved, 0, luma2);
    rgb out;
    for (int i = 0; i < 3; ++i) {
        const double v = mix(lum_blend[i], normal_blend[i], a.preserve_saturation);
        out[i] = mix(in[i], v, clamp01(opacity));
    }
    return texel_of(out, 1.0);
}

// ---- Source boost.
struct SourceBoostArgs {
    float exposure;      // stops
    float gain;          // contrast, -1 .. 1
    float base_line_in;  // midtone, -0.5 .. 0.5
    float gain_color;    // colour contrast, 0 .. 1
    float color_boost;   // -1 .. 1
    bool developer_enabled;
};

inline double sigmoid_scale(double sg) {
    return 2.0 / (1.0 + std::exp(-sg)) - 1.0;
}
inline double normalized_sigmoid(double x, double sg) {
    return (1.0 / sigmoid_scale(sg)) * (2.0 / (1.0 + std::exp(-x * sg)) - 1.0);
}
// The inverse; beyond the sigmoid's reach (where the logarithm has no value)
// it is the infinity of the side, as the stage holds it.
inline double normalized_inverse_sigmoid(double x, double sg) {
    const double p = clamp01(x * sigmoid_scale(sg) / 2.0 + 0.5);
    return -std::log(1.0 / p - 1.0) / sg;
}
inline double boost_luma(double x, double base_line, float sg, bool inverse) {
    const double base = 0.5 + base_line;
    double v = x - base;
    if (std::fabs(sg) >= 0.0001f) v = inverse ? normalized_inverse_sigmoid(v, sg) : normalized_sigmoid(v, sg);
    return v + base;
}

inline texel source_boost(const texel& c, const SourceBoostArgs& a) {
    rgb v = rgb_of(c);
    if (a.developer_enabled) {
        const float sg = 5.0f * a.gain;
        const double base_line = -double(a.base_line_in);
        const rgb before = v;
        for (double& u : v) u = clamp01(boost_luma(u, base_line, std::fabs(sg), sg < 0));
        const rgb carried = blend(before, v, 1, 1.0);
        for (int i = 0; i < 3; ++i) v[i] = mix(carried[i], v[i], a.gain_color);
        rgb yuv = color_reference::rgb_to_yuv(v);
        const float cb = 5.0f * a.color_boost + 0.00001f;
        for (int i = 1; i < 3; ++i) {
            if (std::fabs(cb) < 0.0001f) continue;
            yuv[i] = cb >= 0 ? normalized_sigmoid(2 * yuv[i], cb) / 2 : normalized_inverse_sigmoid(yuv[i], -cb);
        }
        v = color_reference::yuv_to_rgb(yuv);
    }
    for (double& u : v) u = clamp01(u * std::exp2(double(a.exposure)));
    return texel_of(v, c[3]);
}

// ---- White balance: the illuminant that temperature and tint pick, on the
// daylight locus, adapted to D65 in CAT02 LMS.
inline rgb white_balance(const rgb& c, double t1, double t2) {
    const double x = 0.31271 - t1 * (t1 < 0 ? 0.1 : 0.05);
    const double y = 2.87 * x - 3 * x * x - 0.27509507 + 0.05 * t2;
    const double X = x / y, Y = 1.0, Z = (1 - x - y) / y;
    const rgb lms_white = {0.7328 * X + 0.4296 * Y - 0.1624 * Z, -0.7036 * X + 1.6975 * Y + 0.0061 * Z,
                           0.0030 * X + 0.0136 * Y + 0.9834 * Z};
    static constexpr rgb target = {0.949237, 1.03542, 1.08728};
    static constexpr double to_lms[3][3] = {
        {0.390405, 0.549941, 0.00892632}, {0.0708416, 0.963172, 0.00135775}, {0.0231082, 0.128021, 0.936245}};
    static constexpr double to_rgb[3][3] = {
        {2.85847, -1.62879, -0.024891}, {-0.210182, 1.1582, 0.000324281}, {-0.041812, -0.118169, 1.06867}};
    rgb lms, out;
    for (int i = 0; i < 3; ++i)
        lms[i] = (to_lms[i][0] * c[0] + to_lms[i][1] * c[1] + to_lms[i][2] * c[2]) * target[i] / lms_white[i];
    for (int i = 0; i < 3; ++i) out[i] = clamp01(to_rgb[i][0] * lms[0] + to_rgb[i][1] * lms[1] + to_rgb[i][2] * lms[2]);
    return out;
}
inline texel white_balance(const texel& c, float temperature, float tint) {
    return texel_of(white_balance(rgb_of(c), temperature, tint), c[3]);
}

// ---- Film saturation: the colour laid over its grey (which keeps `level` of
// the colour) in the Normal mode at opacity `saturation`.
inline texel film_saturation(const texel& c, float level, float saturation) {
    const rgb in = rgb_of(c);
    const double y = color_reference::lum(in);
    const rgba base = {mix(y, in[0], level), mix(y, in[1], level), mix(y, in[2], level), 1.0};
    const rgba out = blend(base, rgba_of(c), 0, saturation);
    return {float(out[0]), float(out[1]), float(out[2]), float(out[3])};
}

// ---- Colour head.
struct ColorHeadArgs {
    float yellow, magenta, cyan;  // -1 .. 1
    float compensation;           // the stage binds 1
    float preserve_exposure;      // 0 .. 1
    float shadows_tone, midtones_tone, highlights_tone;
    float opacity;
    int blending;  // 0 Normal, 2 Color
};

inline rgb lab_of(const rgb& c) {
    return color_reference::xyz_to_lab(color_reference::rgb_to_xyz({float(c[0]), float(c[1]), float(c[2])}));
}
inline rgb rgb_of_lab(const rgb& lab) {
    return color_reference::xyz_to_rgb(color_reference::lab_to_xyz(lab));
}
// The lightness of c taken back towards that of `original`, mixed in by
// compensation; the way back from L*a*b* clamps.
inline rgb preserve_lightness(const rgb& c, const rgb& original, double preserve, double compensation) {
    rgb lab = lab_of(c);
    lab[0] = mix(lab[0], lab_of(original)[0], preserve);
    const rgb back = rgb_of_lab(lab);
    return {mix(c[0], back[0], compensation), mix(c[1], back[1], compensation), mix(c[2], back[2], compensation)};
}

// `mask`: the colour of the gate mask at this texel, or nullptr for none.
inline texel color_head(const texel& c, const ColorHeadArgs& a, const texel* mask = nullptr) {
    static constexpr rgb p_cyan = {29 / 255.0, 203 / 255.0, 234 / 255.0};
    static constexpr rgb p_magenta = {227 / 255.0, 24 / 255.0, 227 / 255.0};
    static constexpr rgb p_yellow = {249 / 255.0, 227 / 255.0, 28 / 255.0};
    const rgb in = rgb_of(c);
    rgb result;
    for (int i = 0; i < 3; ++i) {
        const double shift = ((1 - p_cyan[i]) * a.cyan + (1 - p_magenta[i]) * a.magenta + (1 - p_yellow[i]) * a.yellow);
        result[i] = 1 - ((1 - in[i]) - shift / 3);
    }
    result = preserve_lightness(result, in, a.preserve_exposure, a.compensation);
    result = blend(in, result, a.blending, 1.0);

    const double l = 0.2125 * result[0] + 0.7154 * result[1] + 0.0721 * result[2];
    const double w_shadows = color_reference::split_compression(l, -0.05, 0.3);
    const double w_midtones = color_reference::split_compression(l, 0.5, 0.2);
    const double w_highlights = color_reference::split_compression(l, 1.0, 0.2);
    const rgb shadows = white_balance(result, a.shadows_tone, 0);
    const rgb midtones = white_balance(result, a.midtones_tone, 0);
    const rgb highlights = white_balance(result, a.highlights_tone, 0);
    rgb t;
    for (int i = 0; i < 3; ++i) {
        t[i] = clamp01(mix(result[i], midtones[i], w_midtones));
        t[i] = clamp01(mix(t[i], shadows[i], w_shadows));
        t[i] = clamp01(mix(t[i], highlights[i], w_highlights));
    }
    t = preserve_lightness(t, in, a.preserve_exposure, a.compensation);
    if (mask)
        for (int i = 0; i < 3; ++i) t[i] = mix(in[i], t[i], (*mask)[i]);
    return texel_of(blend(in, t, a.blending, a.opacity), c[3]);
}

// ---- Film expand: the levels stretch and its blend. A white point at the
// black point is a step at the black point.
inline texel film_expand(const texel& c, float black_point, float white_point, float impact, int mode) {
    rgba stretched;
    for (int i = 0; i < 4; ++i) {
        const double range = double(white_point) - black_point;
        stretched[i] = white_point == black_point ? (c[i] > black_point ? 1.0 : 0.0)
                                                  : clamp01((double(c[i]) - black_point) / range);
    }
    const rgba out = blend(rgba_of(c), stretched, mode, impact);
    return {float(out[0]), float(out[1]), float(out[2]), c[3]};
}

// ---- Output blend of the processed and the unprocessed frame, both at the
// destination's size.
inline std::vector<float> output_blend(const reference::HostImage& processed, const reference::HostImage& unprocessed,
                                       int width, int height, float opacity) {
    std::vector<float> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const texel c = reference::ref_sampled_color(processed, width, height, x, y);
            const texel s = reference::ref_sampled_color(unprocessed, width, height, x, y);
            for (int i = 0; i < 3; ++i) out.push_back(float(mix(s[i], c[i], opacity)));
            out.push_back(s[3]);
        }
    return out;
}

// The linear read of a 2D image at normalised coordinates (texel centres at
// (i + 0.5) / n, mirrored at the edges); with weights_8bit the weights are
// held with 8 fractional bits as CUDA hardware (and the stand-in) holds them.
inline texel image_read(const reference::HostImage& image, float u, float v, bool weights_8bit) {
    const float coords[2] = {u * image.width - 0.5f, v * image.height - 0.5f};
    const int sizes[2] = {image.width, image.height};
    int first[2];
    double weight[2];
    for (int k = 0; k < 2; ++k) {
        first[k] = reference::HostImage::index(coords[k]);
        const double f = coords[k] - std::floor(coords[k]);
        weight[k] = weights_8bit ? std::floor(f * 256.0 + 0.5) / 256.0 : f;
    }
    std::array<double, 4> sum{};
    for (int corner = 0; corner < 4; ++corner) {
        const int dx = corner & 1, dy = corner >> 1;
        const double factor = (dx ? weight[0] : 1 - weight[0]) * (dy ? weight[1] : 1 - weight[1]);
        const auto t = image.texel(reference::HostImage::mirror(first[0] + dx, sizes[0]),
                                   reference::HostImage::mirror(first[1] + dy, sizes[1]));
        for (int c = 0; c < 4; ++c) sum[c] += factor * t[c];
    }
    return {float(sum[0]), float(sum[1]), float(sum[2]), float(sum[3])};
}

// ---- Gate weave of a source already at the destination's size: each texel
// reads the source at its corner moved about the centre; outside the frame it
// is transparent black (the read with 8-bit weights for CUDA). `margins`, when given, receives per texel how far its
// sample lies inside the frame (negative outside), so that a comparison can
// pass over texels whose side of the edge is a matter of rounding.
inline std::vector<float> gate_weave(const reference::HostImage& source, float scale, float tx, float ty, float angle,
                                     bool weights_8bit, std::vector<double>* margins = nullptr) {
    const double w = source.width, h = source.height, a = w / h;
    std::vector<float> out;
    for (int py = 0; py < source.height; ++py)
        for (int px = 0; px < source.width; ++px) {
            double u = px / w - 0.5, v = (py / h - 0.5) / a;
            u *= scale;
            v *= scale;
            const double ru = std::cos(double(angle)) * u + std::sin(double(angle)) * v;
            const double rv = -std::sin(double(angle)) * u + std::cos(double(angle)) * v;
            const double x = ru + tx + 0.5, y = rv * a + ty + 0.5;
            texel c = {0, 0, 0, 0};
            if (x >= 0 && x <= 1 && y >= 0 && y <= 1) c = image_read(source, float(x), float(y), weights_8bit);
            out.insert(out.end(), c.begin(), c.end());
            if (margins) margins->push_back(std::min({x, 1 - x, y, 1 - y}));
        }
    return out;
}

// ---- Vignette: the arguments the stage binds.
struct VignetteArgs {
    std::array<float, 2> center;
    float start_point, end_point, exposure, ratio, opacity;
    std::array<float, 2> roi_min{0, 0}, roi_max{1, 1};
};

inline std::vector<float> vignette(const reference::HostImage& source, int width, int height, const VignetteArgs& a) {
    std::array<double, 2> lo = {a.roi_min[0], a.roi_min[1]};
    std::array<double, 2> size = {double(a.roi_max[0]) - a.roi_min[0], double(a.roi_max[1]) - a.roi_min[1]};
    if (!(size[0] > 0) || !(size[1] > 0) || lo[0] < 0 || lo[1] < 0 || a.roi_max[0] > 1 || a.roi_max[1] > 1) {
        lo = {0, 0};
        size = {1, 1};
    }
    const double rw = std::max(size[0], 1e-8), rh = std::max(size[1], 1e-8);
    const double sx = rh * width / std::max(rw * height, 1e-8);
    const double ex = a.ratio < 0 ? 1.0 : 1.0 + a.ratio, ey = a.ratio < 0 ? 1.0 - a.ratio : 1.0;
    const double s0 = sx * ex, s1 = ey;
    std::vector<float> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const texel c = reference::ref_sampled_color(source, width, height, x, y);
            const double u = lo[0] + (x + 0.5) / width * size[0], v = lo[1] + (y + 0.5) / height * size[1];
            const double d = std::hypot(u * s0 - a.center[0] * s0, v * s1 - a.center[1] * s1);
            const double t = smoothstep(a.start_point, a.end_point, d);
            const double gain = std::exp2(double(a.exposure));
            const rgba shaded = {mix(c[0], c[0] * gain, t), mix(c[1], c[1] * gain, t), mix(c[2], c[2] * gain, t), c[3]};
            const rgba r = blend(rgba_of(c), shaded, 0, a.opacity);
            for (double v4 : r) out.push_back(float(v4));
        }
    return out;
}

// ---- Stream transform: the function stages of one channel, the LUT step
// and the blend with the clamped input.
struct GammaStage {
    bool enabled;
    float base, lin_side_break, lin_side_coeff, lin_side_offset, lin_side_slope, gamma_side_break;
};
struct LogStage {
    bool enabled;
    float base, log_side_slope, log_side_offset, lin_side_slope, lin_side_offset, lin_side_break, log_side_break,
        linear_slope, linear_offset, log2_base;
};

inline double gamma_forward(float x, const GammaStage& g) {
    return x < g.lin_side_break ? double(x) * g.lin_side_coeff
                                : g.lin_side_slope * std::pow(double(x), double(g.base)) - g.lin_side_offset;
}
inline double gamma_inverse(float x, const GammaStage& g) {
    return x < g.gamma_side_break ? double(x) / g.lin_side_coeff
                                  : std::pow((double(x) + g.lin_side_offset) / g.lin_side_slope, 1.0 / g.base);
}
inline double log_forward(float x, const LogStage& l) {
    if (x < l.log_side_break) return (double(x) - l.linear_offset) / l.linear_slope;
    const double y = std::exp2((double(x) - l.log_side_offset) * l.log2_base / l.log_side_slope);
    return (y - l.lin_side_offset) / l.lin_side_slope;
}
inline double log_inverse(float x, const LogStage& l) {
    if (x < l.lin_side_break) return double(l.linear_slope) * x + l.linear_offset;
    const double y =
        std::max(double(std::numeric_limits<float>::min()), double(x) * l.lin_side_slope + l.lin_side_offset);
    return std::log2(y) * l.log_side_slope / l.log2_base + l.log_side_offset;
}

// The linear read of a 3D LUT at normalised coordinates (texel centres at
// (i + 0.5) / n, mirrored at the edges). With weights_8bit the weights are
// held with 8 fractional bits, as CUDA hardware (and the stand-in) filters:
// rounded to the nearest multiple of 1/256.
inline std::array<float, 4> lut_read(const reference::HostVolume& lut, float u, float v, float w, bool weights_8bit) {
    const float coords[3] = {u * lut.width - 0.5f, v * lut.height - 0.5f, w * lut.depth - 0.5f};
    const int sizes[3] = {lut.width, lut.height, lut.depth};
    int first[3];
    double weight[3];
    for (int k = 0; k < 3; ++k) {
        first[k] = reference::HostImage::index(coords[k]);
        const double f = coords[k] - std::floor(coords[k]);
        weight[k] = weights_8bit ? std::floor(f * 256.0 + 0.5) / 256.0 : f;
    }
    std::array<double, 4> sum{};
    for (int corner = 0; corner < 8; ++corner) {
        double factor = 1;
        int at[3];
        for (int k = 0; k < 3; ++k) {
            const int step = (corner >> k) & 1;
            factor *= step ? weight[k] : 1 - weight[k];
            at[k] = reference::HostImage::mirror(first[k] + step, sizes[k]);
        }
        const auto t = lut.texel(at[0], at[1], at[2]);
        for (int c = 0; c < 4; ++c) sum[c] += factor * t[c];
    }
    return {float(sum[0]), float(sum[1]), float(sum[2]), float(sum[3])};
}

struct StreamArgs {
    GammaStage gamma;
    LogStage log;
    bool forward;
    bool lut_enabled, function_enabled, acescct;
    float impact;
    const reference::HostVolume* lut = nullptr;
    bool weights_8bit = false;  // the LUT read of CUDA hardware
};

inline texel stream_transform(const texel& in, const StreamArgs& a) {
    static constexpr double c3 = 0.155251141552511, m = 0.0729055341958355, m_our = 0.093874;
    texel color = in;
    if (a.function_enabled) {
        for (float& x : color) {
            if (a.forward) {
                if (a.log.enabled) x = float(log_forward(x, a.log));
                if (a.gamma.enabled) x = float(gamma_forward(x, a.gamma));
            } else {
                if (a.gamma.enabled) x = float(gamma_inverse(x, a.gamma));
                if (a.log.enabled) x = float(log_inverse(x, a.log));
            }
        }
    }
    if (a.lut_enabled) {
        if (a.forward)
            for (float& x : color) x = float((double(x) + 0.01) / (1.009 + 0.01));
        if (a.acescct && !a.forward)
            for (int i = 0; i < 3; ++i)
                if (color[i] < c3) color[i] = float((color[i] - m) * (c3 - m_our) / (c3 - m) + m_our);
        color = lut_read(*a.lut, std::clamp(color[0], 0.0f, 1.0f), std::clamp(color[1], 0.0f, 1.0f),
                         std::clamp(color[2], 0.0f, 1.0f), a.weights_8bit);
        if (a.acescct && a.forward)
            for (int i = 0; i < 3; ++i)
                if (color[i] < c3) color[i] = float((color[i] - m_our) * (c3 - m) / (c3 - m_our) + m);
    }
    texel out;
    for (int i = 0; i < 3; ++i) out[i] = float(mix(std::clamp(in[i], 0.0f, 1.0f), color[i], a.impact));
    out[3] = in[3];
    return out;
}

}  // namespace vorlance::film_reference

// The profile stages (camera profile, film profile).
#include "ProfileReference.h"
