#pragma once
// Host reference of the film print, written from its definition: the print
// model of one value in double precision (branches chosen by the same float
// comparisons the device makes), the 65^3 print LUT it bakes and the LUT's
// application to an image.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "HostReference.h"

namespace vorlance::film_reference {

struct PrintSettings {
    float exposure = 0.0f;
    bool emulation = false;
    float contrast = 0.0f;  // mapped: -0.5 .. 0.5
    float density = 4.0f;
    float color_density = 0.0f;  // mapped: -1 .. 1
    int model = 200;
};

// The exposure curves a v^b + c, one row per stop from -3 to +3.
struct PrintRow {
    double a, b, c;
};
inline const std::array<PrintRow, 7>& print_table(bool emulation, int model) {
    static const std::array<PrintRow, 7> contrast = {{{0.6838, 3.058, 0.02276},
                                                      {0.8579, 2.281, 0.02686},
                                                      {0.9322, 1.593, 0.02472},
                                                      {0.9869, 1.0, 0.004725},
                                                      {1.027, 0.6384, -0.03297},
                                                      {1.066, 0.4477, -0.07084},
                                                      {1.22, 0.2479, -0.2258}}};
    static const std::array<PrintRow, 7> normal = {{{0.9647, 2.609, 0.02078},
                                                    {0.9676, 2.007, 0.01665},
                                                    {0.9751, 1.532, 0.01114},
                                                    {1.0, 1.0, 0.0},
                                                    {0.9958, 0.7448, -0.002207},
                                                    {1.024, 0.485, -0.03509},
                                                    {1.169, 0.2702, -0.174}}};
    static const std::array<PrintRow, 7> contrast_full = {{{0.6503, 2.619, 0.0},
                                                           {0.8853, 2.148, 0.0},
                                                           {0.9461, 1.489, 0.0},
                                                           {1.0, 1.0, 0.0},
                                                           {0.999, 0.6845, 0.0},
                                                           {1.004, 0.5129, 0.0},
                                                           {1.012, 0.3574, 0.0}}};
    static const std::array<PrintRow, 7> normal_full = {{{0.9832, 2.505, 0.0},
                                                         {0.9814, 1.934, 0.0},
                                                         {0.9838, 1.489, 0.0},
                                                         {1.0, 1.0, 0.0},
                                                         {0.9939, 0.7486, 0.0},
                                                         {0.9923, 0.5206, 0.0},
                                                         {1.008, 0.365, 0.0}}};
    if (emulation) return model == 100 ? contrast : normal;
    return model == 100 ? contrast_full : normal_full;
}

inline double print_curve(const PrintRow& row, double v) {
    return row.a * std::pow(v, row.b) + row.c;
}

// The two rows around the exposure (each held to the table) and the weight of
// the first.
struct PrintRows {
    int index;
    int next;
    double weight;
};
inline PrintRows print_rows(float e) {
    const int index = std::clamp(static_cast<int>(e) + 3, 0, 6);
    const int next = std::clamp(e >= 0.0f ? index + 1 : index - 1, 0, 6);
    const double magnitude = std::fabs(static_cast<double>(e));
    return {index, next, 1.0 - (magnitude - std::floor(magnitude))};
}

inline double print_exposure(const PrintSettings& s, double v) {
    const PrintRows rows = print_rows(s.exposure);
    const auto& table = print_table(s.emulation, s.model);
    const double y1 = print_curve(table[static_cast<size_t>(rows.index)], v);
    const double y2 = print_curve(table[static_cast<size_t>(rows.next)], v);
    double result = y2 + (y1 - y2) * rows.weight;
    if (s.emulation) result = result * (1.0 - 0.11403) + 0.0516;
    return result;
}

inline double print_contrast(const PrintSettings& s, double v) {
    const double c = s.contrast > 0.0f ? 2.0 * s.contrast : s.contrast;
    // A density of 0 (or below) is taken as the smallest density, 0.001.
    const double d = std::max(static_cast<double>(s.density), 0.001);
    double result;
    if (c >= 0.0) {
        const double u = (v - 0.5) * (c + 1.0) + 0.5;
        result = v + (u - v) * std::pow(u < 0.5 ? v : 1.0 - v, 1.0 / d);
    } else {
        const double lo = c;
        const double hi = 1.0 - c;
        const double r = (std::pow(v, 1.0 / d) - lo) / (hi - lo);
        result = v + (r - v) * std::fabs(c);
    }
    return std::clamp(result, 0.0, 1.0);
}

// One colour through the whole print model: exposure, clamp, contrast and
// colour density; alpha 1.
inline std::array<double, 4> print_model(const PrintSettings& s, const std::array<double, 3>& in) {
    std::array<double, 3> rgb{};
    for (size_t i = 0; i < 3; ++i) rgb[i] = print_contrast(s, std::clamp(print_exposure(s, in[i]), 0.0, 1.0));
    const double l = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    const double m = std::max({rgb[0], rgb[1], rgb[2]});
    const double t = (m - l) * (-static_cast<double>(s.color_density));
    std::array<double, 4> out{0.0, 0.0, 0.0, 1.0};
    for (size_t i = 0; i < 3; ++i) out[i] = std::clamp(rgb[i] + (m - rgb[i]) * t, 0.0, 1.0);
    return out;
}

constexpr int print_lut_size = 65;

// The print LUT, red fastest, then green, then blue: texel (r, g, b) is the
// model of (r, g, b) / 64.
inline std::vector<float> print_lut(const PrintSettings& s) {
    const int n = print_lut_size;
    std::vector<float> lut(static_cast<size_t>(n) * n * n * 4);
    size_t k = 0;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const auto c = print_model(s, {r / 64.0, g / 64.0, b / 64.0});
                for (double v : c) lut[k++] = static_cast<float>(v);
            }
    return lut;
}

