// What a user's change of one parameter does to the others: the colour head
// gang and the tool profiles written into their tools' controls.

#include <array>

#include "ParamTable.h"
#include "vorlance/plugin/Controls.h"
#include "vorlance/plugin/Params.h"
#include "vorlance/plugin/ToolProfiles.h"

namespace vorlance::plugin {

namespace {

enum class Kind { slider, checkbox, popup };

// A parameter entry of the array, when it is of the kind registered there.
PF_ParamDef* entry(PF_ParamDef* params[], int32_t index, Kind kind) {
    PF_ParamDef* def = params ? params[index] : nullptr;
    if (!def) return nullptr;
    const int32_t type = kind == Kind::slider     ? PF_Param_FLOAT_SLIDER
                         : kind == Kind::checkbox ? PF_Param_CHECKBOX
                                                  : PF_Param_POPUP;
    return def->param_type == type ? def : nullptr;
}

// Writes a value and tells the host to take it.
void write(PF_ParamDef* params[], int32_t index, Kind kind, double value) {
    PF_ParamDef* def = entry(params, index, kind);
    if (!def) return;
    switch (kind) {
        case Kind::slider:
            def->u.fs_d.value = value;
            break;
        case Kind::checkbox:
            def->u.bd.value = value != 0 ? 1 : 0;
            break;
        case Kind::popup:
            def->u.pd.value = int32_t(value);
            break;
    }
    def->change_flags |= PF_ChangeFlag_CHANGED_VALUE;
}

bool gang_on(PF_ParamDef* params[]) {
    const PF_ParamDef* gang = entry(params, param::color_head_gang, Kind::checkbox);
    return gang && gang->u.bd.value != 0;
}

constexpr std::array<int32_t, 3> color_head_sliders = {param::color_head_yellow, param::color_head_magenta,
                                                       param::color_head_cyan};

// The moved slider's value at the precision of the State, into the other two.
void gang_copy(PF_ParamDef* params[], int32_t changed) {
    if (!gang_on(params)) return;
    const PF_ParamDef* moved = entry(params, changed, Kind::slider);
    if (!moved) return;
    const double value = double(float(moved->u.fs_d.value));
    for (const int32_t index : color_head_sliders)
        if (index != changed) write(params, index, Kind::slider, value);
}

void gang_reset(PF_ParamDef* params[]) {
    if (!gang_on(params)) return;
    for (const int32_t index : color_head_sliders) write(params, index, Kind::slider, 0.0);
}

// One control of a tool: what a profile of the tool gives it, and whether the
// "Custom" rule compares it with its registered default.
template <class Part>
struct ToolControl {
    int32_t index;
    Kind kind;
    double (*value)(const Part&);
    bool compared;
};

// A pop-up item for a two-way member: 1 for 0, 2 for anything else.
double two_way_item(int member) {
    return member != 0 ? 2.0 : 1.0;
}

// What a damage profile gives the five controls of one of its layers (a
// default layer when the profile has none of that kind).
template <states::PatchState (*Find)(const ToolProfileList&, const states::FilmDamage&)>
struct Layer {
    static states::PatchState of(const states::FilmDamage& d) { return Find(list_or_custom(nullptr), d); }
    static double amount(const states::FilmDamage& d) { return double(of(d).amount.value); }
    static double scale(const states::FilmDamage& d) { return double(of(d).scale.value); }
    static double size_balance(const states::FilmDamage& d) { return double(of(d).size_balance.value); }
    static double negative_balance(const states::FilmDamage& d) { return double(of(d).negative_balance.value); }
    static double enabled(const states::FilmDamage& d) { return of(d).enabled ? 1.0 : 0.0; }
};
using Dust = Layer<find_dust_layer>;
using Hairs = Layer<find_hairs_layer>;
using Scratches = Layer<find_scratches_layer>;

const ToolControl<states::Grain> grain_controls[] = {
    {param::grain_size, Kind::slider, [](const states::Grain& g) { return double(g.scale.value); }, true},
    {param::grain_amount, Kind::slider, [](const states::Grain& g) { return double(g.amount.value); }, true},
    {param::grain_film_resolution, Kind::slider,
     [](const states::Grain& g) { return double(g.resolution_factor.value); }, true},
    {param::grain_shadows, Kind::slider, [](const states::Grain& g) { return double(g.shadows.value); }, true},
    {param::grain_midtones, Kind::slider, [](const states::Grain& g) { return double(g.midtones.value); }, true},
    {param::grain_highlights, Kind::slider, [](const states::Grain& g) { return double(g.highlights.value); }, true},
    {param::grain_chroma, Kind::slider, [](const states::Grain& g) { return double(g.color.value); }, true},
    {param::grain_film_type, Kind::popup, [](const states::Grain& g) { return two_way_item(g.resolution_type); },
     false},
    {param::grain_mode, Kind::popup, [](const states::Grain& g) { return two_way_item(g.type); }, false},
};

const ToolControl<states::Halation> halation_controls[] = {
    {param::halation_source_limiter, Kind::slider,
     [](const states::Halation& h) { return double(h.exposure.low.value); }, true},
    {param::halation_background_gain, Kind::slider,
     [](const states::Halation& h) { return double(h.exposure.high.value); }, true},
    {param::halation_smoothness, Kind::slider, [](const states::Halation& h) { return double(h.smoothness.value); },
     true},
    {param::halation_local_diffusion, Kind::slider,
     [](const states::Halation& h) { return double(h.local_diffusion.value); }, true},
    {param::halation_global_diffusion, Kind::slider,
     [](const states::Halation& h) { return double(h.global_diffusion.value); }, true},
    {param::halation_amplify, Kind::slider, [](const states::Halation& h) { return double(h.power.value); }, true},
    {param::halation_hue, Kind::slider, [](const states::Halation& h) { return double(h.hue.value); }, true},
    {param::halation_blue_comp, Kind::slider,
     [](const states::Halation& h) { return double(h.blue_compensation.value); }, true},
    {param::halation_impact, Kind::slider, [](const states::Halation& h) { return double(h.opacity.value); }, true},
};

const ToolControl<states::Bloom> bloom_controls[] = {
    {param::bloom_highlights, Kind::slider,
     [](const states::Bloom& b) { return double(b.bloom.thresholds.upper_value); }, true},
    {param::bloom_source_limiter, Kind::slider, [](const states::Bloom& b) { return double(b.falloff.value); }, true},
    {param::bloom_details, Kind::slider,
     [](const states::Bloom& b) { return double(b.edges_mask.details_radius.value); }, true},
    {param::bloom_diffusion, Kind::slider,
     [](const states::Bloom& b) { return double(b.bloom.diffusion_amount.value); }, true},
    {param::bloom_amplify, Kind::slider,
     [](const states::Bloom& b) { return double(b.bloom.brightness_amplify.value); }, true},
    {param::bloom_save_lights, Kind::slider, [](const states::Bloom& b) { return double(b.lights_mask_level.value); },
     true},
    {param::bloom_saturation, Kind::slider, [](const states::Bloom& b) { return double(b.saturation.value); }, true},
    {param::bloom_impact, Kind::slider, [](const states::Bloom& b) { return double(b.impact.value); }, true},
};

const ToolControl<states::FilmDamage> damage_controls[] = {
    {param::dust_amount, Kind::slider, Dust::amount, true},
    {param::dust_scale, Kind::slider, Dust::scale, true},
    {param::dust_size_balance, Kind::slider, Dust::size_balance, true},
    {param::dust_white_black, Kind::slider, Dust::negative_balance, true},
    {param::dust_enabled, Kind::checkbox, Dust::enabled, true},
    {param::hairs_amount, Kind::slider, Hairs::amount, true},
    {param::hairs_scale, Kind::slider, Hairs::scale, true},
    {param::hairs_size_balance, Kind::slider, Hairs::size_balance, true},
    {param::hairs_white_black, Kind::slider, Hairs::negative_balance, true},
    {param::hairs_enabled, Kind::checkbox, Hairs::enabled, true},
    {param::scratches_amount, Kind::slider, Scratches::amount, true},
    {param::scratches_scale, Kind::slider, Scratches::scale, true},
    {param::scratches_size_balance, Kind::slider, Scratches::size_balance, true},
    {param::scratches_white_black, Kind::slider, Scratches::negative_balance, true},
    {param::scratches_enabled, Kind::checkbox, Scratches::enabled, true},
    {param::damage_total_amount, Kind::slider, [](const states::FilmDamage& d) { return double(d.total_amount.value); },
     true},
    {param::damage_global_period, Kind::slider, [](const states::FilmDamage& d) { return double(d.period); }, true},
    {param::damage_global_opacity, Kind::slider, [](const states::FilmDamage& d) { return double(d.opacity.value); },
     true},
    {param::damage_global_chromaticity, Kind::slider,
     [](const states::FilmDamage& d) { return double(d.chromaticity.value); }, true},
};

const ToolControl<states::FilmBreath> breath_controls[] = {
    {param::breath_period, Kind::slider, [](const states::FilmBreath& b) { return double(b.period); }, true},
    {param::breath_exposure, Kind::slider, [](const states::FilmBreath& b) { return double(b.exposure.impact.value); },
     true},
    {param::breath_tonal_contrast, Kind::slider,
     [](const states::FilmBreath& b) { return double(b.contrast.impact.value); }, true},
    {param::breath_color, Kind::slider, [](const states::FilmBreath& b) { return double(b.color.impact.value); }, true},
    {param::breath_impact, Kind::slider, [](const states::FilmBreath& b) { return double(b.impact.value); }, true},
};

const ToolControl<states::GateWeave> weave_controls[] = {
    {param::weave_period, Kind::slider, [](const states::GateWeave& w) { return double(w.period); }, true},
    {param::weave_translation_x, Kind::slider,
     [](const states::GateWeave& w) { return double(w.translate_curve_x.impact.value); }, true},
    {param::weave_translation_y, Kind::slider,
     [](const states::GateWeave& w) { return double(w.translate_curve_y.impact.value); }, true},
    {param::weave_rotation, Kind::slider, [](const states::GateWeave& w) { return double(w.rotate.impact.value); },
     true},
    {param::weave_impact, Kind::slider, [](const states::GateWeave& w) { return double(w.impact.value); }, true},
    {param::weave_auto_zoom, Kind::checkbox, [](const states::GateWeave& w) { return w.auto_zoom ? 1.0 : 0.0; }, true},
};

// Whether a control stands exactly at its registered default (a checkbox at
// exactly 1 or 0).
bool at_default(PF_ParamDef* params[], int32_t index, Kind kind) {
    const PF_ParamDef* def = entry(params, index, kind);
    if (!def) return false;
    const table::Defaults& defaults = table::defaults();
    if (kind == Kind::slider) return def->u.fs_d.value == double(defaults.ranges[size_t(index)].value);
    return def->u.bd.value == (defaults.checked[size_t(index)] ? 1 : 0);
}

// A named profile (item 2 or later) is written into the tool's controls. On
// "Custom" the tool's default profile is, but only while every compared
// control still stands at its default (the pop-up stays on "Custom"); a
// control the user has moved keeps every value as it is.
template <class Tool, size_t N>
void tool_profile(PF_ParamDef* params[], int32_t popup_index, const std::unique_ptr<ToolProfileList>& owned,
                  const ToolControl<typename Tool::Part> (&controls)[N]) {
    const PF_ParamDef* popup = entry(params, popup_index, Kind::popup);
    if (!popup) return;
    const ToolProfileList& list = list_or_custom(owned);
    int32_t item = popup->u.pd.value;
    if (item < 2) {
        for (const auto& control : controls)
            if (control.compared && !at_default(params, control.index, control.kind)) return;
        item = list.default_index();
    }
    const auto profile = tool_profile_at<Tool>(list, item);
    if (!profile) return;
    for (const auto& control : controls) {
        const double value = control.value(*profile);
        // Within the slider's range, as the mapping reads it back anyway.
        write(params, control.index, control.kind,
              control.kind == Kind::slider ? double(bounded_slider_value(control.index, value)) : value);
    }
}

}  // namespace

void apply_param_change_rules(PF_ParamDef* params[], int32_t index) {
    const Controllers& c = controllers();
    switch (index) {
        case param::color_head_yellow:
        case param::color_head_magenta:
        case param::color_head_cyan:
            gang_copy(params, index);
            break;
        case param::color_head_gang:
            gang_reset(params);
            break;
        case param::grain_profile:
            tool_profile<GrainTool>(params, index, c.grain, grain_controls);
            break;
        case param::halation_profile:
            tool_profile<HalationTool>(params, index, c.halation, halation_controls);
            break;
        case param::bloom_profile:
            tool_profile<BloomTool>(params, index, c.bloom, bloom_controls);
            break;
        case param::damage_profile:
            tool_profile<DamageTool>(params, index, c.damage, damage_controls);
            break;
        case param::breath_profile:
            tool_profile<BreathTool>(params, index, c.breath, breath_controls);
            break;
        case param::weave_profile:
            tool_profile<WeaveTool>(params, index, c.weave, weave_controls);
            break;
        default:
            break;
    }
}

}  // namespace vorlance::plugin
