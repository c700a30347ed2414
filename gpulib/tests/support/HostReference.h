/*
 * Scalar functions cover bit patterns, hashing, curves and blending, and samplers read two
 * containers, HostImage and HostVolume, which hold four floats a texel. A filtered read turns a
 * coordinate into a whole index and a fraction, brings the index into range by clamping or
 * mirroring, then blends the neighbouring texels by the fraction. The cubic, box and LUT functions
 * are built on those reads. No state is shared and the functions change none of their inputs, so
 * they can be called in any order.
 */
#pragma once
// Host references of the device-code library, written from the definitions of
// its functions: what a kernel computes, computed on the host in float, for the
// tests that hold a device's result against it (the device library's probes,
// the cross-backend table, the kernel tests).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vorlance::reference {

// Half floats (IEEE 754 binary16) as the device stores them, for results made
// in half.
inline float half_to_float(uint16_t h) {
    // Normal values get the hidden bit back and scale by 2^(exponent - 25): 0x3C00 has exponent 15
    // and mantissa 0, so 1024 * 2^-10 = 1. Exponent 0 has no hidden bit, so 0x0001 gives 2^-24.
    const uint32_t sign = (h >> 15) & 1u, exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
    float magnitude;
    if (exponent == 0)
        magnitude = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa ? NAN : INFINITY;
    else
        magnitude = std::ldexp(float(mantissa | 0x400u), int(exponent) - 25);
    // The sign is applied last, so 0x8000 gives -0 and 0xFC00 gives minus infinity.
    return sign ? -magnitude : magnitude;
}

