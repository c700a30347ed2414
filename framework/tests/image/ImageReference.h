#pragma once
// Host references of the image kernels (resampling and transform, separable
// convolution and Gaussian blur, fast blur, morphology, edges, blending),
// written from their definitions in double precision from float inputs: the
// position a kernel samples at is formed in float as the device forms it, a
// branch is taken by the device's float comparison, and what follows is
// computed in double. Intermediate textures of half floats are rounded as the
// device stores them.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "ColorReference.h"
#include "HostReference.h"

namespace vorlance::image_reference {

using reference::HostImage;
using rgba = std::array<double, 4>;

// ---- Storage.

// The nearest binary16 value (round to nearest even; overflow to infinity).
inline float to_half(float v) {
    if (!std::isfinite(v) || v == 0.0f) return v;
    const float a = std::fabs(v);
    if (a >= 65520.0f) return std::copysign(std::numeric_limits<float>::infinity(), v);
    float rounded;
    if (a < 6.103515625e-05f) {
        rounded = std::nearbyint(a * 16777216.0f) / 16777216.0f;  // subnormal: steps of 2^-24
    } else {
        int e = 0;
        std::frexp(a, &e);
        const float quantum = std::ldexp(1.0f, e - 11);
        rounded = std::nearbyint(a / quantum) * quantum;
    }
    return std::copysign(rounded, v);
}

inline HostImage halved(HostImage image) {
    for (float& v : image.rgba) v = to_half(v);
    return image;
}

inline HostImage image_of(int width, int height, const std::vector<double>& values) {
    HostImage out{width, height, std::vector<float>(values.size())};
    for (size_t i = 0; i < values.size(); ++i) out.rgba[i] = static_cast<float>(values[i]);
    return out;
}

inline rgba texel(const HostImage& image, int x, int y) {
    const auto t = image.texel(x, y);
    return {t[0], t[1], t[2], t[3]};
}

// ---- Reads.

// The linear sampler: normalised coordinates, mirrored repeat, linear
// filtering between the two texel centres around u * size - 0.5.
inline rgba filtered(const HostImage& image, float u, float v) {
    const float x = u * static_cast<float>(image.width) - 0.5f;
    const float y = v * static_cast<float>(image.height) - 0.5f;
    const int x0 = HostImage::index(x), y0 = HostImage::index(y);
    const double a = double(x) - std::floor(double(x)), b = double(y) - std::floor(double(y));
    rgba out{};
    for (int k = 0; k < 4; ++k) {
        const int dx = k & 1, dy = k >> 1;
        const double weight = (dx ? a : 1 - a) * (dy ? b : 1 - b);
        const rgba t = texel(image, HostImage::mirror(x0 + dx, image.width), HostImage::mirror(y0 + dy, image.height));
        for (int c = 0; c < 4; ++c) out[c] += weight * t[c];
    }
    return out;
}

// The bilinear sampler at texel position (x, y), shifted by -0.1 texel.
inline rgba bilinear(const HostImage& image, float x, float y) {
    x -= 0.1f;
    y -= 0.1f;
    const int u = HostImage::index(x), v = HostImage::index(y);
    const double fx = double(x) - std::floor(double(x)), fy = double(y) - std::floor(double(y));
    rgba out{};
    for (int c = 0; c < 4; ++c) {
        const double top = texel(image, u, v)[c] * (1 - fx) + texel(image, u + 1, v)[c] * fx;
        const double bottom = texel(image, u, v + 1)[c] * (1 - fx) + texel(image, u + 1, v + 1)[c] * fx;
        out[c] = top * (1 - fy) + bottom * fy;
    }
    return out;
}

// The uniform cubic B-spline weights of a fraction a.
inline std::array<double, 4> spline(double a) {
    return {(1 - a) * (1 - a) * (1 - a) / 6, (3 * a * a * a - 6 * a * a + 4) / 6,
            (-3 * a * a * a + 3 * a * a + 3 * a + 1) / 6, a * a * a / 6};
}

// The 4 x 4 cubic over taps read by `tap(column offset, row offset)` around
// the floor of the shifted position.
template <class Tap>
rgba cubic(float x, float y, Tap tap) {
    x -= 0.1f;
    y -= 0.1f;
    const auto wx = spline(double(x) - std::floor(double(x)));
    const auto wy = spline(double(y) - std::floor(double(y)));
    rgba out{};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            const rgba t = tap(HostImage::index(x) + i - 1, HostImage::index(y) + j - 1);
            for (int c = 0; c < 4; ++c) out[c] += wx[i] * wy[j] * t[c];
        }
    }
    return out;
}

