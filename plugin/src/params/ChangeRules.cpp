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

// Whether a control stands exactly at its registered default (a checkbox at
// exactly 1 or 0).
bool at_default(PF_ParamDef* params[], int32_t index, Kind kind) {
    const PF_ParamDef* def = entry(params, index, kind);
    if (!def) return false;
    const table::Defaults& defaults = table::defaults();
    if (kind == Kind::slider) return def->u.fs_d.value == double(defaults.ranges[size_t(index)].value);
    return def->u.bd.value == (defaults.checked[size_t(index)] ? 1 : 0);
}

Kind kind_of(const table::ParamSpec& row) {
    return row.kind == table::Kind::slider     ? Kind::slider
           : row.kind == table::Kind::checkbox ? Kind::checkbox
                                               : Kind::popup;
}

// A named profile (item 2 or later) is written into the rows it gives. On
// "Custom" the tool's default profile is, but only while every compared
// control (all but the pop-ups) still stands at its default (the pop-up stays
// on "Custom"); a control the user has moved keeps every value as it is.
template <class Tool>
void tool_profile(PF_ParamDef* params[], int32_t popup_index, const std::unique_ptr<ToolProfileList>& owned) {
    const PF_ParamDef* popup = entry(params, popup_index, Kind::popup);
    if (!popup) return;
    const ToolProfileList& list = list_or_custom(owned);
    const auto rows = table::profiled_rows(popup_index);
    int32_t item = popup->u.pd.value;
    if (item < 2) {
        for (const table::ParamSpec& row : rows)
            if (kind_of(row) != Kind::popup && !at_default(params, row.index, kind_of(row))) return;
        item = list.default_index();
    }
    const auto profile = tool_profile_at<Tool>(list, item);
    if (!profile) return;
    // The rows read their values from a State that holds the profile.
    State with_profile;
    Tool::part(with_profile) = *profile;
    for (const table::ParamSpec& row : rows) {
        // Within the slider's range, as the mapping reads it back anyway.
        const double value = row.kind == table::Kind::slider
                                 ? double(bounded_slider_value(row.index, row.control.slider(with_profile).value))
                                 : row.control.value(with_profile);
        write(params, row.index, kind_of(row), value);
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
            tool_profile<GrainTool>(params, index, c.grain);
            break;
        case param::halation_profile:
            tool_profile<HalationTool>(params, index, c.halation);
            break;
        case param::bloom_profile:
            tool_profile<BloomTool>(params, index, c.bloom);
            break;
        case param::damage_profile:
            tool_profile<DamageTool>(params, index, c.damage);
            break;
        case param::breath_profile:
            tool_profile<BreathTool>(params, index, c.breath);
            break;
        case param::weave_profile:
            tool_profile<WeaveTool>(params, index, c.weave);
            break;
        default:
            break;
    }
}

}  // namespace vorlance::plugin
