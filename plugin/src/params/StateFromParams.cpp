#include <limits>
#include <optional>

#include "ParamTable.h"
#include "vorlance/plugin/Controls.h"
#include "vorlance/plugin/Params.h"
#include "vorlance/plugin/TimeCurves.h"
#include "vorlance/plugin/ToolProfiles.h"

namespace vorlance::plugin {

namespace {

// The host's values as the setters take them: bounded sliders, and the
// registered defaults where the host has no value of the registered kind.
class Values {
public:
    explicit Values(const ParamValues& host) : host_(host), defaults_(table::defaults()) {}

    // Bounded to the slider's range; NaN or no value give the slider's default.
    float slider(int32_t index) const {
        const SliderRange& range = defaults_.ranges[size_t(index)];
        const std::optional<double> value = host_.slider(index);
        return value ? table::bounded(range, *value) : range.value;
    }
    // The item counted from 1; 0 (no item) without a value.
    int32_t item(int32_t index) const { return host_.item(index).value_or(0); }
    // The item counted from 0, as the list setters take it; the lowest item
    // a host can send stays below every list.
    int32_t list_index(int32_t index) const {
        const int32_t value = item(index);
        return value == std::numeric_limits<int32_t>::min() ? value : value - 1;
    }
    bool on(int32_t index) const { return host_.checkbox(index).value_or(defaults_.checked[size_t(index)]); }

private:
    const ParamValues& host_;
    const table::Defaults& defaults_;
};

// The host's parameter array, read by the kind each index was registered
// with.
class ArrayValues : public ParamValues {
public:
    explicit ArrayValues(PF_ParamDef* const* params) : params_(params) {}

    std::optional<double> slider(int32_t index) const override {
        const PF_ParamDef* def = entry(index, PF_Param_FLOAT_SLIDER);
        return def ? std::optional<double>(def->u.fs_d.value) : std::nullopt;
    }
    std::optional<int32_t> item(int32_t index) const override {
        const PF_ParamDef* def = entry(index, PF_Param_POPUP);
        return def ? std::optional<int32_t>(def->u.pd.value) : std::nullopt;
    }
    std::optional<bool> checkbox(int32_t index) const override {
        const PF_ParamDef* def = entry(index, PF_Param_CHECKBOX);
        return def ? std::optional<bool>(def->u.bd.value != 0) : std::nullopt;
    }

private:
    const PF_ParamDef* entry(int32_t index, int32_t type) const {
        const PF_ParamDef* def = params_ ? params_[index] : nullptr;
        return def && def->param_type == type ? def : nullptr;
    }