inline rgba bicubic(const HostImage& image, float x, float y) {
    return cubic(x, y, [&](int i, int j) { return texel(image, i, j); });
}

// The cubic over filtered reads at (floor + offset) / (size - 1).
inline rgba smooth_bicubic(const HostImage& image, float x, float y) {
    const float sx = static_cast<float>(image.width - 1), sy = static_cast<float>(image.height - 1);
    return cubic(x, y,
                 [&](int i, int j) { return filtered(image, static_cast<float>(i) / sx, static_cast<float>(j) / sy); });
}

// The mean of the 3 x 3 texels around the floor of the shifted position;
// alpha 1.
inline rgba box_average(const HostImage& image, float x, float y) {
    const int px = HostImage::index(x - 0.1f), py = HostImage::index(y - 0.1f);
    rgba out{0, 0, 0, 1};
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            for (int c = 0; c < 3; ++c) out[c] += texel(image, px + i, py + j)[c] / 9;
    return out;
}

inline rgba sample(const HostImage& image, float x, float y, int mode) {
    switch (mode) {
        case 1:
            return bicubic(image, x, y);
        case 2:
            return smooth_bicubic(image, x, y);
        case 3:
            return box_average(image, x, y);
        default:
            return bilinear(image, x, y);
    }
}

// The texel's position in the source: gid / (destination - 1) * (source - 1)
// in float, 0 on an axis of one destination texel.
inline float source_coord(int gid, int destination, int source) {
    return destination > 1
               ? static_cast<float>(gid) / static_cast<float>(destination - 1) * static_cast<float>(source - 1)
               : 0.0f;
}

// The sampled colour of a mode: the texel itself at equal sizes, else the
// sampler at the mapped position.
inline rgba sampled(const HostImage& image, int width, int height, int x, int y, int mode) {
    if (image.width == width && image.height == height) return texel(image, x, y);
    return sample(image, source_coord(x, width, image.width), source_coord(y, height, image.height), mode);
}

template <class Texel>
std::vector<double> image(int width, int height, Texel at) {
    std::vector<double> out;
    out.reserve(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const rgba t = at(x, y);
            out.insert(out.end(), t.begin(), t.end());
        }
    return out;
}

// ---- Resampling and transform.

// A resample kernel always maps and samples, even at equal sizes.
inline std::vector<double> resample(const HostImage& source, int width, int height, int mode) {
    return image(width, height, [&](int x, int y) {
        return sample(source, source_coord(x, width, source.width), source_coord(y, height, source.height), mode);
    });
}

// ---- Resizing.

// sin(pi t) from the distance of t to its nearest integer, so exactly 0 at
// every integer.
inline double sin_pi(double t) {
    const double n = std::floor(t + 0.5);
    const double s = std::sin(M_PI * (t - n));
    return std::fmod(n, 2.0) == 0 ? s : -s;
}

// The filters of the resize kernels at t filter widths from the sample:
// Lanczos with three lobes, and the Gaussian of a standard deviation of half
// a filter width, both over three filter widths.
inline double lanczos3(double t) {
    if (t == 0) return 1;
    if (std::fabs(t) >= 3) return 0;
    return 3 * sin_pi(t) * std::sin(M_PI * t / 3) / (M_PI * t * M_PI * t);
}
inline double gauss_filter(double t) {
    return std::fabs(t) < 3 ? std::exp(-0.5 * (t / 0.5) * (t / 0.5)) : 0.0;
}