inline float from_bits(uint32_t u) {
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Unsigned arithmetic wraps modulo 2^32, which the mixing relies on. An input of 0 stays 0.
inline uint32_t ref_hash(uint32_t x) {
    x += x << 10;
    x ^= x >> 6;
    x += x << 3;
    x ^= x >> 11;
    x += x << 15;
    return x;
}
// The low 23 bits become the mantissa of a float in [1, 2), and subtracting 1 gives [0, 1). For
// example 0x00400000 becomes 0x3FC00000, which is 1.5, and returns 0.5. The upper nine bits of m
// have no effect.
inline float ref_float_construct(uint32_t m) {
    return from_bits((m & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
}
inline float ref_smoothstep(float e0, float e1, float x) {
    // fmax returns its other operand for a NaN, so equal edges with x on them (0 / 0) give t = 0.
    const float t = std::fmin(std::fmax((x - e0) / (e1 - e0), 0.0f), 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
inline float ref_mix(float a, float b, float t) {
    return a + (b - a) * t;
}
// Direction 0 undoes direction 1 for the same slope and offset. A zero slope, which direction 1
// would divide by, and any other direction return the input unchanged.
inline float ref_linear_log(float in, float slope, float offset, int direction) {
    if (direction == 0 && slope != 0.0f) return std::exp2(in * slope - offset);
    if (direction == 1 && slope != 0.0f) return (std::log2(in) + offset) / slope;
    return in;
}
inline float ref_linear_pow(float in, float slope, int direction) {
    if (direction == 0) return std::pow(in, slope);
    if (direction == 1) return std::pow(in, 1.0f / slope);
    return in;
}

// A 2D float4 image on the host with the reads of the device library.
struct HostImage {
    int width;
    int height;
    std::vector<float> rgba;

    static HostImage make(int width, int height, uint32_t seed) {
        // Each step wraps modulo 2^32, so a seed gives the same image each time. The top 24 bits
        // divided by 2^24 fit a float exactly and lie in [0, 1).
        HostImage image{width, height, std::vector<float>(static_cast<size_t>(width) * height * 4)};
        for (float& v : image.rgba) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 8) / 16777216.0f;
        }
        return image;
    }
    std::array<float, 4> texel(int x, int y) const {
        // Coordinates outside the image read the nearest edge texel. Both sizes must be at least
        // 1, as std::clamp needs ordered bounds.
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        const float* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Reflects with the edge texel repeated. For n = 4 the period is 8: -1 becomes 7 and then 0,
    // and 4 becomes 3. The remainder of a negative i can be negative, hence the added period.
    static int mirror(int i, int n) {
        if (i >= 0 && i < n) return i;
        const int period = 2 * n;
        i %= period;
        if (i < 0) i += period;
        return i >= n ? period - 1 - i : i;
    }
    // The linear sampler: normalised coordinates, mirrored, linear.
    std::array<float, 4> filtered(float u, float v) const {
        // Texel centres lie at (i + 0.5) / width, where the fraction is 0 and texel i comes back
        // unblended. At u = 0 and width 4, x is -0.5, so texels -1 and 0 are blended, and both
        // mirror to texel 0.
        const float x = u * width - 0.5f;
        const float y = v * height - 0.5f;
        const int x0 = index(x);
        const int y0 = index(y);
        const float a = x - std::floor(x);
        const float b = y - std::floor(y);
        const auto c00 = texel(mirror(x0, width), mirror(y0, height));
        const auto c10 = texel(mirror(x0 + 1, width), mirror(y0, height));
        const auto c01 = texel(mirror(x0, width), mirror(y0 + 1, height));
        const auto c11 = texel(mirror(x0 + 1, width), mirror(y0 + 1, height));
        std::array<float, 4> out{};
        for (int c = 0; c < 4; ++c) out[c] = ref_mix(ref_mix(c00[c], c10[c], a), ref_mix(c01[c], c11[c], a), b);
        return out;
    }
    static int index(float v) {
        // Bounding to 2^24 either way keeps the cast to int defined and leaves room for the small
        // offsets callers add. A NaN ends at the lower bound.
        const float f = std::fmin(std::fmax(std::floor(v), -16777216.0f), 16777216.0f);
        return std::isnan(f) ? -16777216 : static_cast<int>(f);
    }
};

// w0 to w3 are the uniform cubic B-spline weights for the taps at -1, 0, 1 and 2, with a in [0,
// 1). They sum to 1. At a = 0 they are 1/6, 4/6, 1/6 and 0, so even a whole position is smoothed
// with its neighbours.
inline float w0(float a) {
    return (1.0f / 6.0f) * (a * (a * (-a + 3.0f) - 3.0f) + 1.0f);
}
inline float w1(float a) {
    return (1.0f / 6.0f) * (a * a * (3.0f * a - 6.0f) + 4.0f);
}
inline float w2(float a) {
    return (1.0f / 6.0f) * (a * (a * (-3.0f * a + 3.0f) + 3.0f) + 1.0f);
}
inline float w3(float a) {
    return (1.0f / 6.0f) * (a * a * a);
}

inline std::array<float, 4> ref_bilinear(const HostImage& img, float x, float y) {
    x -= 0.1f;
    y -= 0.1f;
    const float px = x - std::floor(x);
    const float py = y - std::floor(y);
    const int u = HostImage::index(x);
    const int v = HostImage::index(y);
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c) {
        out[c] = ref_mix(ref_mix(img.texel(u, v)[c], img.texel(u + 1, v)[c], px),
                         ref_mix(img.texel(u, v + 1)[c], img.texel(u + 1, v + 1)[c], px), py);
    }
    return out;
}

// Blends a 4 x 4 neighbourhood, along each row first and then across the rows. The tap receives
// the shifted x and y unfloored and must floor them itself. It is called again for each channel,
// so it must return the same texel for the same arguments.
template <class Tap>
std::array<float, 4> ref_cubic(float x, float y, Tap tap) {
    x -= 0.1f;
    y -= 0.1f;
    const float fx = x - std::floor(x);
    const float fy = y - std::floor(y);
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c) {
        float rows[4];
        for (int j = 0; j < 4; ++j) {
            rows[j] = tap(-1, j - 1, x, y)[c] * w0(fx) + tap(0, j - 1, x, y)[c] * w1(fx) +
                      tap(1, j - 1, x, y)[c] * w2(fx) + tap(2, j - 1, x, y)[c] * w3(fx);
        }
        out[c] = rows[0] * w0(fy) + rows[1] * w1(fy) + rows[2] * w2(fy) + rows[3] * w3(fy);
    }
    return out;
}

inline std::array<float, 4> ref_bicubic(const HostImage& img, float x, float y) {
    return ref_cubic(x, y, [&](int i, int j, float sx, float sy) {
        return img.texel(HostImage::index(sx) + i, HostImage::index(sy) + j);
    });
}

inline std::array<float, 4> ref_smooth_bicubic(const HostImage& img, float x, float y) {
    return ref_cubic(x, y, [&](int i, int j, float sx, float sy) {
        // Each tap is itself a linear, mirrored read. Dividing by size - 1 puts taps between texel
        // centres: at width 5, position 1 gives u = 0.25 and x = 0.75, a blend of texels 0 and 1.
        // Both sizes must exceed 1.
        return img.filtered((std::floor(sx) + i) / (img.width - 1), (std::floor(sy) + j) / (img.height - 1));
    });
}

inline std::array<float, 4> ref_box(const HostImage& img, float x, float y) {
    const int px = HostImage::index(x - 0.1f);
    const int py = HostImage::index(y - 0.1f);
    float sum[3] = {0, 0, 0};
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            const auto t = img.texel(px + i, py + j);
            for (int c = 0; c < 3; ++c) sum[c] += t[c];
        }
    }
    // Near a border the clamped edge texels count more than once, so the divisor stays 9. Alpha is
    // not averaged but set to 1.
    return {sum[0] * (1.0f / 9.0f), sum[1] * (1.0f / 9.0f), sum[2] * (1.0f / 9.0f), 1.0f};
}