// The linear sampler of a 3D texture at normalised coordinates: mirrored,
// no half-texel correction (coordinate u falls on texel u n - 0.5). With
// hardware_weights the weights are held with 8 fractional bits, as CUDA's
// texture units (and the stand-in) hold them.
inline std::array<double, 4> lut_trilinear(const std::vector<float>& lut, int n, const std::array<double, 3>& at,
                                           bool hardware_weights = false) {
    std::array<int, 3> i0{};
    std::array<int, 3> i1{};
    std::array<double, 3> w{};
    for (size_t a = 0; a < 3; ++a) {
        double x = at[a] * n - 0.5;
        if (hardware_weights) x = static_cast<float>(at[a]) * static_cast<float>(n) - 0.5f;  // as the unit does
        const double f = std::floor(x);
        w[a] = x - f;
        if (hardware_weights) w[a] = std::floor(static_cast<float>(w[a]) * 256.0f + 0.5f) / 256.0;
        i0[a] = reference::HostImage::mirror(static_cast<int>(f), n);
        i1[a] = reference::HostImage::mirror(static_cast<int>(f) + 1, n);
    }
    auto texel = [&](int r, int g, int b, size_t c) {
        return static_cast<double>(lut[((static_cast<size_t>(b) * n + g) * n + r) * 4 + c]);
    };
    std::array<double, 4> out{};
    for (size_t c = 0; c < 4; ++c) {
        double v = 0.0;
        for (int corner = 0; corner < 8; ++corner) {
            const int r = corner & 1 ? i1[0] : i0[0];
            const int g = corner & 2 ? i1[1] : i0[1];
            const int b = corner & 4 ? i1[2] : i0[2];
            const double weight =
                (corner & 1 ? w[0] : 1 - w[0]) * (corner & 2 ? w[1] : 1 - w[1]) * (corner & 4 ? w[2] : 1 - w[2]);
            v += weight * texel(r, g, b, c);
        }
        out[c] = v;
    }
    return out;
}

// The pass's opacity from the mapped settings.
inline double print_opacity(const PrintSettings& s) {
    if (s.emulation) return 1.0;
    const double deviation = std::fabs(s.exposure / 3.0) + std::fabs(s.contrast) + std::fabs(s.color_density);
    return std::min(1.0, std::log(1.0 + 500.0 * deviation));
}

// The print applied to an image of the destination's size: each colour
// through the LUT (read at its red, green and blue), mixed by the opacity,
// alpha kept.
inline std::vector<float> film_print(const reference::HostImage& source, const PrintSettings& s,
                                     bool hardware_weights = false) {
    const std::vector<float> lut = print_lut(s);
    const double opacity = print_opacity(s);
    std::vector<float> out;
    out.reserve(source.rgba.size());
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            const auto c = source.texel(x, y);
            const auto p = lut_trilinear(lut, print_lut_size, {c[0], c[1], c[2]}, hardware_weights);
            for (size_t i = 0; i < 3; ++i) out.push_back(static_cast<float>(c[i] + (p[i] - c[i]) * opacity));
            out.push_back(c[3]);
        }
    return out;
}

}  // namespace vorlance::film_reference