// One axis of a resize: the sample position gid (source - 1) /
// (destination - 1) (in float, as the device forms it; the middle of the
// source for one destination texel), the filter's
// stretch (the destination spacing in source texels when above 1), and the
// taps i with |i - position| < support x stretch.
struct ResizeAxis {
    float position;
    float stretch;
    int first;
    int last;
};
inline ResizeAxis resize_axis(int gid, int destination, int source, float support) {
    ResizeAxis a{};
    if (destination > 1) {
        // gid (source - 1) / (destination - 1), its whole part exact.
        const long scaled = static_cast<long>(gid) * (source - 1);
        const long whole = scaled / (destination - 1);
        a.position = static_cast<float>(whole) +
                     static_cast<float>(scaled - whole * (destination - 1)) / static_cast<float>(destination - 1);
        a.stretch = std::max(1.0f, static_cast<float>(source - 1) / static_cast<float>(destination - 1));
    } else {
        a.position = 0.5f * static_cast<float>(source - 1);
        a.stretch = std::max(1.0f, static_cast<float>(source));
    }
    const float reach = support * a.stretch;
    a.first = static_cast<int>(std::floor(a.position - reach)) + 1;
    a.last = static_cast<int>(std::ceil(a.position + reach)) - 1;
    return a;
}

// The separable filter over the taps (edge texels beyond the source), each
// axis's weights normalised to 1. A tap of weight 0 adds nothing, not even
// its NaN.
inline std::vector<double> resize(const HostImage& source, int width, int height, bool lanczos) {
    const float support = 3.0f;
    const auto filter = [&](const ResizeAxis& a, int i) {
        const float t = (static_cast<float>(i) - a.position) / a.stretch;
        return lanczos ? lanczos3(t) : gauss_filter(t);
    };
    return image(width, height, [&](int x, int y) {
        const ResizeAxis ax = resize_axis(x, width, source.width, support);
        const ResizeAxis ay = resize_axis(y, height, source.height, support);
        double sum_x = 0, sum_y = 0;
        for (int i = ax.first; i <= ax.last; ++i) sum_x += filter(ax, i);
        rgba out{};
        for (int j = ay.first; j <= ay.last; ++j) {
            const double wy = filter(ay, j);
            sum_y += wy;
            for (int i = ax.first; i <= ax.last; ++i) {
                const double w = wy * filter(ax, i);
                if (w == 0) continue;
                const rgba t = texel(source, i, j);
                for (int c = 0; c < 4; ++c) out[c] += w * t[c];
            }
        }
        for (double& v : out) v /= sum_x * sum_y;
        return out;
    });
}

// ---- Gamma.

// A stream space's gamma curve on one value, its branch taken by the float
// comparison: forward x < lin_side_break gives x lin_side_coeff, else
// lin_side_slope x^base - lin_side_offset; inverse x < gamma_side_break gives
// x / lin_side_coeff, else ((x + lin_side_offset) / lin_side_slope)^(1 / base).
struct GammaCurve {
    float base, lin_side_break, lin_side_coeff, lin_side_offset, lin_side_slope, gamma_side_break;
};
inline double gamma_forward(float x, const GammaCurve& g) {
    if (x < g.lin_side_break) return double(x) * g.lin_side_coeff;
    return g.lin_side_slope * std::pow(double(x), double(g.base)) - g.lin_side_offset;
}
inline double gamma_inverse(float x, const GammaCurve& g) {
    if (x < g.gamma_side_break) return double(x) / g.lin_side_coeff;
    return std::pow((double(x) + g.lin_side_offset) / g.lin_side_slope, 1.0 / double(g.base));
}

// The gamma kernel: red, green and blue through the curve (direction 0
// forward, 1 inverse, else unchanged), alpha kept, the source read for the
// destination's size.
inline std::vector<double> gamma(const HostImage& source, int width, int height, const GammaCurve& g, bool enabled,
                                 int direction) {
    return image(width, height, [&](int x, int y) {
        rgba t = sampled(source, width, height, x, y, 0);
        if (!enabled || (direction != 0 && direction != 1)) return t;
        for (int c = 0; c < 3; ++c) {
            // Stored as a float: beyond the float range an infinity.
            const float v = static_cast<float>(t[c]);
            t[c] = static_cast<float>(direction == 0 ? gamma_forward(v, g) : gamma_inverse(v, g));
        }
        return t;
    });
}

