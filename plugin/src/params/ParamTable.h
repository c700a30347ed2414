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

// A checkbox's registered default (false for an index that is not one).
bool checkbox_default(int32_t index);

}  // namespace vorlance::plugin::table
