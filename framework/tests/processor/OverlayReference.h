/*
 * Computes on the host, texel by texel, the images that the overlay, false colour, clipping and
 * overscan kernels are expected to produce. Each reference walks the destination row by row and
 * appends four floats per texel, so a result can be compared index by index with a readback. The
 * overlay paths share one chain: texels are widened to double, the overlay is mixed in by its own
 * alpha, and blend_normal puts the mix onto the base through over. The gate layer instead stacks
 * its pieces with over directly, so the order of those calls decides which piece lies on top.
 * Nothing is kept between calls.
 */
#pragma once
// Host references of the viewer overlays and the overscan's gate layer,
// written from their definitions in double precision from float inputs (a
// branch is chosen by the same float comparison the device makes), for their
// tests and the film cross-backend table. Images are reference::HostImage,
// read at integer texels; the device's filtered reads at texel centres are
// those texels.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "HostReference.h"

namespace vorlance::overlay_reference {

using reference::HostImage;
using Color = std::array<double, 4>;

inline Color color_of(const std::array<float, 4>& c) {
    return {c[0], c[1], c[2], c[3]};
}

inline double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// Interpolates alpha like the colours and does not clamp t.
inline Color mix(const Color& a, const Color& b, double t) {
    Color out{};
    for (int i = 0; i < 4; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
    return out;
}

// The over operator of the device library, overlay on top, clamped.
inline Color over(const Color& base, const Color& o) {
    const double a = o[3] + base[3] * (1.0 - o[3]);
    // For a = 0 the divisor becomes 1, so two fully transparent inputs give 0 rather than a
    // division by zero. The last choice keeps the divisor positive when a is -1 or less.
    const double divisor = a > 0.0 ? a : (a + 1.0 > 0.0 ? a + 1.0 : 1.0);
    Color out{};
    for (int i = 0; i < 3; ++i) out[i] = clamp01((o[i] * o[3] + base[i] * base[3] * (1.0 - o[3])) / divisor);
    out[3] = clamp01(a);
    return out;
}

// The normal blend of r onto base with an opacity.
inline Color blend_normal(const Color& base, const Color& r, double opacity) {
    // The opacity counts twice, first as the alpha of r in over and then as the mix factor. On an
    // opaque base, opacity 0.5 moves a colour 0.5 x 0.5 = 0.25 of the way to r. The alpha of r is
    // not used, and the result's alpha comes from over without the second mix.
    const Color mode = over(base, {r[0], r[1], r[2], opacity});
    const double o = clamp01(opacity);
    return {base[0] + (mode[0] - base[0]) * o, base[1] + (mode[1] - base[1]) * o, base[2] + (mode[2] - base[2]) * o,
            mode[3]};
}

inline void put(std::vector<float>& out, const Color& c) {
    for (double v : c) out.push_back(static_cast<float>(v));
}

// Rounds towards zero, so -0.5 becomes 0 where floor would give -1.
inline int trunc_int(float v) {
    return static_cast<int>(std::trunc(v));
}

// "kernel_overlay_image" at equal sizes of source and destination.
inline std::vector<float> overlay_image(const HostImage& source, const HostImage& overlay, float opacity, bool h_flip,
                                        bool v_flip, float offset_x, float offset_y) {
    std::vector<float> out;
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            const Color base = color_of(source.texel(x, y));
            int cx = x - trunc_int(offset_x), cy = y - trunc_int(offset_y);
            Color ov{0, 0, 0, 0};
            // The range is tested before mirroring, so a flip turns the image within its own
            // rectangle and does not move it.
            if (cx >= 0 && cx < overlay.width && cy >= 0 && cy < overlay.height) {
                if (h_flip) cx = overlay.width - 1 - cx;
                if (v_flip) cy = overlay.height - 1 - cy;
                ov = color_of(overlay.texel(cx, cy));
            }
            // Outside the overlay ov is all zero and the mix returns the base, yet the blend still
            // runs: a base alpha of 0.5 becomes 1 at opacity 1.
            put(out, blend_normal(base, mix(base, ov, ov[3]), opacity));
        }
    return out;
}

// "kernel_falseColor" at equal sizes: the zone by the Rec.709 luminance.
inline int false_color_zone(const std::array<float, 4>& p, int levels) {
    const float y = 0.2125f * p[0] + 0.7154f * p[1] + 0.0721f * p[2];
    // Scaling by levels - 1 leaves the last zone to luminances of 1 and more: with 5 levels, 0.99
    // gives 3.96 and so zone 3.
    const double scaled = static_cast<double>(y) * (levels - 1);
    // The clamp to 1e9 comes before the cast because converting a double outside the range of int
    // is undefined; NaN is sent to zone 0 for the same reason.
    const int i = std::isnan(scaled) ? 0 : static_cast<int>(std::clamp(std::trunc(scaled), -1e9, 1e9));
    return std::clamp(i, 0, levels - 1);
}

inline std::vector<float> false_color(const HostImage& source, const std::vector<float>& palette) {
    // The palette is a flat list of RGB triples and needs at least one, or the zone's upper bound
    // would be -1.
    const int levels = static_cast<int>(palette.size() / 3);
    std::vector<float> out;
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            const auto p = source.texel(x, y);
            const int i = false_color_zone(p, levels);
            out.insert(out.end(), {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], p[3]});
        }
    return out;
}