// ---- ACES.

using Matrix3 = std::array<std::array<double, 3>, 3>;

inline Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    return m;
}
inline Matrix3 inverse(const Matrix3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return r;
}

// RGB to CIE XYZ of a space given by the chromaticities of its primaries
// and its white: each primary's column scaled so that RGB (1, 1, 1) is the
// white with Y = 1.
inline Matrix3 rgb_to_xyz(const std::array<std::array<double, 2>, 4>& xy) {
    Matrix3 p{};
    for (int c = 0; c < 3; ++c) {
        p[0][c] = xy[c][0] / xy[c][1];
        p[1][c] = 1;
        p[2][c] = (1 - xy[c][0] - xy[c][1]) / xy[c][1];
    }
    const double w[3] = {xy[3][0] / xy[3][1], 1, (1 - xy[3][0] - xy[3][1]) / xy[3][1]};
    const Matrix3 pi = inverse(p);
    for (int c = 0; c < 3; ++c) {
        const double s = pi[c][0] * w[0] + pi[c][1] * w[1] + pi[c][2] * w[2];
        for (int r = 0; r < 3; ++r) p[r][c] *= s;
    }
    return p;
}

// The ACES primaries: AP0 (ACES2065-1) and AP1 (ACEScg, ACEScct), both with
// the ACES white (0.32168, 0.33767).
inline const Matrix3& ap0_to_ap1() {
    static const Matrix3 m =
        multiply(inverse(rgb_to_xyz({{{0.713, 0.293}, {0.165, 0.830}, {0.128, 0.044}, {0.32168, 0.33767}}})),
                 rgb_to_xyz({{{0.7347, 0.2653}, {0.0, 1.0}, {0.0001, -0.0770}, {0.32168, 0.33767}}}));
    return m;
}
inline const Matrix3& ap1_to_ap0() {
    static const Matrix3 m = inverse(ap0_to_ap1());
    return m;
}

