#pragma once
// Host references of the film damage stages, written from their definitions:
// the perspective transform of four corner pairs, the texture warp and the
// patch overlay (one patch laid over a frame texel, and whole launches), in
// double precision from float inputs, branches taken by the same comparisons
// the device makes.

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "HostReference.h"
#include "vorlance/damage/PatchParams.h"

namespace vorlance::damage_reference {

using Colour = std::array<float, 4>;

// The 3 x 3 matrix H (row by row, H22 = 1) with H(source[i]) = target[i] for
// the four corners: the eight linear equations of the standard four-point
// solution, solved by Gaussian elimination with partial pivoting.
inline std::array<double, 9> perspective_transform(const std::array<std::array<double, 2>, 4>& source,
                                                   const std::array<std::array<double, 2>, 4>& target) {
    double a[8][9] = {};
    for (int i = 0; i < 4; ++i) {
        const double x = source[i][0], y = source[i][1], u = target[i][0], v = target[i][1];
        const double row_u[9] = {x, y, 1, 0, 0, 0, -x * u, -y * u, u};
        const double row_v[9] = {0, 0, 0, x, y, 1, -x * v, -y * v, v};
        for (int j = 0; j < 9; ++j) {
            a[i][j] = row_u[j];
            a[i + 4][j] = row_v[j];
        }
    }
    for (int c = 0; c < 8; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 8; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        for (int j = 0; j < 9; ++j) std::swap(a[c][j], a[pivot][j]);
        for (int r = 0; r < 8; ++r) {
            if (r == c) continue;
            const double f = a[r][c] / a[c][c];
            for (int j = c; j < 9; ++j) a[r][j] -= f * a[c][j];
        }
    }
    std::array<double, 9> h{};
    for (int i = 0; i < 8; ++i) h[i] = a[i][8] / a[i][i];
    h[8] = 1.0;
    return h;
}

// The patch warp of eight corner offsets, column by column as the device
// reads it (the identity when the warp is off).
inline std::array<double, 9> warp_matrix(const std::array<float, 8>& o, bool enabled) {
    if (!enabled) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::array<std::array<double, 2>, 4> source = {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
    const std::array<std::array<double, 2>, 4> target = {
        {{o[0], 1.0 - o[1]}, {1.0 - o[2], 1.0 - o[3]}, {1.0 - o[4], o[5]}, {o[6], o[7]}}};
    const auto h = perspective_transform(source, target);
    return {h[0], h[3], h[6], h[1], h[4], h[7], h[2], h[5], h[8]};
}

// (u', v') of the unit-square point (wx, wy) through a column-by-column
// matrix; false for a divisor of 0 or NaN.
inline bool warp_point(const std::array<float, 9>& m, double wx, double wy, double& u, double& v) {
    const double d = m[2] * wx + m[5] * wy + m[8];
    if (!(std::fabs(d) > 0.0)) return false;
    u = (m[0] * wx + m[3] * wy + m[6]) / d;
    v = 1.0 - (m[1] * wx + m[4] * wy + m[7]) / d;
    return true;
}

inline bool convertible(double p) {
    return std::fabs(p) < 16777216.0;
}

// The texture warp: every destination texel takes the source texel its warped
// position lands on, opaque black outside.
inline std::vector<float> warp_image(const reference::HostImage& source, int width, int height,
                                     const std::array<float, 9>& m) {
    std::vector<float> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Colour c = {0, 0, 0, 1};
            double u = 0, v = 0;
            if (warp_point(m, double(x) / width, 1.0 - double(y) / height, u, v)) {
                const double px = u * width, py = v * height;
                if (px >= 0 && px < width && py >= 0 && py < height)
                    c = reference::ref_sampled_color(source, width, height, int(px), int(py));
            }
            out.insert(out.end(), c.begin(), c.end());
        }
    return out;
}

// The colour of the patch image that lands on patch position (qx, qy).
inline Colour affine_and_warp(const reference::HostImage& p, int qx, int qy, const patch_params_t& r) {
    const Colour outside = {0, 0, 0, 1};
    if (r.flip_horizontal) qx = p.width - 1 - qx;
    if (r.flip_vertical) qy = p.height - 1 - qy;
    const Colour base = p.texel(qx, qy);
    const float sx = r.scale[0], sy = r.scale[1];
    const double kx = sx <= 0.0f ? 100000.0 : 1.0 / sx;
    const double ky = sy <= 0.0f ? 100000.0 : 1.0 / sy;
    const double aspect = (double(p.width) * sx) / (double(p.height) * sy);
    double u = double(qx) / p.width - 0.5;
    double v = double(qy) / p.height - 0.5;
    v /= aspect;
    const double c = std::cos(double(r.angle)), s = std::sin(double(r.angle));
    const double ru = kx * c * u + kx * s * v;
    const double rv = -ky * s * u + ky * c * v;
    u = ru;
    v = rv * aspect;
    double wu = 0, wv = 0;
    if (!warp_point(r.warp, u + 0.5, 1.0 - (v + 0.5), wu, wv)) return outside;
    const double tx = wu * p.width, ty = wv * p.height;
    if (!convertible(tx) || !convertible(ty)) return outside;
    const int ix = int(tx), iy = int(ty);
    if (ix >= p.width || iy >= p.height || ix < 0 || iy < 0) return outside;
    Colour result = p.texel(ix, iy);
    result[3] = base[3];
    return result;
}

// One patch over the frame texel (x, y) of colour `colour`; `mask` multiplies
// the sample when it is more than one texel wide and high.
inline Colour patch_color_one(int x, int y, int frame_width, int frame_height, Colour colour,
                              const reference::HostImage& p, const reference::HostImage* mask,
                              const patch_params_t& r) {
    const double vs = r.viewport_scale;
    const double px = double(float(r.position[0] * float(frame_width)));
    const double py = double(float(r.position[1] * float(frame_height)));
    const double reach_x = std::ceil(p.width * vs * 2), reach_y = std::ceil(p.height * vs * 2);
    const double corner_x = px - p.width / 2, corner_y = py - p.height / 2;
    const double centre_x = px - std::ceil(p.width * 0.5 * vs), centre_y = py - std::ceil(p.height * 0.5 * vs);
    for (double value : {reach_x, reach_y, corner_x, corner_y, centre_x, centre_y})
        if (!convertible(value)) return colour;
    const int rx = int(reach_x), ry = int(reach_y), kx = int(corner_x), ky = int(corner_y);
    const int cx = int(centre_x), cy = int(centre_y);
    if (x < cx - rx || x > cx + rx || y < cy - ry || y > cy + ry) return colour;

    Colour sample = affine_and_warp(p, x - kx, y - ky, r);
    if (mask && mask->width > 1 && mask->height > 1) {
        const auto m = reference::ref_sampled_color(*mask, frame_width, frame_height, x, y);
        for (int i = 0; i < 4; ++i) sample[i] *= m[i];
    }
    const double o = 0.299 * sample[0] + 0.587 * sample[1] + 0.114 * sample[2];
    const Colour base = sample;
    const double a = r.opacity * (r.inverse ? 0.99 * o * o : 1.0);
    std::array<double, 4> s = {sample[0] * std::sqrt(a * std::pow(o, 4.0)), sample[1] * std::sqrt(a * std::pow(o, 1.8)),
                               sample[2], sample[3]};
    for (int i = 0; i < 4; ++i) s[i] = base[i] + (s[i] - base[i]) * r.chromaticity;
    Colour out{};
    if (r.overlay) {
        const double w = s[3];
        for (int i = 0; i < 4; ++i) {
            const double t = r.inverse ? 1.0 - s[i] : s[i];
            out[i] = float(colour[i] + (t - colour[i]) * w * r.opacity);
        }
        return out;
    }
    for (int i = 0; i < 4; ++i) {
        const double t = std::clamp(r.inverse ? colour[i] - s[i] : colour[i] + s[i], 0.0, 1.0);
        out[i] = float(colour[i] + (t - colour[i]) * o * r.opacity);
    }
    return out;
}

struct Patch {
    reference::HostImage image;
    patch_params_t params;
};

// One launch over the frame with the patches in order.
inline std::vector<float> stamp(const reference::HostImage& frame, const std::vector<Patch>& patches,
                                const reference::HostImage* mask = nullptr) {
    std::vector<float> out;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            Colour c = frame.texel(x, y);
            for (const auto& patch : patches)
                c = patch_color_one(x, y, frame.width, frame.height, c, patch.image, mask, patch.params);
            out.insert(out.end(), c.begin(), c.end());
        }
    return out;
}

}  // namespace vorlance::damage_reference
