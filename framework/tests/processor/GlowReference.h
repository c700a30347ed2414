/*
 * Computes reference pictures for halation, bloom, their mix, aberration reduction and optical
 * resolution with plain functions that share no state. The halation, bloom and aberration chains
 * shrink the source to a working size, run their passes there, and then combine the full-size
 * source with the results sampled back up. Passes return vectors of doubles, and stored turns them
 * into a HostImage before the next pass reads them, which is where the device's rounding enters.
 * The order inside a chain matters, because the same variable holds successive pictures.
 */
#pragma once
// Host models of the multi-pass film kernels (chromatic-aberration reduction,
// halation, bloom with its emitter, their mixer) and of the optical
// resolution, written from their definitions in double precision: each of
// their own device kernels per texel, and each chain as the sequence of its
// passes over the image kernels' host references (ImageReference.h), with
// every intermediate stored as the device stores it (half floats for the
// working format, floats otherwise).

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "ColorReference.h"
#include "ImageReference.h"
#include "vorlance/state/State.h"

namespace vorlance::glow_reference {

using image_reference::HostImage;
using image_reference::rgba;
namespace ir = image_reference;
namespace cr = color_reference;

// ---- The test picture.

// 64 x 36: a slow gradient in 0 .. 0.5 with two bright discs (one white, one
// orange) whose edges are sharp, and an alpha that varies.
inline HostImage highlights(int width = 64, int height = 36) {
    HostImage image{width, height, std::vector<float>(static_cast<size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = 0.1f + 0.3f * float(x) / float(width);
            p[1] = 0.15f + 0.25f * float(y) / float(height);
            p[2] = 0.3f + 0.2f * std::sin(0.1f * float(x + y));
            p[3] = 0.5f + 0.5f * float(x) / float(width);
            // At 64 x 36 the white disc is centred at (19.2, 14.4) with radius 4.32 and the orange
            // one at (46.08, 21.6) with radius 5.4, so they do not overlap. Both leave the alpha
            // gradient alone.
            const float d1 = std::hypot(float(x) - 0.3f * width, float(y) - 0.4f * height);
            const float d2 = std::hypot(float(x) - 0.72f * width, float(y) - 0.6f * height);
            if (d1 < 0.12f * height) p[0] = p[1] = p[2] = 1.0f;
            if (d2 < 0.15f * height) {
                p[0] = 0.98f;
                p[1] = 0.7f;
                p[2] = 0.35f;
            }
        }
    return image;
}

// The two edges must differ, since their distance is the divisor. With e0 above e1 the ramp falls
// instead of rising.
inline double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}
// t is not clamped, so a t outside 0 .. 1 extrapolates past a or b.
inline double mix(double a, double b, double t) {
    return a + (b - a) * t;
}
// The Rec. 601 luma weights; alpha takes no part.
inline double lum(const rgba& c) {
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}
// Maps the value linearly from min .. max to out_min .. out_max without clamping: 25 in 0 .. 100
// with outputs 0 .. 2 gives 0.5. min and max must differ.
inline double mapped(const states::Range& r) {
    return r.out_min + (r.out_max - r.out_min) * (double(r.value) - r.min) / (double(r.max) - r.min);
}

// Even without half the doubles are narrowed, because a HostImage holds floats. A pass that
// skipped this step would hand on more precision than a texture can carry.
inline HostImage stored(int width, int height, const std::vector<double>& values, bool half) {
    HostImage image = ir::image_of(width, height, values);
    return half ? ir::halved(image) : image;
}

// A per-texel kernel over the destination's size.
template <class F>
std::vector<double> per_texel(int width, int height, F f) {
    return ir::image(width, height, f);
}

// Reads the image at the place that texel (x, y) of a width x height destination falls on, so a
// working-size picture can be read from full-size coordinates.
inline rgba at(const HostImage& image, int width, int height, int x, int y) {
    return ir::sampled(image, width, height, x, y, 0);
}

// ---- The Gaussian blur in an exposure domain: each blurred channel v taken
// to 2^(v slope - offset) when split, blurred, joined and taken back by
// (log2(v) + offset) / slope. Channels of radius 0 are the source's.
inline std::vector<double> exposure_blur(const HostImage& source, const std::array<float, 4>& radius,
                                         const std::array<float, 4>& slope, const std::array<float, 4>& offset,
                                         double accuracy) {
    const int width = source.width, height = source.height;
    std::vector<double> out = per_texel(width, height, [&](int x, int y) { return ir::texel(source, x, y); });
    for (int c = 0; c < 4; ++c) {
        // Each channel has its own radius, and with it its own weights and buffer size, so the
        // channels are blurred one by one.
        const auto cw = ir::gaussian_blur_weights(radius[c], accuracy);
        if (cw.weights.empty()) continue;
        // A slope of 0 blurs the plain values and ignores the offset; it also keeps the way back
        // from dividing by 0.
        const bool transformed = slope[c] != 0.0f;
        // The weights come with a scale for the buffer they are meant for: a width of 64 at scale
        // 0.5 is blurred in 32 columns.
        const int w = static_cast<int>(std::floor(float(width) * float(cw.scale)));
        const int h = static_cast<int>(std::floor(float(height) * float(cw.scale)));
        std::vector<double> buffer(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double v = float(ir::sampled(source, w, h, x, y, 0)[c]);
                // Blurring powers of two favours bright values. With slope 12.75 and offset 1, 0
                // and 0.4 become 0.5 and about 17.15; their mean 8.82 goes back to about 0.325,
                // where a plain mean gives 0.2.
                buffer[y * w + x] = float(transformed ? std::exp2(v * slope[c] - offset[c]) : v);
            }
        // Rows first, then columns, both over the reduced buffer.
        buffer = ir::convolve(ir::convolve(buffer, w, h, cw.weights, 0, true), w, h, cw.weights, 0, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // A buffer of the full size is read directly, which keeps the bicubic filter from
                // touching it. Otherwise the position is scaled without a half-texel shift: x = 10
                // of 64 reads 5.0 of 32.
                const double v =
                    w == width && h == height
                        ? buffer[y * w + x]
                        : ir::channel_bicubic(buffer, w, h, float(x * w) / float(width), float(y * h) / float(height));
                out[(static_cast<size_t>(y) * width + x) * 4 + c] =
                    transformed ? (std::log2(float(v)) + offset[c]) / slope[c] : v;
            }
    }
    return out;
}

// ---- Halation.

inline rgba halation_mask(const rgba& c, double low, double high) {
    rgba out;
    // 1 at or below low, falling to 0 at or above high, for each colour channel by itself: the
    // dark parts of the picture are the open parts of the mask.
    for (int i = 0; i < 3; ++i) out[i] = 1 - smoothstep(std::clamp(low, 0.0, 1.0), std::clamp(high, 0.0, 1.0), c[i]);
    out[3] = c[3];
    return out;
}

// Runs the other way from halation_mask: 0 up to low, rising to 1 at full brightness. low is not
// clamped here and must differ from 1.
inline rgba halation_contrast(const rgba& c, double low) {
    return {smoothstep(low, 1, c[0]), smoothstep(low, 1, c[1]), smoothstep(low, 1, c[2]), c[3]};
}

// layer_settings fills these fields by position, so a new or moved field has to be matched there.
struct LayerSettings {
    bool mask_mode = false;
    double impact = 0;
    double scattering = 0;
    double scattering_amp = 0;
    double defringe = 0;
};

inline LayerSettings layer_settings(const states::Halation& h) {
    // scattering_amp falls as the power grows: power 0 gives 1 / 1.5 = 0.667, power 1 gives 0.4.
    // halation_layer uses it in the exponent that lifts red, so a smaller value lifts more.
    return {h.mask_view.mode, mapped(h.opacity), mapped(h.global_diffusion), 1 / (mapped(h.power) + 0.5 + 1),
            mapped(h.blue_compensation)};
}

// gate: the gate mask's colour at the texel, or nothing.
inline rgba halation_layer(const rgba& in, const rgba& ir_, const rgba& h, const rgba& hm, const rgba* gate,
                           const LayerSettings& s) {
    // Weighs how much of the spread light is added. At 0 none of it is, though the scattering
    // below can still change the texel.
    const double mask_luminance = lum(hm);
    rgba a;
    // What the brighter of the two spread pictures has above the input. Including the input in the
    // maximum makes this 0 where the input is already brightest.
    for (int c = 0; c < 4; ++c) a[c] = std::clamp(std::max({ir_[c], h[c], in[c]}) - in[c], 0.0, 1.0);
    // Keeps the added light reddish. Red is raised first and green is then limited by the raised
    // red, so the order counts: red 0.1 and green 0.2 become 0.2 and 0.1784.
    a[0] = std::clamp(std::max(1.2 * a[0], a[1]), 0.0, 1.0);
    a[1] = std::min(0.892 * a[0], a[1]);
    // The exponent goes from about 1.56 at scattering 0 to about 1.10 at 1, so more scattering
    // dims the faint parts of the light less.
    const double e = (1.87 - s.scattering / 1.8) / 1.2;
    for (double& v : a) v = std::clamp(std::pow(v, e), 0.0, 1.0);
    rgba result;
    for (int c = 0; c < 4; ++c) result[c] = mix(in[c], in[c] + a[c], mask_luminance);
    const double luminance = 0.631 * in[0] + 0.1845 * in[1] + 0.1845 * in[2];
    // Equals luminance * scattering, so dark texels and a scattering of 0 are left as they are.
    const double scattering_mask = mix(luminance, 0, 1 - s.scattering);
    const rgba tmp = result;
    // Taken before red is rewritten on the next line. It later fades the scattering out where red
    // is weak: a red of 0.5 lets only about 0.19 of the change through.
    const double red_impact = std::pow(result[0], 2.4);
    // For values between 0 and 1 an exponent below 1 brightens and one above 1 darkens: red rises
    // strongly (0.5 to about 0.95 at an amp of 0.4), green slightly, and blue drops.
    result[0] = mix(result[0], std::clamp(std::pow(result[0], 0.2 * s.scattering_amp), 0.0, 1.0), scattering_mask);
    result[1] = mix(result[1], std::clamp(std::pow(result[1], 0.95), 0.0, 1.0), scattering_mask);
    result[2] = mix(result[2], std::clamp(std::pow(result[2], 1.1), 0.0, 1.0), scattering_mask);
    for (int c = 0; c < 4; ++c) result[c] = mix(tmp[c], result[c], red_impact);
    rgba glow;
    for (int c = 0; c < 4; ++c) glow[c] = std::clamp(result[c] - in[c], 0.0, 1.0);
    // Holds green back while the red glow is weak. Red 0.2 and green 0.1 give a green of about
    // 0.0786, while a red glow of 1 leaves green whole.
    glow[1] = mix(0.732 * std::min(glow[0], glow[1]), glow[1], glow[0]);
    if (gate)
        for (int c = 0; c < 4; ++c) glow[c] *= (*gate)[c];
    for (int c = 0; c < 4; ++c) result[c] = in[c] + glow[c];
    // Uses the glow after gating, so blue is not pulled down where the gate is 0.
    if (s.defringe > 0) result[2] = mix(result[2], 0, s.defringe * glow[0]);
    for (int c = 0; c < 4; ++c) result[c] = mix(in[c], result[c], s.impact);
    // Comes after the impact, so the mask view shows the glow at its final strength. Blue that the
    // defringing took below the input shows as 0.
    if (s.mask_mode)
        for (int c = 0; c < 4; ++c) result[c] = std::clamp(result[c] - in[c], 0.0, 1.0);
    // The loops above also ran over alpha; the source's alpha is put back here.
    result[3] = in[3];
    return result;
}

// The working size of a source under a basic size.
inline std::array<int, 2> working_size(int width, int height, float basic_size) {
    // The factor is capped at 1, so a small source is not enlarged. 64 x 36 under a basic size of
    // 18 becomes 32 x 18; fractions are cut off, and a side is at least one texel.
    const float s = std::min(basic_size / float(height), 1.0f);
    return {std::max(1, int(float(width) * s)), std::max(1, int(float(height) * s))};
}

// The halation chain from a source into a destination of its size; gate: a
// gate mask of the frame's size or nothing.
inline std::vector<double> halation(const HostImage& source, const states::Halation& h, const HostImage* gate,
                                    bool half_working = true) {
    const auto [w, hh] = working_size(source.width, source.height, h.basic_size);
    const int W = source.width, H = source.height;
    const auto keep = [&](const std::vector<double>& v) { return stored(w, hh, v, half_working); };
    const double sm = mapped(h.smoothness), p = mapped(h.power);
    // About 1 when the source was shrunk, and smaller when it is shorter than the basic size: 36
    // lines under 72 give 0.5. Only the local diffusion's share of the radius follows it.
    const float scale = float(hh) / h.basic_size;
    const float x = float(mapped(h.local_diffusion)) * (float(sm) / 3.0f + 1.0f) * scale +
                    float(mapped(h.global_diffusion)) * 0.7734f;
    // Red is blurred with x and green with y, so the hue setting makes the two spread differently
    // and colours the fringe. Blue and alpha get radius 0.
    const float y = x * float(mapped(h.hue));
    const float pf = float(p);

    HostImage r = keep(ir::resample(source, w, hh, 0));
    HostImage layer = keep(ir::morph(r, w, hh, 1, 1, ir::Morph::erode));
    r = keep(ir::blend(r, layer, nullptr, float(sm), 0, 1, w, hh));
    // The mask is taken from the source itself, not from r, which has been eroded and blended by
    // now.
    HostImage k = keep(per_texel(w, hh, [&](int i, int j) {
        return halation_mask(at(source, w, hh, i, j), mapped(h.exposure.low), mapped(h.exposure.high));
    }));
    // A lower upper exposure edge spreads the mask further: an edge of 1 gives 4, 0.5 gives 5 and
    // 0 gives 7. Edges above 1 shrink it, and the maximum stops it at 0.
    const int dilation = std::max(0, int(std::floor((1 - float(mapped(h.exposure.high))) * 3.0f)) + 4);
    k = keep(ir::morph(k, w, hh, dilation, 1, ir::Morph::dilate));
    const std::array<float, 4> near_slope = {6.35f * (1 + pf), 4.35f * (1 + pf), 0, 0};
    const std::array<float, 4> offset = {1, 1, 1, 0};
    k = keep(exposure_blur(k, {x, y, 0, 0}, near_slope, offset, 1e-8));
    // Picks the highlights out of the blended r, so this has to run before r is eroded again
    // below.
    layer = keep(
        per_texel(w, hh, [&](int i, int j) { return halation_contrast(ir::texel(r, i, j), mapped(h.exposure.low)); }));
    layer = keep(exposure_blur(layer, {x, y, 0, 0}, near_slope, offset, 1e-8));
    // A second blur on top of the first, wider by 1 + power and with gentler slopes, which adds a
    // broad tail to the near glow.
    layer = keep(exposure_blur(layer, {x * (1 + pf), y * (1 + pf), 0, 0}, {3.35f, 2.35f, 0, 0}, offset, 1e-8));
    r = keep(ir::morph(r, w, hh, 1, 1, ir::Morph::erode));
    r = keep(ir::blend(source, r, nullptr, float(sm), 0, 1, w, hh));
    const LayerSettings s = layer_settings(h);
    // A gate mask only one texel wide or high counts as no gate.
    const bool masked = gate && gate->width > 1 && gate->height > 1;
    // The source is read texel for texel at full size, so its detail survives; only r, the
    // highlights and the mask come from the working size.
    return per_texel(W, H, [&](int i, int j) {
        const rgba g = masked ? at(*gate, W, H, i, j) : rgba{};
        return halation_layer(ir::texel(source, i, j), at(r, W, H, i, j), at(layer, W, H, i, j), at(k, W, H, i, j),
                              masked ? &g : nullptr, s);
    });
}

// ---- Bloom.

inline double threshold_level(const states::Bloom::Thresholds& t) {
    // Inverted: the slider at max gives a level of 0.5, at min 1, and halfway 0.75. Raising it
    // therefore lets more light through.
    return 0.5 + 0.5 * (1 - (double(t.upper_value) - t.min) / (double(t.max) - t.min));
}

// emitter_options fills the fields by position.
struct EmitterOptions {
    float upper, diffusion_radius, brightness, inverse_mask_radius, falloff;
};

inline EmitterOptions emitter_options(const states::Bloom& b) {
    const float d = float(mapped(b.bloom.diffusion_amount)) * 12.0f;
    // The inverse mask's radius is a multiple of the diffusion radius, so both blurs grow together
    // and both radii are 0 without diffusion.
    return {float(threshold_level(b.bloom.thresholds)), d, float(mapped(b.bloom.brightness_amplify)),
            b.bloom.inverse_mask.edge_radius * d, float(mapped(b.falloff))};
}

inline rgba upper_threshold(const rgba& c, double upper, double falloff) {
    // Compared as floats, so a difference below float precision does not decide the side. Light
    // under the level is dimmed by the falloff: 0 keeps it whole, 1 removes it.
    const double k = float(lum(c)) >= float(upper) ? 1 : 1 - falloff;
    return {c[0] * k, c[1] * k, c[2] * k, c[3]};
}

// The emitter from a source into a destination of its size and format.
inline std::vector<double> emitter(const HostImage& source, const EmitterOptions& o, bool half_destination) {
    const int w = source.width, h = source.height;
    HostImage light = stored(
        w, h,
        per_texel(w, h, [&](int x, int y) { return upper_threshold(ir::texel(source, x, y), o.upper, o.falloff); }),
        half_destination);
    // The inverse mask has the source's description.
    HostImage inverse = stored(w, h,
                               per_texel(w, h,
                                         [&](int x, int y) {
                                             // Built from the thresholded light before that is
                                             // blurred and brightened, so this has to stay ahead
                                             // of both steps.
                                             const rgba c = ir::texel(light, x, y);
                                             return rgba{1 - c[0], 1 - c[1], 1 - c[2], c[3]};
                                         }),
                               half_destination);
    inverse = stored(w, h, ir::fast_blur(inverse, o.inverse_mask_radius, 0), half_destination);
    light = stored(w, h, ir::fast_blur(light, o.diffusion_radius, 0), half_destination);
    // Brightness in steps of 2.5 stops: 0 keeps the light, 0.4 doubles it and 1 multiplies it by
    // about 5.66.
    const double level = std::exp2(double(o.brightness) * 2.5);
    light = stored(w, h,
                   per_texel(w, h,
                             [&](int x, int y) {
                                 const rgba c = ir::texel(light, x, y);
                                 return rgba{c[0] * level, c[1] * level, c[2] * level, c[3]};
                             }),
                   half_destination);
    return per_texel(w, h, [&](int x, int y) {
        const rgba b = ir::texel(light, x, y), m = ir::texel(inverse, x, y);
        // The inverse is low inside bright areas and high around them, so the product dims the
        // cores and keeps the halo. The clamp is needed because light above 1 makes the inverse
        // negative.
        const double k = lum({std::clamp(m[0], 0.0, 1.0), std::clamp(m[1], 0.0, 1.0), std::clamp(m[2], 0.0, 1.0), 0});
        return rgba{b[0] * k, b[1] * k, b[2] * k, b[3]};
    });
}

// With mode set, glow_blender returns the glow without the source. bloom fills the fields by
// position.
struct BlenderSettings {
    bool mode = false;
    double lights_mask_level = 0, impact = 0, saturation = 0;
};

inline rgba glow_blender(const rgba& s, const rgba& b, const rgba& m, const rgba* gate, const BlenderSettings& k) {
    const double mask_opacity = std::clamp(std::max(m[0], m[1]), 0.0, 1.0);
    // Holds the glow back on bright source texels. With a level of 1, a luminance of 0.0625 has a
    // fourth root of 0.5 and leaves half; black leaves all.
    const double luma_mask = std::clamp(1 - k.lights_mask_level * std::pow(lum(s), 0.25), 0.0, 1.0);
    rgba glow;
    // The larger of the masked and the unmasked light, which ignores both masks.
    for (int c = 0; c < 4; ++c) glow[c] = std::max(b[c] * mask_opacity * luma_mask, b[c]);
    if (gate)
        for (int c = 0; c < 4; ++c) glow[c] *= (*gate)[c];
    rgba r;
    for (int c = 0; c < 4; ++c) {
        // This is where the luma mask takes effect. The maximum keeps the glow from darkening a
        // channel.
        r[c] = mix(s[c], std::max(s[c], s[c] + glow[c]), luma_mask);
        r[c] = mix(s[c], r[c], k.impact);
        // From here on r is the glow alone, limited to 0 .. 1, so the saturation below changes the
        // glow's colour and not the source's.
        r[c] = std::clamp(r[c] - s[c], 0.0, 1.0);
    }
    const double grey = lum(r);
    rgba out;
    // Saturation 0 gives a grey glow, 1 keeps its colour. The sum with the source is not clamped
    // and may exceed 1.
    for (int c = 0; c < 3; ++c) out[c] = mix(grey, r[c], k.saturation) + (k.mode ? 0 : s[c]);
    out[3] = s[3];
    return out;
}

// The bloom chain from a source (floats) into a destination of its size.
inline std::vector<double> bloom(const HostImage& source, const states::Bloom& b, const HostImage* gate) {
    const auto [w, h] = working_size(source.width, source.height, b.basic_size);
    const int W = source.width, H = source.height;
    // R and E in the source's format (floats here), B and G in the working one.
    HostImage r = stored(w, h, ir::resample(source, w, h, 3), false);
    const HostImage e = stored(w, h,
                               ir::edges(r, float(mapped(b.edges_mask.details_radius)), b.edges_mask.edge_radius,
                                         b.edges_mask.edge_width, b.edges_mask.edge_strength),
                               false);
    // Made from the shrunk picture, and needed twice: as the light that the edge mask filters and,
    // unblurred, as the mask in the final blend.
    const HostImage g = stored(w, h, emitter(r, emitter_options(b), true), true);
    // Reuses r for the emitter light near edges. The edge and emitter passes have read the old r
    // by now, so this cannot move up.
    r = stored(w, h,
               per_texel(w, h,
                         [&](int x, int y) {
                             const rgba c = ir::texel(g, x, y), m = ir::texel(e, x, y);
                             const double k = std::max(m[0], m[1]);
                             return rgba{c[0] * k, c[1] * k, c[2] * k, c[3]};
                         }),
               false);
    // Three times the emitter's own diffusion radius, which is 12 times the same amount.
    const HostImage blurred = stored(w, h, ir::fast_blur(r, 36.0 * mapped(b.bloom.diffusion_amount), 0), true);
    const BlenderSettings k{b.mask_view.mode, mapped(b.lights_mask_level), mapped(b.impact), mapped(b.saturation)};
    const bool masked = gate && gate->width > 1 && gate->height > 1;
    return per_texel(W, H, [&](int x, int y) {
        const rgba gm = masked ? at(*gate, W, H, x, y) : rgba{};
        return glow_blender(ir::texel(source, x, y), at(blurred, W, H, x, y), at(g, W, H, x, y), masked ? &gm : nullptr,
                            k);
    });
}

// ---- The mixer of the two.

inline rgba mix_glows(const rgba& in, const rgba& hl, const rgba& bl, bool halation_on, bool bloom_on, bool bloom_mask,
                      bool halation_mask) {
    rgba out = in;
    // hl already contains the source while bl is glow only, hence the subtractions and additions.
    // With in 0.4, hl 0.5 and bl 0.2, no mask view gives 0.7, both give 0.2, bloom's alone 0.2 and
    // halation's alone 0.1. With both glows off the input passes through; alpha is always the
    // input's.
    for (int c = 0; c < 3; ++c) {
        if (halation_on && bloom_on) {
            out[c] = bloom_mask ? (halation_mask ? std::max(hl[c] - in[c], bl[c]) : bl[c])
                                : (halation_mask ? hl[c] - in[c] : hl[c] + bl[c]);
        } else if (halation_on) {
            out[c] = halation_mask ? hl[c] - in[c] : hl[c];
        } else if (bloom_on) {
            out[c] = bloom_mask ? bl[c] : bl[c] + in[c];
        }
    }
    return out;
}

// The mixer from a source into a destination of its size: the halation
// composite and the bloom glow alone, each stored in the working format.
inline std::vector<double> halation_bloom(const HostImage& source, const State& state) {
    const int W = source.width, H = source.height;
    states::Halation h = state.halation_options;
    // The copies force the forms mix_glows expects, a halation composite and a bare bloom glow.
    // The caller's own mask views are applied only in the final mix.
    h.mask_view.mode = false;
    states::Bloom b = state.bloom_options;
    b.mask_view.mode = true;
    // A glow that is off is not made and not read.
    const HostImage none{W, H, std::vector<float>(source.rgba.size(), 0.0f)};
    const HostImage hl = h.enabled ? stored(W, H, halation(source, h, nullptr), true) : none;
    const HostImage bl = b.enabled ? stored(W, H, bloom(source, b, nullptr), true) : none;
    return per_texel(W, H, [&](int x, int y) {
        return mix_glows(ir::texel(source, x, y), ir::texel(hl, x, y), ir::texel(bl, x, y),
                         state.halation_options.enabled, state.bloom_options.enabled,
                         state.bloom_options.mask_view.mode, state.halation_options.mask_view.mode);
    });
}

// ---- Chromatic-aberration reduction.

inline rgba ca_overlay(const rgba& src, const rgba& path_color, const rgba& highlights, double reduction,
                       double details) {
    const double l = lum(highlights);
    const double lp = path_color[0] + path_color[1] + path_color[2];
    const double t = smoothstep(0.5, 1, l);
    // Selects a band of highlights that are bright but not blown out: 0 up to a luminance of 0.5,
    // 0.75 at 0.75, and back to 0 at 1, where t is 1 and the inner smoothstep is 0.
    const double ti = mix(0, 1 - (t - smoothstep(0, 0.2, 1 - l)), t);
    const double path = mix(0, smoothstep(0.2, 1, lp), ti);
    const cr::rgb rgb = {src[0], src[1], src[2]};
    const cr::rgb hsv = cr::rgb_to_hsv(rgb);
    // Moves the target colour from pure red at hue 0 to the texel's grey at a hue of 0.25 and
    // above. The red keeps the texel's saturation and value.
    const double lx = std::clamp(4 * hsv[0], 0.0, 1.0);
    const cr::rgb red = cr::hsv_to_rgb({0, hsv[1], hsv[2]});
    const double grey = cr::lum(rgb);
    // The strength at full path falls with the cube of the hue, by a factor from 1 at hue 0 to 0.3
    // at hue 1.
    const double impact =
        mix(0, path, std::clamp(2 * reduction * std::clamp(1 - 0.7 * std::pow(hsv[0], 3), 0.0, 1.0), 0.0, 1.0));
    rgba out;
    for (int c = 0; c < 3; ++c) {
        const double shifted = mix(rgb[c], mix(red[c], grey, lx), impact);
        // Marks only channels that lie above the shifted colour; a negative difference becomes 0.
        // With details at 1 a difference of 0.0625 gives 0.5.
        out[c] = smoothstep(0, 1, (rgb[c] - shifted) * details * 8);
    }
    out[3] = src[3];
    return out;
}

inline cr::rgb lab_of(const rgba& c) {
    return cr::xyz_to_lab(cr::rgb_to_xyz({float(c[0]), float(c[1]), float(c[2])}));
}

inline rgba ca_reduce(const rgba& src, const rgba& path, const rgba& average) {
    const double lp = smoothstep(0.5, 1, 1.1 * path[0] + 0.8 * path[1] + 1.1 * path[2]);
    // Only a and b move towards the average, so the texel keeps its own lightness and loses the
    // fringe's colour where the mask is strong.
    cr::rgb lab = lab_of(src);
    const cr::rgb avg = lab_of(average);
    lab[1] = mix(lab[1], avg[1], lp);
    lab[2] = mix(lab[2], avg[2], lp);
    const cr::rgb rgb = cr::xyz_to_rgb(cr::lab_to_xyz(lab));
    return {rgb[0], rgb[1], rgb[2], src[3]};
}

// The chain from a float source into a destination of its size; the working
// textures take the source's (float) format.
inline std::vector<double> ca_reduction(const HostImage& source, const states::CAReduction& ca) {
    const auto [w, h] = working_size(source.width, source.height, ca.basic_size);
    const int W = source.width, H = source.height;
    const float radius = float(mapped(ca.details));
    const HostImage working = stored(w, h, ir::resample(source, w, h, 0), false);
    const HostImage blurred = stored(
        w, h, exposure_blur(working, {radius, radius, radius, 0}, {12.75f, 12.75f, 12.75f, 0}, {1, 1, 1, 0}, 0.001),
        false);
    HostImage mask = stored(w, h, ir::edges(working, 1, 2, 3, 4), false);
    // The new mask is computed completely from the old edge mask before the assignment replaces
    // it.
    mask =
        stored(w, h,
               per_texel(w, h,
                         [&](int x, int y) {
                             return ca_overlay(ir::texel(working, x, y), ir::texel(mask, x, y),
                                               ir::texel(blurred, x, y), mapped(ca.amount), mapped(ca.details) * 0.25);
                         }),
               false);
    mask = stored(w, h, ir::morph(mask, w, h, 1, 1, ir::Morph::dilate), false);
    // The averaging size follows the blur radius: 0 gives 1, 3 and 4 both give 3.
    const int size = int(std::ceil(radius * 0.5f)) + 1;
    const HostImage average = stored(w, h, ir::morph(working, w, h, size, 1, ir::Morph::saturation_average), false);
    return per_texel(W, H, [&](int x, int y) {
        return ca_reduce(ir::texel(source, x, y), at(mask, W, H, x, y), at(average, W, H, x, y));
    });
}

// ---- Optical resolution: the quadratic weights of each channel's radius
// along rows and then columns (edge mode clamp), a radius of 0 leaving the
// channel as it is.
inline std::vector<double> optical_resolution(const HostImage& source, const std::array<float, 4>& radius) {
    const int w = source.width, h = source.height;
    std::vector<double> out = per_texel(w, h, [&](int x, int y) { return ir::texel(source, x, y); });
    for (int c = 0; c < 4; ++c) {
        // Unlike exposure_blur this has no early exit, so for a radius of 0 the result rests on
        // weights that return the channel unchanged.
        const auto weights = ir::quadratic_weights(radius[c]);
        std::vector<double> buffer(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = source.rgba[i * 4 + c];
        buffer = ir::convolve(ir::convolve(buffer, w, h, weights, 0, true), w, h, weights, 0, false);
        for (size_t i = 0; i < buffer.size(); ++i) out[i * 4 + c] = buffer[i];
    }
    return out;
}

// ---- The states of the cross-backend cases and benchmarks.

// Halation, bloom and the reduction switched on, analysed on copies of 18
// lines of the 36-line test picture; mask_view sets both mask views.
inline State case_state(bool mask_view = false) {
    State state;
    state.halation_options.enabled = true;
    state.bloom_options.enabled = true;
    state.input.ca_reduction.enabled = true;
    // Half the picture's height, so the 64 x 36 picture is worked on at 32 x 18 and the resampling
    // both ways is exercised too.
    state.halation_options.basic_size = 18.0f;
    state.bloom_options.basic_size = 18.0f;
    state.input.ca_reduction.basic_size = 18.0f;
    state.halation_options.mask_view.mode = mask_view;
    state.bloom_options.mask_view.mode = mask_view;
    return state;
}

// The defaults with the three switched on.
inline State bench_state() {
    // The basic sizes stay at their defaults, so the source's height decides whether the chains
    // shrink it.
    State state;
    state.halation_options.enabled = true;
    state.bloom_options.enabled = true;
    state.input.ca_reduction.enabled = true;
    return state;
}

}  // namespace vorlance::glow_reference
