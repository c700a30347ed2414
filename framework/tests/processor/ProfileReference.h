#pragma once
// Host references of the profile stages (camera profile, film profile),
// written from their definitions in double precision: a profile's 3D LUT as a
// lattice of entries read trilinearly, and what each stage makes of a colour.
// Included by FilmReference.h.

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "ColorReference.h"
#include "HostReference.h"

namespace vorlance::film_reference {

// A 3D LUT of n entries per axis: n^3 colours, red fastest, then green, then blue.
struct HostLut {
    int n = 0;
    std::vector<std::array<double, 3>> entries;

    const std::array<double, 3>& at(int r, int g, int b) const {
        return entries[(static_cast<size_t>(b) * n + g) * n + r];
    }

    // The linear read at normalised coordinates with mirrored addressing and
    // no half-texel correction: each coordinate is mirrored into 0 .. 1
    // (period 2), lands at texel position u n - 0.5 and mixes its two
    // neighbouring entries, the edge entry standing in beyond the ends. A
    // colour with a NaN or infinite channel reads NaN.
    std::array<double, 3> read(const std::array<float, 3>& rgb) const {
        for (float c : rgb) {
            if (!std::isfinite(c)) return nan3();
        }
        int low[3];
        int high[3];
        double weight[3];
        for (int axis = 0; axis < 3; ++axis) {
            const double t = rgb[axis] - 2.0 * std::floor(rgb[axis] / 2.0);
            const double u = t > 1.0 ? 2.0 - t : t;
            const double x = u * n - 0.5;
            const double floor_x = std::floor(x);
            weight[axis] = x - floor_x;
            low[axis] = clamp_index(static_cast<int>(floor_x));
            high[axis] = clamp_index(static_cast<int>(floor_x) + 1);
        }
        std::array<double, 3> out{0.0, 0.0, 0.0};
        for (int corner = 0; corner < 8; ++corner) {
            double w = 1.0;
            int index[3];
            for (int axis = 0; axis < 3; ++axis) {
                const bool up = (corner >> axis) & 1;
                w *= up ? weight[axis] : 1.0 - weight[axis];
                index[axis] = up ? high[axis] : low[axis];
            }
            const auto& entry = at(index[0], index[1], index[2]);
            for (int c = 0; c < 3; ++c) out[c] += w * entry[c];
        }
        return out;
    }

    int clamp_index(int i) const { return i < 0 ? 0 : (i >= n ? n - 1 : i); }
    static std::array<double, 3> nan3() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan};
    }
};

using color_reference::mix;

// The camera profile stage on one colour: its LUT read at the colour as it
// comes, alpha kept.
inline std::array<float, 4> camera_profile(const std::array<float, 4>& in, const HostLut& lut) {
    const auto out = lut.read({in[0], in[1], in[2]});
    return {float(out[0]), float(out[1]), float(out[2]), in[3]};
}

// The film profile stage's settings as its kernel receives them.
struct film_profile_settings_t {
    float opacity = 1.0f;
    float iso_index = 0.0f;
    bool compression_enabled = false;
    float compression_impact = 1.0f;
    bool compensate_paper = false;
};

// The film profile stage on one colour.
inline std::array<float, 4> film_profile(const std::array<float, 4>& in, const HostLut& under, const HostLut& normal,
                                         const HostLut& over, const film_profile_settings_t& s) {
    // Input compression towards 0.9 x + 0.1 by the impact.
    std::array<float, 3> coordinate{};
    for (int c = 0; c < 3; ++c) {
        coordinate[c] = s.compression_enabled ? float(mix(in[c], 0.9 * in[c] + 0.1, s.compression_impact)) : in[c];
    }
    // The normal LUT, blended with the under one (iso_index <= 0) or the over
    // one by 1 - exp(-0.5 (2 iso_index)^2).
    const double spread = 2.0 * s.iso_index;
    const double w = 1.0 - std::exp(-0.5 * spread * spread);
    const auto n = normal.read(coordinate);
    const auto other = s.iso_index <= 0.0f ? under.read(coordinate) : over.read(coordinate);
    std::array<float, 4> out{0.0f, 0.0f, 0.0f, in[3]};
    for (int c = 0; c < 3; ++c) {
        double r = mix(n[c], other[c], w);
        if (s.compensate_paper) r = 1.004 * r * r * r - 1.52 * r * r + 1.506 * r - 0.0004737;
        double color = mix(in[c], r, s.opacity);
        if (s.compensate_paper) color = std::fmin(std::fmax(color, 0.0), 1.0);
        if (s.compression_enabled) {
            const double expanded =
                -0.4416 * color * color * color + 0.9426 * color * color + 0.4978 * color - 0.0003523;
            color = mix(color, expanded, s.compression_impact);
        }
        out[c] = float(color);
    }
    return out;
}

// A stage over a source image into a destination of width x height.
template <class Stage>
std::vector<float> profile_stage_image(const reference::HostImage& source, int width, int height, Stage stage) {
    std::vector<float> out;
    out.reserve(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto c = stage(reference::ref_sampled_color(source, width, height, x, y));
            out.insert(out.end(), c.begin(), c.end());
        }
    return out;
}

inline std::vector<float> camera_profile(const reference::HostImage& source, int width, int height,
                                         const HostLut& lut) {
    return profile_stage_image(source, width, height,
                               [&](const std::array<float, 4>& c) { return camera_profile(c, lut); });
}

inline std::vector<float> film_profile(const reference::HostImage& source, int width, int height, const HostLut& under,
                                       const HostLut& normal, const HostLut& over,
                                       const film_profile_settings_t& settings) {
    return profile_stage_image(source, width, height, [&](const std::array<float, 4>& c) {
        return film_profile(c, under, normal, over, settings);
    });
}

}  // namespace vorlance::film_reference
