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

// A tool's Profile pop-up: on item 2 or later it applies that profile, and
// the rows the profile gives are left unread; on "Custom" they are written.
// Film damage writes its layers here, layer by layer.
bool fill_tool(State& state, const table::ParamSpec& row, const Values& v, const Controllers& c) {
    const int32_t profile = v.item(row.index);
    const bool chosen = profile >= 2;
    switch (row.list) {
        case table::List::grain:
            if (chosen) apply_grain_profile(list_or_custom(c.grain), state, profile);
            break;
        case table::List::halation:
            if (chosen) apply_halation_profile(list_or_custom(c.halation), state, profile);
            break;
        case table::List::bloom:
            if (chosen) apply_bloom_profile(list_or_custom(c.bloom), state, profile);
            break;
        case table::List::damage: {
            const ToolProfileList& list = list_or_custom(c.damage);
            if (chosen) {
                apply_damage_profile(list, state, profile);
                break;
            }
            set_damage_dust(list, state, v.slider(param::dust_amount), v.slider(param::dust_scale),
                            v.slider(param::dust_size_balance), v.slider(param::dust_white_black),
                            v.on(param::dust_enabled));
            set_damage_scratches(list, state, v.slider(param::scratches_amount), v.slider(param::scratches_scale),
                                 v.slider(param::scratches_size_balance), v.slider(param::scratches_white_black),
                                 v.on(param::scratches_enabled));
            set_damage_hairs(list, state, v.slider(param::hairs_amount), v.slider(param::hairs_scale),
                             v.slider(param::hairs_size_balance), v.slider(param::hairs_white_black),
                             v.on(param::hairs_enabled));
            break;
        }
        case table::List::breath:
            if (chosen) apply_breath_profile(list_or_custom(c.breath), state, profile);
            break;
        case table::List::weave:
            if (chosen) apply_weave_profile(list_or_custom(c.weave), state, profile);
            break;
        default:
            break;
    }
    return chosen;
}

// The rows whose value does more than set one member: the lists of the
// controllers, and the switches with a side effect.
void fill_by_code(State& state, const table::ParamSpec& row, const Values& v, const Controllers& c) {
    switch (row.index) {
        case param::source:
            if (c.input) c.input->set_input_source(state, v.list_index(row.index));
            break;
        case param::camera:
            if (c.input) c.input->set_input_camera(state, v.list_index(row.index));
            break;
        case param::exposure_comp:
            if (c.input) c.input->set_input_exposure_comp(state, v.slider(row.index));
            break;
        case param::film_profile:
            if (c.film && c.film->profile_count() > 0) c.film->set_film_profile(state, v.list_index(row.index));
            break;
        case param::expand_profile:
            if (c.expand) c.expand->set_expand_profile(state, v.list_index(row.index));
            break;
        case param::print_profile:
            // Which medium a print takes depends on whether the print is on,
            // so its Enable checkbox is written first.
            state.print_options.enabled = v.on(param::print_enable);
            if (c.print) c.print->set_print_profile(state, v.list_index(row.index));
            break;
        case param::color_head_enable:
            or_default(c.color_head).set_enabled(state, v.on(row.index));
            break;
        case param::gate_type:
            if (c.overscan) c.overscan->set_overscan_gate_type(state, v.item(row.index));
            break;
        case param::gate_shape:
            if (c.overscan) c.overscan->set_overscan_gate_shape(state, v.item(row.index));
            break;
        case param::perforation_mode:
            if (c.overscan) c.overscan->set_overscan_perforation_mode(state, v.item(row.index));
            break;
        case param::film_orientation:
            if (c.overscan) c.overscan->set_overscan_film_orientation(state, v.item(row.index));
            break;
        case param::overscan_enabled:
            if (c.overscan)
                c.overscan->set_overscan_enabled(state, v.on(row.index));
            else
                state.overscan.enabled = v.on(row.index);
            break;
        case param::lut_size:
            or_default(c.lut_export).set_lut_size(state, v.item(row.index));
            break;
        default:
            break;
    }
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
    state.overscan.include = true;

    // The rows in index order, each written once; a tool's Profile pop-up
    // comes before the rows its profile gives.
    bool profile_chosen = false;
    for (const table::ParamSpec& row : table::params) {
        if (row.profiled && profile_chosen) continue;
        if (table::is_tool_list(row.list)) {
            profile_chosen = fill_tool(state, row, v, c);
        } else if (row.control.set) {
            const double value = row.kind == table::Kind::slider     ? double(v.slider(row.index))
                                 : row.kind == table::Kind::checkbox ? (v.on(row.index) ? 1.0 : 0.0)
                                                                     : double(v.item(row.index));
            row.control.set(state, value);
        } else {
            fill_by_code(state, row, v, c);
        }
    }

    if (state.gate_weave.enabled || state.film_breath.enabled) update_time_curves(time_curves(), state);
}

}  // namespace vorlance::plugin
