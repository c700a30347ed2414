// The parameter table's rows and the State members they name: what a row
// writes it reads back, a knob added as one row, the conversions of the period
// sliders and the grain pop-ups, and the rows each tool's profile gives.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ParamTable.h"

namespace vorlance::plugin {
namespace {

using table::Kind;
using table::ParamSpec;

const ParamSpec& row(int32_t index) {
    return table::params[size_t(index)];
}

// Every slider and checkbox shows a value; a value written through a row is
// the value the row shows afterwards, so the member a row writes is the one
// it reads (a slider at a quarter of its range, a whole number for the period
// sliders, which store integers).
TEST(ParamTable, WhatARowWritesItReadsBack) {
    const State defaults;
    int written = 0;
    for (const ParamSpec& r : table::params) {
        SCOPED_TRACE(r.index);
        if (r.kind == Kind::slider) {
            ASSERT_TRUE(r.control.slider);
        }
        if (r.kind == Kind::checkbox) {
            ASSERT_TRUE(r.control.value);
        }
        if (!r.control.set) continue;
        ++written;
        State state;
        if (r.kind == Kind::slider) {
            const SliderRange range = r.control.slider(defaults);
            const bool period = r.index == param::breath_period || r.index == param::weave_period ||
                                r.index == param::damage_global_period;
            const float quarter = range.min + (range.max - range.min) / 4.f;
            const float value = period ? std::round(quarter) : quarter;
            ASSERT_NE(value, range.value);
            r.control.set(state, value);
            EXPECT_EQ(r.control.slider(state).value, value);
        } else {
            // Checkboxes take 1 and 0; pop-ups their items 1 and 2.
            const std::vector<double> values =
                r.kind == Kind::checkbox ? std::vector<double>{1, 0, 1} : std::vector<double>{2, 1, 2};
            for (const double value : values) {
                r.control.set(state, value);
                EXPECT_EQ(r.control.value(state), value);
            }
        }
    }
    // Of the 139 rows with a value, all but the 17 lists and tool profiles,
    // the 15 damage layer rows, the camera compensation, the colour head's
    // gang, the two switches with side effects and the print's switch, which
    // is written with the print's Profile pop-up.
    EXPECT_EQ(written, 102);
}

// A knob is one row that names its member: the grain's rotation and colour
// switch, which have no control today, shown and set with no code of their
// own (their defaults and range from a default State, as the plug-in
// registers them).
TEST(ParamTable, AKnobIsOneRow) {
    using states::Grain;
    constexpr ParamSpec rotation =
        table::slider(0, 0, "Rotation", table::fixed_slider_of<-360, 360, &State::grain_options, &Grain::rotation>);
    constexpr ParamSpec colored =
        table::checkbox(0, 0, "Colored", table::check_of<&State::grain_options, &Grain::is_colored>);

    State state;
    const SliderRange range = rotation.control.slider(state);
    EXPECT_EQ(range.value, state.grain_options.rotation);
    EXPECT_EQ(range.min, -360.f);
    EXPECT_EQ(range.max, 360.f);
    EXPECT_EQ(colored.control.value(state), 1.0);

    // The host's value as the mapping hands it over: bounded to the range.
    rotation.control.set(state, table::bounded(range, 1e9));
    colored.control.set(state, 0);
    EXPECT_EQ(state.grain_options.rotation, 360.f);
    EXPECT_FALSE(state.grain_options.is_colored);
    EXPECT_EQ(rotation.control.slider(state).value, 360.f);
    EXPECT_EQ(colored.control.value(state), 0.0);
}

TEST(ParamTable, PeriodsAreTruncatedAndGrainPopUpsTakeTwoItems) {
    struct Period {
        float value;
        int32_t stored;
    };
    const Period periods[] = {
        {2.9f, 2},
        {3.99f, 3},
        {7.9f, 7},
        {-2.9f, -2},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e30f, std::numeric_limits<int32_t>::max()},
        {-std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::min()},
    };
    for (const Period& p : periods) {
        State state;
        for (const int32_t index : {param::breath_period, param::weave_period, param::damage_global_period})
            row(index).control.set(state, p.value);
        EXPECT_EQ(state.film_breath.period, p.stored) << p.value;
        EXPECT_EQ(state.gate_weave.period, p.stored) << p.value;
        EXPECT_EQ(state.film_damage.period, p.stored) << p.value;
    }

    State state;
    for (const int32_t item : {2, 3, 0, -1}) {
        row(param::grain_film_type).control.set(state, item);
        row(param::grain_mode).control.set(state, item);
    }
    // Items 3, 0 and -1 left the value of item 2.
    EXPECT_EQ(state.grain_options.resolution_type, 1);
    EXPECT_EQ(state.grain_options.type, 1);
    row(param::grain_film_type).control.set(state, 1);
    EXPECT_EQ(state.grain_options.resolution_type, 0);
    EXPECT_EQ(state.grain_options.type, 1);
    // A member that is neither 0 nor 1 shows item 2.
    state.grain_options.type = 7;
    EXPECT_EQ(row(param::grain_mode).control.value(state), 2.0);
}

TEST(ParamTable, EachToolsProfileGivesTheRowsAfterItsPopUp) {
    struct Tool {
        int32_t popup;
        int32_t first;
        int32_t last;
    };
    const Tool tools[] = {
        {param::grain_profile, param::grain_size, param::grain_mode},
        {param::halation_profile, param::halation_source_limiter, param::halation_impact},
        {param::bloom_profile, param::bloom_highlights, param::bloom_impact},
        {param::damage_profile, param::dust_amount, param::damage_global_chromaticity},
        {param::breath_profile, param::breath_period, param::breath_impact},
        {param::weave_profile, param::weave_period, param::weave_auto_zoom},
    };
    int32_t profiled = 0;
    for (const Tool& tool : tools) {
        const auto rows = table::profiled_rows(tool.popup);
        ASSERT_FALSE(rows.empty()) << tool.popup;
        EXPECT_EQ(rows.front().index, tool.first);
        EXPECT_EQ(rows.back().index, tool.last);
        profiled += int32_t(rows.size());
    }
    int32_t flagged = 0;
    for (const ParamSpec& r : table::params) flagged += r.profiled;
    EXPECT_EQ(flagged, profiled);
    // The enabled and mask checkboxes are the user's whatever the profile.
    EXPECT_FALSE(row(param::halation_mask_mode).profiled);
    EXPECT_FALSE(row(param::grain_enable).profiled);
    EXPECT_TRUE(table::profiled_rows(param::grain_size).empty());
    EXPECT_TRUE(table::profiled_rows(param::print_profile).empty());
}

}  // namespace
}  // namespace vorlance::plugin