inline std::array<double, 3> apply(const Matrix3& m, const std::array<double, 3>& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// The ACEScct curve: a straight toe up to linear 2^-7, log2 above; decoding
// holds what lies at or above the encoding of 65504 at 65504.
inline double acescct_encode(double lin) {
    return lin <= 0.0078125 ? 10.5402377416545 * lin + 0.0729055341958355 : (std::log2(lin) + 9.72) / 17.52;
}
inline double acescct_decode(double cct) {
    if (std::isnan(cct)) return cct;
    if (cct >= (std::log2(65504.0) + 9.72) / 17.52) return 65504.0;
    if (cct <= 0.155251141552511) return (cct - 0.0729055341958355) / 10.5402377416545;
    return std::exp2(cct * 17.52 - 9.72);
}

// ACES2065-1 to ACEScct and back, on red, green and blue; alpha as it is.
inline rgba acescct_from_ap0(const std::array<float, 4>& ap0) {
    const auto ap1 = apply(ap0_to_ap1(), {ap0[0], ap0[1], ap0[2]});
    return {acescct_encode(ap1[0]), acescct_encode(ap1[1]), acescct_encode(ap1[2]), ap0[3]};
}
inline rgba acescct_to_ap0(const std::array<float, 4>& cct) {
    const auto ap0 = apply(ap1_to_ap0(), {acescct_decode(cct[0]), acescct_decode(cct[1]), acescct_decode(cct[2])});
    return {ap0[0], ap0[1], ap0[2], cct[3]};
}

struct Transform {
    float x = 0, y = 0, angle = 0, scale_x = 1, scale_y = 1;
};

// The placement: the texel's centre in normalised coordinates moved by the
// translation, turned in the frame of the aspect ratio and scaled by the
// inverse scales (100000 for a scale not above 0), read filtered where the
// picture covers it (positions 0 up to 1), opaque black elsewhere.
inline std::vector<double> transform(const HostImage& source, int width, int height, const Transform& t) {
    const double ix = t.scale_x > 0 ? 1.0 / t.scale_x : 100000.0;
    const double iy = t.scale_y > 0 ? 1.0 / t.scale_y : 100000.0;
    const double aspect = (double(width) * t.scale_x) / (double(height) * t.scale_y);
    return image(width, height, [&](int gx, int gy) -> rgba {
        const double u = (gx + 0.5) / width + t.x - 0.5;
        const double v = ((gy + 0.5) / height + t.y - 0.5) / aspect;
        const double px = ix * (std::cos(t.angle) * u + std::sin(t.angle) * v) + 0.5;
        const double py = iy * (-std::sin(t.angle) * u + std::cos(t.angle) * v) * aspect + 0.5;
        if (!(px >= 0 && px < 1 && py >= 0 && py < 1)) return {0, 0, 0, 1};
        return filtered(source, static_cast<float>(px), static_cast<float>(py));
    });
}

// ---- Weights.

inline std::vector<double> gaussian_weights(int n, double sigma) {
    std::vector<double> w(static_cast<size_t>(n));
    const double c = std::floor(n / 2.0);
    double sum = 0;
    for (int j = 0; j < n; ++j) sum += w[j] = std::exp(-0.5 * ((j - c) / sigma) * ((j - c) / sigma));
    for (double& v : w) v /= sum;
    return w;
}

// make_quadratic_weights with b = ceil(m / 2) of the real quotient.
inline std::vector<double> quadratic_weights(double r) {
    if (r == 0) return {1.0};
    const int a = static_cast<int>(std::ceil(1.5 * r));
    const int m = a >= 5 ? a : 4;
    const int b = static_cast<int>(std::ceil(m / 2.0));
    const int c = b % 2 ? 4 : 5;
    std::vector<double> w;
    double sum = 0;
    for (int e = -(b + c); e <= b + c; ++e) {
        const double g = e / r;
        double v = 0;
        if (g > -1.5 && g < -0.5) v = 0.5 * (g + 1.5) * (g + 1.5);
        if (std::fabs(g) <= 0.5) v = 4.0 / 3.0 - g * g;
        if (g > 0.5 && g < 1.5) v = 0.5 * (g - 1.5) * (g - 1.5);
        w.push_back(v);
        sum += v;
    }
    for (double& v : w) v /= sum;
    return w;
}

// The Gaussian blur's weights of a radius: {weights, scale}.
struct ChannelWeights {
    std::vector<double> weights;
    double scale = 1;
};
inline ChannelWeights gaussian_blur_weights(double radius, double accuracy = 0.001) {
    if (radius == 0) return {};
    double r = radius, d = 1;
    while (r > 17) {
        r /= 2;
        d *= 2;
    }
    const double sigma = r / 2;
    const double t = std::sqrt(-2 * std::log(accuracy));
    const int m1 = static_cast<int>(std::ceil(t * sigma)) + 1;
    const int m2 = static_cast<int>(std::ceil(sigma + 1)) * 4 - 1;
    int n = std::max(m1, m2) | 1;
    if (n < 4) n = 3;
    return {gaussian_weights(n, sigma), 1 / d};
}

// ---- Separable convolution of one channel.

// One line of n values, the weights centred on `at`: with k = size / 2, step
// i adds value[p] w[i + k] + value[q] w[i] for p = at + i, q = at + i - k,
// and an odd count adds w[size - 1] at at + k, under the border rule (clamp;
// border, which drops a pair with a clamped tap and a clamped last tap; the
// mirror), a tap left outside contributing nothing.
inline double convolve_at(const std::vector<double>& line, int at, const std::vector<double>& w, int mode) {
    const int n = static_cast<int>(line.size());
    const int size = static_cast<int>(w.size());
    if (size == 0) return line[at];
    const int k = size / 2;
    double sum = 0;
    for (int i = 0; i < k; ++i) {
        int p = at + i, q = at + i - k;
        if (mode == 2) {
            if (q < 0) q = -q;
            if (q >= n) q = n - 1 - (q - n);
            if (p >= n) p = n - 1 - (p - n);
            if (p < 0) p = -p;
        } else {
            const bool clamped = q < 0 || p >= n;
            q = std::max(q, 0);
            p = std::min(p, n - 1);
            if (clamped && mode == 1) continue;
        }
        if (p >= 0 && p < n) sum += line[p] * w[i + k];
        if (q >= 0 && q < n) sum += line[q] * w[i];
    }
    if (size % 2) {
        int r = at + k;
        if (r >= n) r = mode == 1 ? -1 : (mode == 2 ? n - 1 - (r - n) : n - 1);
        if (r >= 0 && r < n) sum += line[r] * w[size - 1];
    }
    return sum;
}

// A w x h channel buffer convolved along its rows (or columns).
inline std::vector<double> convolve(const std::vector<double>& buffer, int w, int h, const std::vector<double>& weights,
                                    int mode, bool rows) {
    std::vector<double> out(buffer.size());
    const int lines = rows ? h : w, length = rows ? w : h;
    for (int l = 0; l < lines; ++l) {
        std::vector<double> line(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i) line[i] = buffer[rows ? l * w + i : i * w + l];
        for (int i = 0; i < length; ++i) out[rows ? l * w + i : i * w + l] = convolve_at(line, i, weights, mode);
    }
    return out;
}

// The bicubic read of a channel buffer (0 outside it; a column beyond the
// width reads into the next row, as the index says).
inline double channel_bicubic(const std::vector<double>& buffer, int w, int h, float x, float y) {
    const rgba v = cubic(x, y, [&](int i, int j) -> rgba {
        const long long index = static_cast<long long>(j) * w + i;
        const double value = index < 0 || index >= static_cast<long long>(w) * h ? 0.0 : buffer[index];
        return {value, 0, 0, 0};
    });
    return v[0];
}

// A Gaussian blur of the source into a destination of width x height: each
// channel with a radius split at its scale (the source sampled bilinearly at
// the buffer's size), convolved along rows and columns and joined (read
// bicubically at x cw / W where the buffer is smaller); a channel of radius 0
// is the source's, sampled at the destination's size.
inline std::vector<double> gaussian_blur(const HostImage& source, int width, int height,
                                         const std::array<float, 4>& radius, int edge_mode) {
    std::vector<double> out =
        image(width, height, [&](int x, int y) { return sampled(source, width, height, x, y, 0); });
    for (int c = 0; c < 4; ++c) {
        const ChannelWeights cw = gaussian_blur_weights(radius[c]);
        if (cw.weights.empty()) continue;
        const int w = static_cast<int>(std::floor(static_cast<float>(source.width) * static_cast<float>(cw.scale)));
        const int h = static_cast<int>(std::floor(static_cast<float>(source.height) * static_cast<float>(cw.scale)));
        std::vector<double> buffer(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) buffer[y * w + x] = float(sampled(source, w, h, x, y, 0)[c]);
        buffer = convolve(convolve(buffer, w, h, cw.weights, edge_mode, true), w, h, cw.weights, edge_mode, false);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                out[(static_cast<size_t>(y) * width + x) * 4 + c] =
                    w == width && h == height
                        ? buffer[y * w + x]
                        : channel_bicubic(buffer, w, h, static_cast<float>(x * w) / static_cast<float>(width),
                                          static_cast<float>(y * h) / static_cast<float>(height));
            }
        }
    }
    return out;
}

