#pragma once
// The parameter table: one row per host index with the parameter's disk id,
// kind, label and precision, the State member it shows and sets (its default
// and range come from that member of a default State, or from a fixed range),
// and which list a pop-up shows. ParamsSetup registers the rows in index
// order; the State mapping writes the host's values through the same rows and
// bounds them with their ranges; the change rules write a tool profile's
// values into the rows it gives.

#include <array>
#include <cstdint>
#include <span>

#include "vorlance/plugin/Params.h"

namespace vorlance::plugin::table {

enum class Kind : uint8_t { layer, group_start, group_end, slider, popup, checkbox, button };

// The list a pop-up shows.
enum class List : uint8_t {
    none,
    source,
    camera,
    film,
    expand,
    print,
    grain,
    halation,
    bloom,
    damage,
    breath,
    weave,
    film_type,
    grain_mode,
    gate_type,
    gate_shape,
    perforation_mode,
    film_orientation,
    lut_size,
    device,
};

// What a row reads from a State and writes into it: its member, named by the
// row (ParamTable.cpp), or code of the mapping for the rows that do more than
// set one member (the lists, the tool profiles, the damage layers, the colour
// head's switch).
struct Control {
    // A slider's value and range in the State.
    SliderRange (*slider)(const State&) = nullptr;
    // A checkbox's state (1 or 0), or the item of a pop-up that shows the
    // member's value.
    double (*value)(const State&) = nullptr;
    // Writes the host's value into the State: a slider's value bounded to its
    // range, a checkbox's 1 or 0, a pop-up's item counted from 1. None when the
    // mapping writes the row in code.
    void (*set)(State&, double value) = nullptr;
};

struct ParamSpec {
    int32_t index;
    int32_t disk_id;
    Kind kind;
    const char* label;
    int16_t precision;
    Control control;
    List list;
    // A value the tool's profile gives: the rows that directly follow a
    // tool's Profile pop-up, which are left unread while the pop-up names a
    // profile, written from the profile by the change rules and shown only
    // on "Custom".
    bool profiled;
};

extern const std::array<ParamSpec, param_count> params;

// The lists of the six tools' Profile pop-ups.
constexpr bool is_tool_list(List list) {
    return list >= List::grain && list <= List::weave;
}

// The rows a tool's profile gives, directly after its Profile pop-up at
// `popup_index` (none for an index that is no tool's Profile pop-up).
constexpr std::span<const ParamSpec> profiled_rows(int32_t popup_index) {
    if (popup_index < 0 || popup_index >= param_count || !is_tool_list(params[size_t(popup_index)].list)) return {};
    size_t end = size_t(popup_index) + 1;
    while (end < params.size() && params[end].profiled) ++end;
    return std::span<const ParamSpec>(params).subspan(size_t(popup_index) + 1, end - size_t(popup_index) - 1);
}

// The registered slider ranges and checkbox defaults by host index, taken
// once from a default State.
struct Defaults {
    std::array<SliderRange, param_count> ranges{};
    std::array<bool, param_count> is_slider{};
    std::array<bool, param_count> checked{};
};
const Defaults& defaults();

// A value as a slider of that range takes it: NaN gives the default, anything
// else is clamped (both bounds are floats, so the result converts without
// overflow).
inline float bounded(const SliderRange& range, double value) {
    if (value != value) return range.value;
    if (value < double(range.min)) return range.min;
    if (value > double(range.max)) return range.max;
    return float(value);
}

}  // namespace vorlance::plugin::table
