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
#include <type_traits>

#include "vorlance/plugin/Params.h"
#include "vorlance/plugin/ToolProfiles.h"
#include "vorlance/state/StateFields.h"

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

// ---------------------------------------------------------------------------
// What the rows read and write: a member of the State, reached by a path of
// member pointers (and array indices) from the State. A row over a member is
// its kind, label and one of these controls, and needs no code of its own:
//   slider(78, 59, "Amplify", slider_of<&State::halation_options, &Halation::power>)

template <auto... Steps>
using At = states::Path<Steps...>;

// A host value into a member: a slider's value into a Range, Span or Cut, or
// the member itself; an integer member (the periods) takes the value truncated
// toward zero, saturating, NaN giving 0.
template <class Member>
void store(Member& member, double value) {
    if constexpr (std::is_same_v<Member, bool>)
        member = value != 0;
    else if constexpr (std::is_same_v<Member, int>)
        member = truncate_to_int32(float(value));
    else if constexpr (std::is_same_v<Member, float>)
        member = float(value);
    else
        member.value = float(value);
}

template <auto... Steps>
void set_member(State& state, double value) {
    store(At<Steps...>::of(state), value);
}

template <auto... Steps>
SliderRange range_of(const State& state) {
    const auto& slider = At<Steps...>::of(state);
    return {slider.value, slider.min, slider.max};
}

template <int Min, int Max, auto... Steps>
SliderRange fixed_range(const State& state) {
    return {float(At<Steps...>::of(state)), float(Min), float(Max)};
}

template <auto... Steps>
double checked(const State& state) {
    return At<Steps...>::of(state) ? 1.0 : 0.0;
}

template <auto... Steps>
double unchecked(const State& state) {
    return At<Steps...>::of(state) ? 0.0 : 1.0;
}

template <auto... Steps>
void set_unchecked(State& state, double value) {
    At<Steps...>::of(state) = value == 0;
}

// A two-way pop-up over a 0/1 member: item 1 for 0, item 2 for anything else;
// item 1 stores 0, item 2 stores 1, any other item leaves the member.
template <auto... Steps>
double two_way_item(const State& state) {
    return At<Steps...>::of(state) != 0 ? 2.0 : 1.0;
}

template <auto... Steps>
void set_two_way(State& state, double item) {
    if (item == 1 || item == 2) At<Steps...>::of(state) = int(item) - 1;
}

// A slider over a Range, Span or Cut, with the member's own range.
template <auto... Steps>
inline constexpr Control slider_of{&range_of<Steps...>, nullptr, &set_member<Steps...>};
// A slider over a number, with a fixed range.
template <int Min, int Max, auto... Steps>
inline constexpr Control fixed_slider_of{&fixed_range<Min, Max, Steps...>, nullptr, &set_member<Steps...>};
// A checkbox over a flag, and one that shows the flag's opposite.
template <auto... Steps>
inline constexpr Control check_of{nullptr, &checked<Steps...>, &set_member<Steps...>};
template <auto... Steps>
inline constexpr Control inverse_check_of{nullptr, &unchecked<Steps...>, &set_unchecked<Steps...>};
template <auto... Steps>
inline constexpr Control two_way_of{nullptr, &two_way_item<Steps...>, &set_two_way<Steps...>};
// Shown from the member, written by the mapping's code.
template <auto... Steps>
inline constexpr Control shown_check_of{nullptr, &checked<Steps...>, nullptr};
constexpr Control shown_slider(SliderRange (*slider)(const State&)) {
    return {slider, nullptr, nullptr};
}

// The rows of each kind.
constexpr ParamSpec group(int32_t index, int32_t disk_id, const char* label) {
    return {index, disk_id, Kind::group_start, label, 0, {}, List::none, false};
}
constexpr ParamSpec end(int32_t index, int32_t disk_id) {
    return {index, disk_id, Kind::group_end, nullptr, 0, {}, List::none, false};
}
constexpr ParamSpec slider(int32_t index, int32_t disk_id, const char* label, Control control, int16_t precision = 1) {
    return {index, disk_id, Kind::slider, label, precision, control, List::none, false};
}
constexpr ParamSpec popup(int32_t index, int32_t disk_id, const char* label, List list, Control control = {}) {
    return {index, disk_id, Kind::popup, label, 0, control, list, false};
}
constexpr ParamSpec checkbox(int32_t index, int32_t disk_id, const char* label, Control control) {
    return {index, disk_id, Kind::checkbox, label, 0, control, List::none, false};
}
constexpr ParamSpec button(int32_t index, int32_t disk_id, const char* label) {
    return {index, disk_id, Kind::button, label, 0, {}, List::none, false};
}
// A row whose value the tool's profile gives.
constexpr ParamSpec profiled(ParamSpec row) {
    row.profiled = true;
    return row;
}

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