// ---- Fast blur.

struct FastBlurSetup {
    std::vector<double> weights, offsets;
    float step = 1;
};

inline FastBlurSetup fast_blur_setup(double radius, int mode) {
    double r = radius / 1.4142135;
    float step = 1;
    while (r > 17) {
        r /= 2;
        step *= 2;
    }
    std::vector<double> k;
    if (r == 0) {
        k = {0, 1, 0};
    } else if (mode == 0) {
        k = gaussian_weights(static_cast<int>(std::ceil(r)) * 4 - 1, 2 * r / 3);
    } else {
        const int c = static_cast<int>(std::ceil(r));
        k = c > 2 ? quadratic_weights(4.0 * c - 1)
                  : gaussian_weights(static_cast<int>(std::ceil(3 * r)) * 4 - 1, 2 * r);
    }
    const int h0 = static_cast<int>(k.size()) / 2;
    std::vector<double> half = {k[h0] / 2};
    for (int j = h0 - 1; j >= 0; --j) half.push_back(k[j]);
    FastBlurSetup setup;
    setup.step = step;
    for (int j = 0; j < (h0 + 1) / 2; ++j) {
        const double sum = half[2 * j] + half[2 * j + 1];
        setup.weights.push_back(sum);
        setup.offsets.push_back(2 * j + (sum != 0 ? half[2 * j + 1] / sum : 0));
    }
    return setup;
}

