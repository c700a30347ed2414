#pragma once
// Host references of the two grain stages, written from their definitions:
// the level helpers, the overlay of a grain value on a colour and the film
// grain's resampler over a given grain texture, in double precision (with
// the device's float arithmetic where a texel index is computed); and an
// ideal model of the grain noise, the same gradient noise over gradients
// drawn independently, whose statistics the device's noise must show.
//
// The device's noise itself hashes float bits and sin of large arguments, so
// it has no host image to meet: a device that rounds one operation otherwise
// draws other grain with the same statistics.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "HostReference.h"

namespace vorlance::film_reference {

inline double grain_relative_level(double value, double min, double max) {
    return (value - min) / (max - min) + min;
}
inline double grain_response_of(double value, double min, double max) {
    const double x = grain_relative_level(value, min, max);
    return 0.12 * x * x + 0.68 * x + 0.2;
}

inline double grain_overlay_channel(double base, double blend) {
    const double v = base <= 0.5 ? 2.0 * base * blend : 1.0 - 2.0 * (1.0 - base) * (1.0 - blend);
    return std::clamp(v, 0.0, 1.0);
}
inline double grain_opacity(double luma, double mu) {
    const double t = (luma - mu) / 0.2;
    return std::exp(-0.5 * t * t);
}

// The weights of the three tonal overlays: each level times the amount; the
// bells and the factors of 2 are applied by grain_overlay.
struct GrainWeights {
    double amount;
    double shadows;
    double midtones;
    double highlights;
};

// The grained colour of c under a grain value (centred on 0.5), composited at
// alpha 0.5 over c and clamped (alpha as blend_normal gives it).
// `highlight_mask` weighs the highlights' bell (the mask's luma).
inline std::array<double, 4> grain_overlay(const std::array<double, 4>& c, const std::array<double, 3>& grain,
                                           const GrainWeights& w, double highlight_mask = 1.0) {
    const double L = 0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2];
    const double ws = w.shadows * w.amount * grain_opacity(L, 0.0) * 2.0;
    const double wm = w.midtones * w.amount * grain_opacity(L, 0.5);
    const double wh = w.highlights * w.amount * grain_opacity(L, 1.0) * highlight_mask * 2.0;
    std::array<double, 3> rgb{c[0], c[1], c[2]};
    for (size_t i = 0; i < 3; ++i) {
        const double lifted = std::pow(std::max(rgb[i], 0.0), 0.8);
        rgb[i] += (grain_overlay_channel(lifted, grain[i]) - rgb[i]) * ws;
    }
    for (size_t i = 0; i < 3; ++i) rgb[i] += (grain_overlay_channel(rgb[i], grain[i]) - rgb[i]) * wm;
    for (size_t i = 0; i < 3; ++i) rgb[i] += (grain_overlay_channel(rgb[i] - 0.2, grain[i]) - rgb[i]) * wh;
    // blend_normal(c, (rgb, 0.5)).
    const double a = 0.5 + c[3] * 0.5;
    const double divisor = a > 0.0 ? a : 1.0;
    std::array<double, 4> out{};
    for (size_t i = 0; i < 3; ++i) out[i] = std::clamp((rgb[i] * 0.5 + c[i] * c[3] * 0.5) / divisor, 0.0, 1.0);
    out[3] = std::clamp(a, 0.0, 1.0);
    return out;
}

// The film grain's resampler: every texel of `frame` (the softened frame,
// read and written in place) under the mean of the 3 x 3 grain texels at its
// cell of the canvas, which is shrunk by `scale`. With a mask the grain and
// the highlights are weighed by the mask at the frame's size.
inline std::vector<float> film_grain_resample(const reference::HostImage& frame, const reference::HostImage& grain,
                                              float scale, const GrainWeights& w,
                                              const reference::HostImage* mask = nullptr) {
    std::vector<float> out;
    out.reserve(frame.rgba.size());
    const int W = frame.width;
    const int H = frame.height;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const auto t = frame.texel(x, y);
            // The cell: the integer part of the exact product, which the
            // device's fixed-point step gives as well.
            auto cell = [scale](int at, int size, int canvas) {
                return size > 1 ? static_cast<int>(std::floor(double(at) * canvas / (double(scale) * (size - 1)))) : 0;
            };
            const int qx = cell(x, W, grain.width);
            const int qy = cell(y, H, grain.height);
            std::array<double, 3> mean{};
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const auto g = grain.texel(qx + i, qy + j);
                    for (size_t c = 0; c < 3; ++c) mean[c] += g[c] / 9.0;
                }
            double hm = 1.0;
            if (mask && mask->width > 1 && mask->height > 1) {
                const auto m = reference::ref_sampled_color(*mask, W, H, x, y);
                for (size_t c = 0; c < 3; ++c) mean[c] *= m[c];
                hm = 0.2125 * m[0] + 0.7154 * m[1] + 0.0721 * m[2];
            }
            const auto r = grain_overlay({t[0], t[1], t[2], t[3]}, mean, w, hm);
            for (double c : r) out.push_back(static_cast<float>(c));
        }
    return out;
}

