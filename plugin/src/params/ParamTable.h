#pragma once
// The parameter table: one row per host index with the parameter's disk id,
// kind, label and precision, where its default and range come from (a member
// of a default State, or a fixed range), and which list a pop-up shows.
// ParamsSetup registers the rows in index order; the State mapping bounds the
// values it reads with the same rows.

#include <array>
#include <cstdint>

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

using SliderOf = SliderRange (*)(const State&);
using CheckOf = bool (*)(const State&);

struct ParamSpec {
    int32_t index;
    int32_t disk_id;
    Kind kind;
    const char* label;
    int16_t precision;
    SliderOf slider;
    CheckOf check;
    List list;
};

extern const std::array<ParamSpec, param_count> params;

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