// One folded pass into a width x height output (its values rounded as the
// output stores them): a read beyond the first or last texel on an axis takes
// the texel's own coordinate on that axis.
inline HostImage fast_pass(const HostImage& input, int width, int height, const FastBlurSetup& s, bool horizontal,
                           bool half_output) {
    const auto values = image(width, height, [&](int x, int y) {
        rgba sum{};
        for (size_t i = 0; i < s.weights.size(); ++i) {
            const float o = static_cast<float>(s.offsets[i]);
            float ax = float(x), ay = float(y), bx = float(x), by = float(y);
            (horizontal ? ax : ay) += o;
            (horizontal ? bx : by) -= o;
            if (ax < 0 || ax > width - 1) ax = float(x);
            if (bx < 0 || bx > width - 1) bx = float(x);
            if (ay < 0 || ay > height - 1) ay = float(y);
            if (by < 0 || by > height - 1) by = float(y);
            const rgba a = bilinear(input, ax, ay), b = bilinear(input, bx, by);
            for (int c = 0; c < 4; ++c) sum[c] += s.weights[i] * (a[c] + b[c]);
        }
        return sum;
    });
    HostImage out = image_of(width, height, values);
    return half_output ? halved(out) : out;
}

// The fast blur of a source into a destination of its size in float, with
// the intermediates in half floats (the default working format).
inline std::vector<double> fast_blur(const HostImage& source, double radius, int mode) {
    const FastBlurSetup s = fast_blur_setup(radius, mode);
    const int width = source.width, height = source.height;
    if (radius == 0) return image(width, height, [&](int x, int y) { return texel(source, x, y); });
    const int w = std::max(1, static_cast<int>(static_cast<float>(width) / s.step));
    const int h = std::max(1, static_cast<int>(static_cast<float>(height) / s.step));
    if (s.step == 1) {
        const HostImage first = fast_pass(source, w, h, s, true, true);
        const HostImage second = fast_pass(first, width, height, s, false, false);
        return std::vector<double>(second.rgba.begin(), second.rgba.end());
    }
    const HostImage reduced =
        halved(image_of(w, h, s.step > 2 ? resample(source, w, h, 0) : image(w, h, [&](int x, int y) {
                            return sampled(source, w, h, x, y, 0);
                        })));
    const HostImage first = fast_pass(reduced, w, h, s, true, true);
    const HostImage second = fast_pass(first, w, h, s, false, true);
    return resample(second, width, height, 0);
}

// ---- Morphology.

enum class Morph { dilate, erode, saturation_average };

// One pass into a width x height output: the taps c + j step around the
// input texel under the output texel, read clamped to the edge.
inline std::vector<double> morph_pass(const HostImage& input, int width, int height, int size, int sx, int sy,
                                      Morph kind) {
    return image(width, height, [&](int x, int y) -> rgba {
        const int cx = static_cast<int>((width > 1 ? float(x) / float(width - 1) : 0.0f) * float(input.width));
        const int cy = static_cast<int>((height > 1 ? float(y) / float(height - 1) : 0.0f) * float(input.height));
        if (kind == Morph::saturation_average) {
            double a = 0, b = 0;
            for (int j = -size; j <= size; ++j) {
                const rgba t = texel(input, cx + j * sx, cy + j * sy);
                const auto lab =
                    color_reference::xyz_to_lab(color_reference::rgb_to_xyz({float(t[0]), float(t[1]), float(t[2])}));
                a += lab[1];
                b += lab[2];
            }
            const rgba centre = texel(input, cx, cy);
            const auto lab = color_reference::xyz_to_lab(
                color_reference::rgb_to_xyz({float(centre[0]), float(centre[1]), float(centre[2])}));
            const auto rgb = color_reference::xyz_to_rgb(
                color_reference::lab_to_xyz({lab[0], a / (2 * size + 1), b / (2 * size + 1)}));
            return {rgb[0], rgb[1], rgb[2], centre[3]};
        }
        rgba out;
        out.fill(kind == Morph::dilate ? 0.0 : 1.0);
        for (int j = -size; j <= size; ++j) {
            const rgba t = texel(input, cx + j * sx, cy + j * sy);
            for (int c = 0; c < 4; ++c) {
                if (std::isnan(t[c])) continue;
                out[c] = kind == Morph::dilate ? std::max(out[c], t[c]) : std::min(out[c], t[c]);
            }
        }
        return out;
    });
}