// "kernel_clipping_colors" at equal sizes.
inline std::vector<float> clipping_colors(const HostImage& source, float low, float high) {
    std::vector<float> out;
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            const auto p = source.texel(x, y);
            const float luma = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
            // The low test comes first and wins if the limits overlap. A NaN luma fails both tests
            // and leaves the texel as it is.
            if (luma <= low) {
                out.insert(out.end(), {0.0f, 0.0f, 1.0f, p[3]});
            } else if (luma >= high) {
                out.insert(out.end(), {1.0f, 0.0f, 0.0f, p[3]});
            } else {
                out.insert(out.end(), p.begin(), p.end());
            }
        }
    return out;
}

// "kernel_vorlance_viewport_overlay" into a width x height canvas.
inline std::vector<float> viewport_overlay(const HostImage& overlay, int width, int height, float offset_x,
                                           float offset_y) {
    std::vector<float> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int cx = x - trunc_int(offset_x), cy = y - trunc_int(offset_y);
            if (cx >= 0 && cx < overlay.width && cy >= 0 && cy < overlay.height) {
                const Color ov = color_of(overlay.texel(cx, cy));
                // Alpha is mixed as well, from 1 towards the overlay's: an alpha of 0.5 gives 1 -
                // 0.5 x 0.5 = 0.75.
                put(out, mix({0, 0, 0, 1}, ov, ov[3]));
            } else {
                out.insert(out.end(), {1.0f, 0.0f, 0.0f, 1.0f});
            }
        }
    return out;
}

// What "kernel_vorlance_overscan" reads of its parameter record.
struct AssembleParams {
    // The shifts and right_x are fractions of the layer's height or width, not texels.
    float left_shift = 0.0f;   // perforation.l_offset.y
    float right_x = 0.0f;      // perforation.r_offset.x
    float right_shift = 0.0f;  // perforation.r_offset.y
    float left_opacity = 1.0f;
    float right_opacity = 1.0f;
    // In stops: the colour is multiplied by 2 to this power.
    float exposure = 0.0f;
    float opacity = 1.0f;
};

struct AssembleResult {
    std::vector<float> layer;
    std::vector<float> mask;
};

