// The state a film or post chain works with. A state file carries every
// slider's value together with its bounds, so a hostile or damaged file can
// bring a NaN, a value far outside the slider, or bounds that make the
// slider's range empty (its mapped value then divides by zero). Sizes (the
// working heights, the grain canvas, the edge radii) set texture sizes and
// loop lengths. Everything below is put back inside what the controls of the
// plug-in can produce; the bounds always come from the defaults.

#include <algorithm>
#include <cmath>
#include <vector>

#include "vorlance/processor/Film.h"

namespace vorlance::processor {

namespace {

using states::Cut;
using states::Range;
using states::Span;

float finite_or(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

float bounded(float value, float fallback, float low, float high) {
    return std::clamp(finite_or(value, fallback), low, high);
}

int bounded(int value, int low, int high) {
    return std::clamp(value, low, high);
}

// A slider: the defaults' bounds and output range, its value inside them (a
// reversed slider, min above max, keeps its direction).
template <class Slider>
void slider(Slider& value, const Slider& fallback) {
    const float v = finite_or(value.value, fallback.value);
    value = fallback;
    value.value = std::clamp(v, std::min(fallback.min, fallback.max), std::max(fallback.min, fallback.max));
}

void film_profile(states::FilmProfile& p, const states::FilmProfile& d) {
    // Beyond a few stops the under or over LUT alone is used anyway.
    p.iso_index = bounded(p.iso_index, d.iso_index, -8.f, 8.f);
    slider(p.opacity, d.opacity);
    slider(p.compression_impact, d.compression_impact);
}

void mask_view(states::MaskView& m, const states::MaskView& d) {
    m.level = bounded(m.level, d.level, 0.f, 16.f);
}

// The working heights of the downscaled copies the neighbourhood kernels make.
constexpr float max_working_size = 8192.f;
// Radii and widths in working pixels.
constexpr float max_radius = 1024.f;

// The grain canvas, the virtual film the grain is drawn for, in texels a
// side. The grain texture is the frame scaled by canvas / frame, so a canvas
// of a few texels makes a grain texture of a few texels and a softening blur
// a thousand times wider than the controls reach (a 1 x 1 canvas over a
// 1920 x 1080 frame: 1,080 frame texels per canvas texel). At the smallest
// canvas kept, 256, the grain still has hundreds of texels across the frame
// and the softening at the default sliders stays under 6 texels on a 1080p
// frame; beyond the largest 2D texture the grain texture is capped anyway.
constexpr float min_grain_canvas = 256.f;
constexpr float max_grain_canvas = 16384.f;
// One grain noise cell, in generator texels. 0 divides the noise lattice by
// zero; below half a texel every texel already lies in a cell of its own, so
// a smaller cell shows nothing new.
constexpr float min_cluster_size = 0.5f;
constexpr float max_cluster_size = 64.f;

void patch(states::PatchState& p, const states::PatchState& d) {
    p.amount_factor = bounded(p.amount_factor, d.amount_factor, 0.f, 16.f);
    p.reference_size = bounded(p.reference_size, 1, 65536);
    slider(p.amount, d.amount);
    slider(p.negative_balance, d.negative_balance);
    slider(p.size_balance, d.size_balance);
    slider(p.opacity, d.opacity);
    slider(p.scale, d.scale);
    slider(p.chromaticity, d.chromaticity);
}

void time_curve(states::TimeCurve& c, const states::TimeCurve& d) {
    slider(c.impact, d.impact);
}

// Periods and lengths of the random time curves, in frames.
void period_and_length(int& period, int& length) {
    period = bounded(period, 1, 100000);
    length = bounded(length, 0, 100000);
}

}  // namespace

State sanitized_state(const State& given) {
    static const State defaults;
    const State& d = defaults;
    State s = given;

    // Input.
    auto& camera = s.input.camera.exposure;
    const auto& camera_d = d.input.camera.exposure;
    camera.compensation = bounded(camera.compensation, camera_d.compensation, -16.f, 16.f);
    camera.min = finite_or(camera.min, camera_d.min);
    camera.max = finite_or(camera.max, camera_d.max);
    camera.delim = finite_or(camera.delim, camera_d.delim);
    if (!(camera.delim > 0.f)) camera.delim = camera_d.delim;
    slider(s.input.wb.temperature, d.input.wb.temperature);
    slider(s.input.wb.tint, d.input.wb.tint);
    auto& ca = s.input.ca_reduction;
    ca.basic_size = bounded(ca.basic_size, d.input.ca_reduction.basic_size, 16.f, max_working_size);
    slider(ca.amount, d.input.ca_reduction.amount);
    slider(ca.details, d.input.ca_reduction.details);
    auto& developer = s.input.developer;
    slider(developer.contrast, d.input.developer.contrast);
    slider(developer.midtone_point, d.input.developer.midtone_point);
    slider(developer.color_contrast, d.input.developer.color_contrast);
    slider(developer.color_boost, d.input.developer.color_boost);

    // Film, compression, expand.
    film_profile(s.film, d.film);
    auto& compression = s.film_compression;
    slider(compression.impact, d.film_compression.impact);
    slider(compression.white_point, d.film_compression.white_point);
    slider(compression.range, d.film_compression.range);
    slider(compression.color_density, d.film_compression.color_density);
    auto& expand = s.expand;
    expand.value.mode = bounded(expand.value.mode, 0, 1);
    expand.value.impact = bounded(expand.value.impact, d.expand.value.impact, 0.f, 1.f);
    expand.clipping.low = bounded(expand.clipping.low, d.expand.clipping.low, 0.f, 0.5f);
    expand.clipping.high = bounded(expand.clipping.high, d.expand.clipping.high, 0.f, 0.5f);
    slider(expand.blacks, d.expand.blacks);
    slider(expand.whites, d.expand.whites);

    // Print, colour head, toning.
    auto& print = s.print_options;
    const auto& print_d = d.print_options;
    film_profile(print.print_media, print_d.print_media);
    // A density of 0 would divide; the print's exposure tables cover +-3 stops.
    print.print_density = bounded(print.print_density, print_d.print_density, 0.01f, 16.f);
    print.exposure = bounded(print.exposure, print_d.exposure, -3.f, 3.f);
    slider(print.tonal_contrast, print_d.tonal_contrast);
    slider(print.color_density, print_d.color_density);
    slider(print.saturation, print_d.saturation);
    auto& head = print.color_head;
    head.blending.mode = bounded(head.blending.mode, 0, 8);
    slider(head.blending.opacity, print_d.color_head.blending.opacity);
    slider(head.yellow, print_d.color_head.yellow);
    slider(head.magenta, print_d.color_head.magenta);
    slider(head.cyan, print_d.color_head.cyan);
    slider(head.preserve_exposure, print_d.color_head.preserve_exposure);
    slider(print.toning.shadows, print_d.toning.shadows);
    slider(print.toning.midtones, print_d.toning.midtones);
    slider(print.toning.highlights, print_d.toning.highlights);

    // Grain: the canvas becomes a texture.
    auto& grain = s.grain_options;
    const auto& grain_d = d.grain_options;
    grain.canvas_size.width =
        bounded(grain.canvas_size.width, grain_d.canvas_size.width, min_grain_canvas, max_grain_canvas);
    grain.canvas_size.height =
        bounded(grain.canvas_size.height, grain_d.canvas_size.height, min_grain_canvas, max_grain_canvas);
    slider(grain.scale, grain_d.scale);
    slider(grain.amount, grain_d.amount);
    slider(grain.shadows, grain_d.shadows);
    slider(grain.midtones, grain_d.midtones);
    slider(grain.highlights, grain_d.highlights);
    slider(grain.color, grain_d.color);
    slider(grain.resolution_factor, grain_d.resolution_factor);
    grain.cluster_size = bounded(grain.cluster_size, grain_d.cluster_size, min_cluster_size, max_cluster_size);
    grain.rotation = bounded(grain.rotation, grain_d.rotation, -360.f, 360.f);

    // Halation and bloom.
    auto& halation = s.halation_options;
    const auto& halation_d = d.halation_options;
    halation.basic_size = bounded(halation.basic_size, halation_d.basic_size, 16.f, max_working_size);
    mask_view(halation.mask_view, halation_d.mask_view);
    slider(halation.exposure.threshold, halation_d.exposure.threshold);
    slider(halation.exposure.low, halation_d.exposure.low);
    slider(halation.exposure.high, halation_d.exposure.high);
    slider(halation.local_diffusion, halation_d.local_diffusion);
    slider(halation.hue, halation_d.hue);
    slider(halation.power, halation_d.power);
    slider(halation.smoothness, halation_d.smoothness);
    slider(halation.blue_compensation, halation_d.blue_compensation);
    slider(halation.global_diffusion, halation_d.global_diffusion);
    slider(halation.opacity, halation_d.opacity);
    auto& bloom = s.bloom_options;
    const auto& bloom_d = d.bloom_options;
    bloom.basic_size = bounded(bloom.basic_size, bloom_d.basic_size, 16.f, max_working_size);
    mask_view(bloom.mask_view, bloom_d.mask_view);
    slider(bloom.lights_mask_level, bloom_d.lights_mask_level);
    bloom.edges_mask.edge_radius =
        bounded(bloom.edges_mask.edge_radius, bloom_d.edges_mask.edge_radius, 0.f, max_radius);
    bloom.edges_mask.edge_width = bounded(bloom.edges_mask.edge_width, bloom_d.edges_mask.edge_width, 0.f, max_radius);
    bloom.edges_mask.edge_strength =
        bounded(bloom.edges_mask.edge_strength, bloom_d.edges_mask.edge_strength, 0.f, 64.f);
    slider(bloom.edges_mask.details_radius, bloom_d.edges_mask.details_radius);
    auto& thresholds = bloom.bloom.thresholds;
    const auto& thresholds_d = bloom_d.bloom.thresholds;
    thresholds.upper_value = bounded(thresholds.upper_value, thresholds_d.upper_value, 0.f, 100.f);
    thresholds.min = bounded(thresholds.min, thresholds_d.min, 0.f, 100.f);
    thresholds.max = bounded(thresholds.max, thresholds_d.max, 0.f, 100.f);
    if (!(thresholds.max > thresholds.min)) {
        thresholds.min = thresholds_d.min;
        thresholds.max = thresholds_d.max;
    }
    slider(bloom.bloom.diffusion_amount, bloom_d.bloom.diffusion_amount);
    slider(bloom.bloom.brightness_amplify, bloom_d.bloom.brightness_amplify);
    bloom.bloom.inverse_mask.edge_radius =
        bounded(bloom.bloom.inverse_mask.edge_radius, bloom_d.bloom.inverse_mask.edge_radius, 0.f, max_radius);
    slider(bloom.falloff, bloom_d.falloff);
    slider(bloom.saturation, bloom_d.saturation);
    slider(bloom.impact, bloom_d.impact);

    // Vignette.
    auto& vignette = s.vignette_options;
    const auto& vignette_d = d.vignette_options;
    mask_view(vignette.mask_view, vignette_d.mask_view);
    slider(vignette.gradient[0], vignette_d.gradient[0]);
    slider(vignette.gradient[1], vignette_d.gradient[1]);
    slider(vignette.exposure, vignette_d.exposure);
    for (size_t k = 0; k < 2; ++k)
        vignette.position.coord[k] = bounded(vignette.position.coord[k], vignette_d.position.coord[k], -4.f, 4.f);
    slider(vignette.ratio, vignette_d.ratio);
    slider(vignette.opacity, vignette_d.opacity);

    // Damage: each layer against the default layer of its id, else the
    // defaults of any layer.
    {
        auto& damage = s.film_damage;
        const auto& damage_d = d.film_damage;
        period_and_length(damage.period, damage.length);
        slider(damage.opacity, damage_d.opacity);
        slider(damage.chromaticity, damage_d.chromaticity);
        slider(damage.total_amount, damage_d.total_amount);
        const std::vector<states::PatchState> default_layers = damage_d.damage_types();
        std::vector<states::PatchState> layers = damage.damage_types();
        for (states::PatchState& layer : layers) {
            const auto same_id = std::find_if(default_layers.begin(), default_layers.end(),
                                              [&](const states::PatchState& l) { return l.id == layer.id; });
            patch(layer, same_id != default_layers.end() ? *same_id : states::PatchState{});
        }
        damage.set_damage_types(std::move(layers));
    }

    // Breath and weave: their curves are drawn by the plug-in, the weave of
    // the frame is applied here.
    auto& breath = s.film_breath;
    const auto& breath_d = d.film_breath;
    period_and_length(breath.period, breath.length);
    time_curve(breath.exposure, breath_d.exposure);
    time_curve(breath.contrast, breath_d.contrast);
    time_curve(breath.color, breath_d.color);
    slider(breath.impact, breath_d.impact);
    auto& weave = s.gate_weave;
    const auto& weave_d = d.gate_weave;
    period_and_length(weave.period, weave.length);
    weave.scale = bounded(weave.scale, weave_d.scale, 0.25f, 4.f);
    weave.translate_x = bounded(weave.translate_x, weave_d.translate_x, -1.f, 1.f);
    weave.translate_y = bounded(weave.translate_y, weave_d.translate_y, -1.f, 1.f);
    weave.angle = bounded(weave.angle, weave_d.angle, -3.14159265f, 3.14159265f);
    time_curve(weave.translate_curve_x, weave_d.translate_curve_x);
    time_curve(weave.translate_curve_y, weave_d.translate_curve_y);
    time_curve(weave.rotate, weave_d.rotate);
    slider(weave.impact, weave_d.impact);

    // The gate.
    {
        auto& gate = s.overscan;
        const auto& gate_d = d.overscan;
        slider(gate.scale, gate_d.scale);
        slider(gate.gate_defocus, gate_d.gate_defocus);
        slider(gate.lens_zoom, gate_d.lens_zoom);
        slider(gate.offset_x, gate_d.offset_x);
        slider(gate.offset_y, gate_d.offset_y);
        gate.exposure = bounded(gate.exposure, gate_d.exposure, -16.f, 16.f);
        gate.perforation_mode = bounded(gate.perforation_mode, 0, 2);
        gate.film_orientation = bounded(gate.film_orientation, 0, 1);
    }

    // Output.
    auto& output = s.output;
    output.clipping_colors.low = bounded(output.clipping_colors.low, d.output.clipping_colors.low, 0.f, 1.f);
    output.clipping_colors.high = bounded(output.clipping_colors.high, d.output.clipping_colors.high, 0.f, 1.f);
    slider(output.opacity, d.output.opacity);
    return s;
}

}  // namespace vorlance::processor