// ---- The ideal grain noise.

// A 64-bit mix (splitmix64's finaliser): the lattice's gradients.
inline uint64_t grain_mix(uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The grain's gradient noise at p over a lattice whose corner gradients are
// drawn independently: each component 4 u - 1 with u uniform in -1 .. 1 (the
// device's rnm x 4 - 1), the corners' dot products blended by the quintic
// fade along x, y and z.
inline double ideal_grain_noise(double px, double py, double pz, uint64_t seed) {
    const double fl[3] = {std::floor(px), std::floor(py), std::floor(pz)};
    const double f[3] = {px - fl[0], py - fl[1], pz - fl[2]};
    auto fade = [](double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); };
    double corner[8];
    for (int k = 0; k < 8; ++k) {
        const int a = k & 1, b = (k >> 1) & 1, c = (k >> 2) & 1;
        uint64_t h =
            grain_mix(seed ^ grain_mix(static_cast<uint64_t>(static_cast<int64_t>(fl[0]) + a) ^
                                       grain_mix(static_cast<uint64_t>(static_cast<int64_t>(fl[1]) + b) ^
                                                 grain_mix(static_cast<uint64_t>(static_cast<int64_t>(fl[2]) + c)))));
        double value = 0.0;
        const double d[3] = {f[0] - a, f[1] - b, f[2] - c};
        for (int i = 0; i < 3; ++i) {
            h = grain_mix(h);
            const double u = static_cast<double>(h >> 11) * 0x1p-53 * 2.0 - 1.0;
            value += (u * 4.0 - 1.0) * d[i];
        }
        corner[k] = value;
    }
    auto mix = [](double a, double b, double t) { return a + (b - a) * t; };
    const double fx = fade(f[0]), fy = fade(f[1]), fz = fade(f[2]);
    const double x00 = mix(corner[0], corner[1], fx), x10 = mix(corner[2], corner[3], fx);
    const double x01 = mix(corner[4], corner[5], fx), x11 = mix(corner[6], corner[7], fx);
    return mix(mix(x00, x10, fy), mix(x01, x11, fy), fz);
}

// An image of width x height texels of one colour.
inline std::vector<float> constant_image(int width, int height, const std::array<float, 4>& c) {
    std::vector<float> out;
    out.reserve(static_cast<size_t>(width) * height * 4);
    for (int i = 0; i < width * height; ++i) out.insert(out.end(), c.begin(), c.end());
    return out;
}

// Statistics of one channel of an image of four floats a texel.
struct ChannelStats {
    double mean;
    double variance;
    double correlation_x;  // of horizontal neighbours `lag` texels apart
    double correlation_y;  // of vertical neighbours
};
inline ChannelStats channel_stats(const std::vector<float>& rgba, int width, int height, int channel, int lag = 1) {
    auto at = [&](int x, int y) {
        return static_cast<double>(rgba[(static_cast<size_t>(y) * width + x) * 4 + channel]);
    };
    double sum = 0.0, sq = 0.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            sum += at(x, y);
            sq += at(x, y) * at(x, y);
        }
    const double n = static_cast<double>(width) * height;
    const double mean = sum / n;
    const double variance = sq / n - mean * mean;
    double cx = 0.0, cy = 0.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x + lag < width; ++x) cx += (at(x, y) - mean) * (at(x + lag, y) - mean);
    for (int y = 0; y + lag < height; ++y)
        for (int x = 0; x < width; ++x) cy += (at(x, y) - mean) * (at(x, y + lag) - mean);
    cx /= static_cast<double>(width - lag) * height * variance;
    cy /= static_cast<double>(height - lag) * width * variance;
    return {mean, variance, cx, cy};
}

// The correlation of two channels of one image.
inline double channel_correlation(const std::vector<float>& rgba, int a, int b) {
    const size_t n = rgba.size() / 4;
    double ma = 0.0, mb = 0.0;
    for (size_t i = 0; i < n; ++i) {
        ma += rgba[i * 4 + a];
        mb += rgba[i * 4 + b];
    }
    ma /= n;
    mb /= n;
    double cov = 0.0, va = 0.0, vb = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double da = rgba[i * 4 + a] - ma, db = rgba[i * 4 + b] - mb;
        cov += da * db;
        va += da * da;
        vb += db * db;
    }
    return cov / std::sqrt(va * vb);
}

}  // namespace vorlance::film_reference