// "kernel_vorlance_overscan" over a width x height layer.
inline AssembleResult overscan_assemble(int width, int height, const HostImage& left, const HostImage& right,
                                        const HostImage& top, const HostImage& bottom, const HostImage& strip_left,
                                        const HostImage& strip_right, const AssembleParams& p) {
    AssembleResult r;
    // Scales alpha alone, since over expects colours that are not premultiplied.
    auto scaled = [](const std::array<float, 4>& t, double factor) {
        Color c = color_of(t);
        c[3] *= factor;
        return c;
    };
    // Zero or negative when the side pieces fill the width; top and bottom are then not drawn.
    const int middle = width - right.width - left.width;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Color c{0, 0, 0, 0};
            if (x < left.width) c = over(c, scaled(left.texel(x, y), p.opacity));
            // The right piece is anchored to the bottom right corner: x = width - right.width
            // reads its column 0.
            int qx = x - width + right.width, qy = y - height + right.height;
            if (qx >= 0 && qy >= 0 && qx < width && qy < height) c = over(c, scaled(right.texel(qx, qy), p.opacity));
            qx = x - left.width;
            if (qx >= 0 && qx < middle) c = over(c, scaled(top.texel(qx, y), p.opacity));
            qy = y - height + bottom.height;
            if (qx >= 0 && qx < middle && qy >= 0) c = over(c, scaled(bottom.texel(qx, qy), p.opacity));
            double ml = 0.0, mr = 0.0;
            qx = x;
            // The left shift is floored while the right one is truncated: at height 50, a shift of
            // -0.01 moves the left strip by -1 and the right strip by 0.
            qy = y - static_cast<int>(std::floor(p.left_shift * static_cast<float>(height)));
            if (qx < strip_left.width && qy >= 0 && qy < strip_left.height && p.left_opacity > 0.0f) {
                const auto t = strip_left.texel(qx, qy);
                // The mask takes the strip's alpha before any opacity, so a faint strip cuts it as
                // deeply as an opaque one. A strip opacity of 0 skips the cut.
                ml = t[3];
                c = over(c, scaled(t, static_cast<double>(p.opacity * p.left_opacity)));
            }
            // Columns run backwards, which mirrors the strip: with s the truncated offset, x = s +
            // 1 reads the last column and x = s + strip_right.width reads column 0.
            qx = strip_right.width - (x - trunc_int(p.right_x * static_cast<float>(width)));
            qy = y - trunc_int(p.right_shift * static_cast<float>(height));
            if (qx >= 0 && qx < strip_right.width && qy >= 0 && qy < strip_right.height && p.right_opacity > 0.0f) {
                const auto t = strip_right.texel(qx, qy);
                mr = t[3];
                c = over(c, scaled(t, static_cast<double>(p.opacity * p.right_opacity)));
            }
            const float luma = static_cast<float>(0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]);
            // A negative exposure darkens only texels with a luma below 0.5: at -1, grey 0.4
            // becomes 0.2 and white stays. From 0 upwards it applies to every texel.
            if (luma < 0.5f || p.exposure >= 0.0f) {
                for (int i = 0; i < 3; ++i) c[i] = clamp01(c[i] * std::exp2(static_cast<double>(p.exposure)));
            }
            for (double& v : c) v = clamp01(v);
            put(r.layer, c);
            const double m = clamp01(1.0 - (ml + mr));
            put(r.mask, {m, m, m, 1.0});
        }
    return r;
}

// "kernel_vorlance_overscan_overlay" with the source of the destination's
// size, no mirroring and opacity 1.
inline std::vector<float> overscan_overlay(const HostImage& source, const HostImage& overlay) {
    const int w = source.width, h = source.height, ow = overlay.width, oh = overlay.height;
    // Centres the overlay, cutting half texels towards zero: widths 64 and 61 give 1, widths 10
    // and 13 give -1.
    const int ix = trunc_int((static_cast<float>(w) - static_cast<float>(ow)) / 2.0f);
    const int iy = trunc_int((static_cast<float>(h) - static_cast<float>(oh)) / 2.0f);
    std::vector<float> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Stays opaque black beside the overlay, in the rows that the overlay covers.
            Color base{0, 0, 0, 1};
            int qx = x - ix, qy = y - iy;
            if (qx >= 0 && qx < ow && qy >= 0 && qy < oh) {
                base = color_of(source.texel(x, y));
            } else if (qy < 0) {
                // Rounds up to whole overlay heights: with oh = 10, qy = -10 needs one and qy =
                // -11 needs two. The source row moves down by that many heights, while qy moves by
                // one and leaves the rest to mirror.
                const int strips = (-qy + oh - 1) / oh;
                base = color_of(source.texel(x, HostImage::mirror(qy + iy + oh * strips, h)));
                qy += oh;
            } else if (qy >= oh) {
                base = color_of(source.texel(x, HostImage::mirror(qy + iy - oh * (qy / oh), h)));
                qy -= oh;
            }
            const Color ov = color_of(overlay.texel(HostImage::mirror(qx, ow), HostImage::mirror(qy, oh)));
            // At opacity 1 the blend returns the clamped mix with alpha 1, whatever the base's
            // alpha is.
            put(out, blend_normal(base, mix(base, ov, ov[3]), 1.0));
        }
    return out;
}

}  // namespace vorlance::overlay_reference