// sampled_color: the source texel at (x, y) when the sizes are equal, else
// tex2D_bilinear at (x, y) / (destination - 1) x (source - 1).
inline std::array<float, 4> ref_sampled_color(const HostImage& source, int width, int height, int x, int y) {
    if (source.width == width && source.height == height) return source.texel(x, y);
    // A destination one texel wide would divide 0 by 0, so it reads position 0. With 9 columns
    // from a source of 5, x = 4 gives 0.5 and then source position 2.
    const float sx = width > 1 ? static_cast<float>(x) / static_cast<float>(width - 1) : 0.0f;
    const float sy = height > 1 ? static_cast<float>(y) / static_cast<float>(height - 1) : 0.0f;
    return ref_bilinear(source, sx * static_cast<float>(source.width - 1), sy * static_cast<float>(source.height - 1));
}

// A 3D texture on the host with the linear sampler's read (normalised
// coordinates, mirrored repeat, trilinear).
struct HostVolume {
    int width;
    int height;
    int depth;
    std::vector<float> rgba;

    std::array<float, 4> texel(int x, int y, int z) const {
        // Unlike HostImage::texel this does not clamp, so the caller must pass indices already in
        // range, as filtered does through mirror.
        const float* p = &rgba[((static_cast<size_t>(z) * height + y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    std::array<float, 4> filtered(float u, float v, float w) const {
        const float x = u * width - 0.5f, y = v * height - 0.5f, z = w * depth - 0.5f;
        const int x0 = HostImage::index(x), y0 = HostImage::index(y), z0 = HostImage::index(z);
        const float a = x - std::floor(x), b = y - std::floor(y), c = z - std::floor(z);
        std::array<float, 4> out{};
        for (int k = 0; k < 8; ++k) {
            // The bits of k pick one of the eight corners: k = 5 is dx 1, dy 0, dz 1 with weight a
            // * (1 - b) * c. The eight weights sum to 1.
            const int dx = k & 1, dy = (k >> 1) & 1, dz = (k >> 2) & 1;
            const float weight = (dx ? a : 1 - a) * (dy ? b : 1 - b) * (dz ? c : 1 - c);
            const auto t = texel(HostImage::mirror(x0 + dx, width), HostImage::mirror(y0 + dy, height),
                                 HostImage::mirror(z0 + dz, depth));
            for (int ch = 0; ch < 4; ++ch) out[ch] += weight * t[ch];
        }
        return out;
    }
};

// The LUT lookups of the conversions (clut_kernels).
inline std::array<float, 3> ref_sample3DLut(const std::array<float, 3>& rgb, const HostVolume& lut) {
    const auto c = lut.filtered(rgb[0], rgb[1], rgb[2]);
    return {c[0], c[1], c[2]};
}
inline std::array<float, 3> ref_sample3DLutLattice(const std::array<float, 3>& rgb, const HostVolume& lut) {
    // Maps 0 and 1 to the centres of the first and last entries, so the ends are read unblended:
    // for n = 33 they land at 0.5 / 33 and 32.5 / 33.
    auto at = [](float c, int n) { return (c * static_cast<float>(n - 1) + 0.5f) / static_cast<float>(n); };
    return ref_sample3DLut({at(rgb[0], lut.width), at(rgb[1], lut.height), at(rgb[2], lut.depth)}, lut);
}
// A 1D table (height 1): each channel looked up on its own.
inline std::array<float, 3> ref_sample1DLut(const std::array<float, 3>& rgb, const HostImage& lut) {
    // v = 0.5 is the centre of the single row, so no vertical blending changes the value.
    return {lut.filtered(rgb[0], 0.5f)[0], lut.filtered(rgb[1], 0.5f)[1], lut.filtered(rgb[2], 0.5f)[2]};
}
inline std::array<float, 3> ref_sample2DLut(const std::array<float, 3>& rgb, const HostImage& lut) {
    const float size = static_cast<float>(lut.width);
    // The table is a square of level x level tiles, one per blue step, each level * level texels
    // wide. A width of 512 gives level 8 and 64 tiles of 64 texels. Rounding removes the error of
    // the float cube root.
    const float level = std::round(std::pow(size, 1.0f / 3.0f));
    const float cube = level * level;
    const float blue = rgb[2] * (cube - 1.0f);
    // With 64 tiles, blue 0.5 gives 31.5, so tiles 31 (row 3, column 7) and 32 (row 4, column 0)
    // are blended half and half.
    const float b1 = std::floor(blue), b2 = std::ceil(blue);
    const float row1 = std::floor(b1 / level), col1 = b1 - row1 * level;
    const float row2 = std::floor(b2 / level), col2 = b2 - row2 * level;
    const float d = 1.0f / level;
    // Red and green run from the centre of a tile's first texel to that of its last, so linear
    // filtering does not bleed in the neighbouring tile.
    const float span = d - 1.0f / size;
    const float half_texel = 0.5f / size;
    const auto c1 = lut.filtered(col1 * d + half_texel + span * rgb[0], row1 * d + half_texel + span * rgb[1]);
    const auto c2 = lut.filtered(col2 * d + half_texel + span * rgb[0], row2 * d + half_texel + span * rgb[1]);
    const float t = blue - b1;
    return {ref_mix(c1[0], c2[0], t), ref_mix(c1[1], c2[1], t), ref_mix(c1[2], c2[2], t)};
}

}  // namespace vorlance::reference