    PF_ParamDef* const* params_;
};

template <class Controller>
const Controller& or_default(const std::unique_ptr<Controller>& controller) {
    static const Controller empty;
    return controller ? *controller : empty;
}

void fill_input(State& state, const Values& v, const Controllers& c) {
    if (c.input) {
        c.input->set_input_source(state, v.list_index(param::source));
        c.input->set_input_camera(state, v.list_index(param::camera));
        c.input->set_input_exposure_comp(state, v.slider(param::exposure_comp));
    }
    state.input.wb.temperature.value = v.slider(param::temperature_comp);
    state.input.wb.tint.value = v.slider(param::tint_comp);
    state.input.ca_reduction.amount.value = v.slider(param::defringe);
    state.input.ca_reduction.details.value = v.slider(param::defringe_radius);
    state.input.ca_reduction.enabled = v.on(param::defringe_enabled);
}

void fill_film_to_color_head(State& state, const Values& v, const Controllers& c) {
    if (c.film && c.film->profile_count() > 0) c.film->set_film_profile(state, v.list_index(param::film_profile));
    state.film.iso_index = v.slider(param::push_pull);
    state.film.enabled = v.on(param::film_enable);

    state.film_compression.impact.value = v.slider(param::compression_impact);
    state.film_compression.white_point.value = v.slider(param::compression_white_point);
    state.film_compression.range.value = v.slider(param::compression_tonal_range);
    state.film_compression.color_density.value = v.slider(param::compression_color_density);
    state.film_compression.enabled = v.on(param::compression_enabled);

    state.input.developer.contrast.value = v.slider(param::developer_contrast);
    state.input.developer.midtone_point.value = v.slider(param::developer_gamma);
    state.input.developer.color_contrast.value = v.slider(param::developer_color_separation);
    state.input.developer.color_boost.value = v.slider(param::developer_color_boost);
    state.input.developer.enabled = v.on(param::developer_enabled);

    state.expand.blacks.value = v.slider(param::expand_black_point);
    state.expand.whites.value = v.slider(param::expand_white_point);
    if (c.expand) c.expand->set_expand_profile(state, v.list_index(param::expand_profile));
    state.expand.enabled = v.on(param::expand_enabled);

    state.print_options.enabled = v.on(param::print_enable);
    if (c.print) c.print->set_print_profile(state, v.list_index(param::print_profile));
    // After the print medium, so that the slider wins over the medium's own value.
    state.print_options.print_media.iso_index = v.slider(param::print_target_white);
    state.print_options.exposure = v.slider(param::print_exposure);
    state.print_options.tonal_contrast.value = v.slider(param::print_tonal_contrast);
    state.print_options.color_density.value = v.slider(param::print_color_density);
    state.print_options.saturation.value = v.slider(param::print_saturation);
    state.print_options.print_film_emulation = v.on(param::print_range_limiter);

    const ColorHeadControls& head = or_default(c.color_head);
    head.set_yellow(state, v.slider(param::color_head_yellow));
    head.set_magenta(state, v.slider(param::color_head_magenta));
    head.set_cyan(state, v.slider(param::color_head_cyan));
    head.set_shadows_tone(state, v.slider(param::shadows_tone));
    head.set_midtones_tone(state, v.slider(param::midtones_tone));
    head.set_highlights_tone(state, v.slider(param::highlights_tone));
    head.set_preserve_exposure(state, v.slider(param::color_head_preserve_exposure));
    head.set_impact(state, v.slider(param::color_head_impact));
    head.set_enabled(state, v.on(param::color_head_enable));
}

// Each tool: its Profile pop-up on item 2 or later applies that profile and
// leaves the group's sliders unread; on "Custom" the sliders are written. The
// enabled checkbox (and the mask modes) are written either way, last.
void fill_grain(State& state, const Values& v, const ToolProfileList& list) {
    const int32_t profile = v.item(param::grain_profile);
    if (profile >= 2) {
        apply_grain_profile(list, state, profile);
    } else {
        set_grain_size(list, state, v.slider(param::grain_size));
        set_grain_amount(list, state, v.slider(param::grain_amount));
        set_grain_film_resolution(list, state, v.slider(param::grain_film_resolution));
        set_grain_shadows(list, state, v.slider(param::grain_shadows));
        set_grain_midtones(list, state, v.slider(param::grain_midtones));
        set_grain_highlights(list, state, v.slider(param::grain_highlights));
        set_grain_chroma(list, state, v.slider(param::grain_chroma));
        set_grain_film_type(list, state, v.item(param::grain_film_type));
        set_grain_mode(list, state, v.item(param::grain_mode));
    }
    set_grain_enabled(list, state, v.on(param::grain_enable));
}

void fill_halation(State& state, const Values& v, const ToolProfileList& list) {
    const int32_t profile = v.item(param::halation_profile);
    if (profile >= 2) {
        apply_halation_profile(list, state, profile);
    } else {
        set_halation_source_limiter(list, state, v.slider(param::halation_source_limiter));
        set_halation_background_gain(list, state, v.slider(param::halation_background_gain));
        set_halation_smoothness(list, state, v.slider(param::halation_smoothness));
        set_halation_local_diffusion(list, state, v.slider(param::halation_local_diffusion));
        set_halation_global_diffusion(list, state, v.slider(param::halation_global_diffusion));
        set_halation_amplify(list, state, v.slider(param::halation_amplify));
        set_halation_hue(list, state, v.slider(param::halation_hue));
        set_halation_blue_comp(list, state, v.slider(param::halation_blue_comp));
        set_halation_impact(list, state, v.slider(param::halation_impact));
    }
    set_halation_mask_mode(list, state, v.on(param::halation_mask_mode));
    set_halation_enabled(list, state, v.on(param::halation_enabled));
}

void fill_bloom(State& state, const Values& v, const ToolProfileList& list) {
    const int32_t profile = v.item(param::bloom_profile);
    if (profile >= 2) {
        apply_bloom_profile(list, state, profile);
    } else {
        set_bloom_highlights(list, state, v.slider(param::bloom_highlights));
        set_bloom_source_limiter(list, state, v.slider(param::bloom_source_limiter));
        set_bloom_details(list, state, v.slider(param::bloom_details));
        set_bloom_diffusion(list, state, v.slider(param::bloom_diffusion));
        set_bloom_amplify(list, state, v.slider(param::bloom_amplify));
        set_bloom_save_lights(list, state, v.slider(param::bloom_save_lights));
        set_bloom_saturation(list, state, v.slider(param::bloom_saturation));
        set_bloom_impact(list, state, v.slider(param::bloom_impact));
    }
    set_bloom_mask_mode(list, state, v.on(param::bloom_mask_mode));
    set_bloom_enabled(list, state, v.on(param::bloom_enabled));
}

void fill_damage(State& state, const Values& v, const ToolProfileList& list) {
    const int32_t profile = v.item(param::damage_profile);
    if (profile >= 2) {
        apply_damage_profile(list, state, profile);
    } else {
        set_damage_dust(list, state, v.slider(param::dust_amount), v.slider(param::dust_scale),
                        v.slider(param::dust_size_balance), v.slider(param::dust_white_black),
                        v.on(param::dust_enabled));
        set_damage_scratches(list, state, v.slider(param::scratches_amount), v.slider(param::scratches_scale),
                             v.slider(param::scratches_size_balance), v.slider(param::scratches_white_black),
                             v.on(param::scratches_enabled));
        set_damage_hairs(list, state, v.slider(param::hairs_amount), v.slider(param::hairs_scale),
                         v.slider(param::hairs_size_balance), v.slider(param::hairs_white_black),
                         v.on(param::hairs_enabled));
        set_damage_total_amount(list, state, v.slider(param::damage_total_amount));
        set_damage_global_period(list, state, v.slider(param::damage_global_period));
        set_damage_global_opacity(list, state, v.slider(param::damage_global_opacity));
        set_damage_global_chromaticity(list, state, v.slider(param::damage_global_chromaticity));
    }
    set_damage_enabled(list, state, v.on(param::damage_enabled));
}

void fill_overscan(State& state, const Values& v, const Controllers& c) {
    states::Overscan& overscan = state.overscan;
    overscan.include = true;
    if (c.overscan) {
        c.overscan->set_overscan_gate_type(state, v.item(param::gate_type));
        c.overscan->set_overscan_gate_shape(state, v.item(param::gate_shape));
        c.overscan->set_overscan_perforation_mode(state, v.item(param::perforation_mode));
        c.overscan->set_overscan_film_orientation(state, v.item(param::film_orientation));
    }
    overscan.exposure = v.slider(param::overscan_exposure);
    overscan.scale.value = v.slider(param::overscan_scale);
    overscan.lens_zoom.value = v.slider(param::overscan_lens_zoom);
    overscan.offset_x.value = v.slider(param::overscan_offset_x);
    overscan.offset_y.value = v.slider(param::overscan_offset_y);
    overscan.gate_defocus.value = v.slider(param::overscan_gate_defocus);
    overscan.static_gate = v.on(param::overscan_static_gate);
    overscan.flip = v.on(param::overscan_flip);
    if (c.overscan)
        c.overscan->set_overscan_enabled(state, v.on(param::overscan_enabled));
    else
        overscan.enabled = v.on(param::overscan_enabled);
}

void fill_breath(State& state, const Values& v, const ToolProfileList& list) {
    const int32_t profile = v.item(param::breath_profile);
    if (profile >= 2) {
        apply_breath_profile(list, state, profile);
    } else {
        set_breath_period(list, state, v.slider(param::breath_period));
        set_breath_exposure(list, state, v.slider(param::breath_exposure));
        set_breath_tonal_contrast(list, state, v.slider(param::breath_tonal_contrast));
        set_breath_color(list, state, v.slider(param::breath_color));
        set_breath_impact(list, state, v.slider(param::breath_impact));
    }
    set_breath_enabled(list, state, v.on(param::breath_enabled));
}

void fill_weave(State& state, const Values& v, const ToolProfileList& list) {
    const int32_t profile = v.item(param::weave_profile);
    if (profile >= 2) {
        apply_weave_profile(list, state, profile);
    } else {
        set_weave_period(list, state, v.slider(param::weave_period));
        set_weave_translation_x(list, state, v.slider(param::weave_translation_x));
        set_weave_translation_y(list, state, v.slider(param::weave_translation_y));
        set_weave_rotation(list, state, v.slider(param::weave_rotation));
        set_weave_impact(list, state, v.slider(param::weave_impact));
        set_weave_auto_zoom(list, state, v.on(param::weave_auto_zoom));
    }
    set_weave_enabled(list, state, v.on(param::weave_enabled));
}

}  // namespace

void fill_state_from_params(State& state, PF_ParamDef* const* params) {
    fill_state_from_values(state, ArrayValues(params));
}

void fill_state_from_values(State& state, const ParamValues& values) {
    const Values v(values);
    const Controllers& c = controllers();

    state.input.include = true;
    state.input.enabled = true;
    state.input.camera.include = true;
    state.gate_weave.include = true;
    state.film_breath.include = true;

    fill_input(state, v, c);
    fill_film_to_color_head(state, v, c);
    fill_grain(state, v, list_or_custom(c.grain));
    fill_halation(state, v, list_or_custom(c.halation));
    fill_bloom(state, v, list_or_custom(c.bloom));
    fill_damage(state, v, list_or_custom(c.damage));
    fill_overscan(state, v, c);

    const VignetteControls& vignette = or_default(c.vignette);
    vignette.set_exposure(state, v.slider(param::vignette_exposure));
    vignette.set_size(state, v.slider(param::vignette_size));
    vignette.set_feather(state, v.slider(param::vignette_feather));
    vignette.set_aspect_ratio(state, v.slider(param::vignette_aspect_ratio));
    vignette.set_center_x(state, v.slider(param::vignette_center_x));
    vignette.set_center_y(state, v.slider(param::vignette_center_y));
    vignette.set_enabled(state, v.on(param::vignette_enable));

    fill_breath(state, v, list_or_custom(c.breath));
    fill_weave(state, v, list_or_custom(c.weave));

    const MonitorControls& monitor = or_default(c.monitor);
    monitor.set_false_colors(state, v.on(param::false_colors));
    monitor.set_clipping_indication(state, v.on(param::clipping_indication));
    monitor.set_total_impact(state, v.slider(param::total_impact));

    const LutExportControls& lut = or_default(c.lut_export);
    lut.set_disable_input_transform(state, v.on(param::disable_input_transform));
    lut.set_lut_size(state, v.item(param::lut_size));

    if (state.gate_weave.enabled || state.film_breath.enabled) update_time_curves(time_curves(), state);
}

}  // namespace vorlance::plugin