// The iterations into a float destination of width x height, through a half
// intermediate of the destination's size.
inline std::vector<double> morph(const HostImage& source, int width, int height, int size, int iterations, Morph kind) {
    HostImage input = source;
    std::vector<double> out;
    for (int i = 0; i < iterations; ++i) {
        const HostImage across = halved(image_of(width, height, morph_pass(input, width, height, size, 1, 0, kind)));
        out = morph_pass(across, width, height, size, 0, 1, kind);
        input = image_of(width, height, out);
    }
    return out;
}

// ---- Edges.

inline double luma(const rgba& c) {
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}

// The gradient kernel of an input into a width x height output.
inline std::vector<double> derivative_edges(const HostImage& input, int width, int height, float radius,
                                            float strength) {
    return image(width, height, [&](int gx, int gy) -> rgba {
        const float u = width > 1 ? float(gx) / float(width - 1) : 0.0f;
        const float v = height > 1 ? float(gy) / float(height - 1) : 0.0f;
        const float dx = radius / float(input.width), dy = radius / float(input.height);
        double l[3][3];
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                l[row][column] = luma(filtered(input, u + float(column - 1) * dx, v + float(row - 1) * dy));
        const double vd = (l[2][0] + l[2][1] + l[2][2]) - (l[0][0] + l[0][1] + l[0][2]);
        const double hd = (l[0][2] + l[1][2] + l[2][2]) - (l[0][0] + l[1][0] + l[2][0]);
        const double p = luma(sampled(input, width, height, gx, gy, 0));
        const double m = std::clamp(std::exp(1 - p * p), 0.0, 1.0);
        const double x = hd * hd * strength * m, y = vd * vd * strength * m;
        const double product = x * y;
        const rgba e = {x, y, product > 0.02 ? 1.0 : product, product};
        rgba out;
        for (int c = 0; c < 4; ++c) out[c] = std::clamp(3 * std::clamp(e[c], 0.0, 1.0), 0.0, 1.0);
        return out;
    });
}

// The edge detector from a source into a destination of the same size, the
// gradient and its blur in half floats.
inline std::vector<double> edges(const HostImage& source, float detail, float smoothing, float distance,
                                 float strength) {
    const int width = source.width, height = source.height;
    const auto pre = fast_blur(source, (1.0f - detail) * 15.0f + 1.0f, 0);
    const HostImage gradient = halved(
        image_of(width, height, derivative_edges(image_of(width, height, pre), width, height, distance, strength)));
    const HostImage smoothed = halved(image_of(width, height, fast_blur(gradient, smoothing, 0)));
    return resample(smoothed, width, height, 0);
}

// ---- Blending.

inline std::vector<double> blend(const HostImage& base, const HostImage& overlay, const HostImage* mask, float opacity,
                                 int mode, int interpolation, int width, int height) {
    return image(width, height, [&](int x, int y) {
        const rgba b = sampled(base, width, height, x, y, interpolation);
        rgba o = sampled(overlay, width, height, x, y, interpolation);
        rgba weight = mask ? sampled(*mask, width, height, x, y, 1) : rgba{1, 1, 1, 1};
        for (double& w : weight) w *= opacity;
        const double a = o[3];
        for (int c = 0; c < 4; ++c) o[c] = b[c] + (o[c] - b[c]) * a;
        return color_reference::blend(b, o, mode, weight);
    });
}

}  // namespace vorlance::image_reference
