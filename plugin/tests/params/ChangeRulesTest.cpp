// The parameter change rules as one table: for a parameter array at some
// values and the index the user changed, exactly which parameters get which
// values, each flagged for the host, while every other entry stays as it
// was. The tool catalogues are the fixture installation's, with a grain
// catalogue of its own (a profile whose film type and mode are 0 and whose
// size lies beyond the slider, and one whose are not).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "InProcessPlugin.h"
#include "TestDir.h"
#include "vorlance/plugin/Params.h"

namespace vorlance::plugin {
namespace {

namespace fs = std::filesystem;
using testhost::ParamArray;

struct Set {
    int32_t index;
    double value;  // a slider's value, a pop-up's item, a checkbox 1 or 0
};

double value_of(const PF_ParamDef& def) {
    switch (def.param_type) {
        case PF_Param_FLOAT_SLIDER:
            return def.u.fs_d.value;
        case PF_Param_POPUP:
            return def.u.pd.value;
        case PF_Param_CHECKBOX:
            return def.u.bd.value;
        default:
            return 0;
    }
}

void apply(ParamArray& params, const std::vector<Set>& values) {
    for (const Set& set : values) {
        switch (params[size_t(set.index)].param_type) {
            case PF_Param_FLOAT_SLIDER:
                params.set_float(size_t(set.index), set.value);
                break;
            case PF_Param_POPUP:
                params.set_popup(size_t(set.index), int32_t(set.value));
                break;
            default:
                params.set_checkbox(size_t(set.index), set.value != 0);
                break;
        }
    }
}

class ChangeRules : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path install = vorlance::testing::fresh_test_dir() / "install";
        fs::copy(VORLANCE_PARAMS_FIXTURE_INSTALL, install, fs::copy_options::recursive);
        const fs::path grain = install / "Contents/Resources/profiles/grain/index_film.json";
        fs::remove(grain);
        fs::copy_file(std::string(VORLANCE_PARAMS_FIXTURES) + "/change_rules_grain.json", grain);
        fixtures::set_up_in_process(install.string());
        defaults = fixtures::default_param_array();
    }

    // The entries the rule wrote, by index, with their new values; fails for
    // an entry that changed without its flag, or got a flag without being
    // listed.
    std::map<int32_t, double> written(const std::vector<Set>& arrange, int32_t changed) {
        ParamArray params = defaults;
        apply(params, arrange);
        const ParamArray before = params;
        apply_param_change_rules(params.pointers(), changed);
        std::map<int32_t, double> out;
        for (int32_t i = 1; i < param_count; ++i) {
            const PF_ParamDef& now = params[size_t(i)];
            if (now.change_flags == PF_ChangeFlag_CHANGED_VALUE) {
                out[i] = value_of(now);
            } else {
                EXPECT_EQ(now.change_flags, 0) << i;
                EXPECT_EQ(value_of(now), value_of(before[size_t(i)])) << "unflagged change at " << i;
            }
            EXPECT_EQ(now.ui_flags, before[size_t(i)].ui_flags) << i;
        }
        return out;
    }

    ParamArray defaults;
};

using Writes = std::map<int32_t, double>;

// The default hairs layer's values, for a damage profile without hairs.
const Writes default_hairs = {{105, 4}, {106, 50}, {107, 50}, {108, 0}, {109, 1}};

// The writes with some of them replaced or added.
Writes with(Writes writes, const Writes& more) {
    for (const auto& [index, value] : more) writes[index] = value;
    return writes;
}

TEST_F(ChangeRules, TheRulesAsOneTable) {
    const double gang_value = double(12.3f);
    ASSERT_EQ(gang_value, 12.300000190734863);
    // The sliders of the fixture profiles (items 2 and 3 are P1 and P2; the
    // default is P2).
    const Writes halation_p2 = {{73, 21}, {74, 22}, {75, 28}, {76, 23}, {77, 27},
                                {78, 25}, {79, 24}, {80, 26}, {81, 33}};
    const Writes bloom_p1 = {{87, 34}, {88, 37}, {89, 32}, {90, 35}, {91, 36}, {92, 31}, {93, 38}, {94, 44}};
    const Writes breath_p1 = {{123, 9}, {124, 61}, {125, 62}, {126, 63}, {127, 64}};
    const Writes weave_p1 = {{132, 8}, {133, 71}, {134, 72}, {135, 73}, {136, 74}, {137, 0}};
    const Writes damage_p1 = with(default_hairs, {{100, 51},
                                                  {101, 41},
                                                  {102, 42},
                                                  {103, 43},
                                                  {104, 0},
                                                  {110, 52},
                                                  {111, 41},
                                                  {112, 42},
                                                  {113, 43},
                                                  {114, 0},
                                                  {115, 11},
                                                  {116, 6},
                                                  {117, 45},
                                                  {118, 46}});
    // The grain profile "Zero": its size of 60 lies beyond the slider's 48.
    const Writes grain_zero = {{60, 48}, {61, 77}, {62, 15}, {63, 11}, {64, 12}, {65, 13}, {66, 14}, {67, 1}, {68, 1}};
    const Writes grain_one = with(grain_zero, {{60, 9}, {67, 2}, {68, 2}});
    const std::vector<Set> custom = {{59, 1}, {72, 1}, {86, 1}, {99, 1}, {122, 1}, {131, 1}};
    auto arranged = [&](std::vector<Set> more) {
        std::vector<Set> all = custom;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };

    const struct {
        const char* name;
        std::vector<Set> arrange;
        int32_t changed;
        Writes expected;
    } cases[] = {
        {"gang off: the moved slider alone", arranged({{49, 12.3}}), 49, {}},
        {"gang on: the other two at float precision",
         arranged({{50, 1}, {49, 12.3}}),
         49,
         {{47, gang_value}, {48, gang_value}}},
        {"gang on: from the first slider", arranged({{50, 1}, {47, -7.25}}), 47, {{48, -7.25}, {49, -7.25}}},
        {"gang switched on: all three to 0",
         arranged({{50, 1}, {47, 5}, {48, -3}, {49, 7}}),
         50,
         {{47, 0}, {48, 0}, {49, 0}}},
        {"gang switched off: the sliders stay", arranged({{50, 0}, {47, 5}, {48, -3}, {49, 7}}), 50, {}},
        {"a grain profile with film type and mode 0", arranged({{59, 2}}), 59, grain_zero},
        {"a grain profile with both non-zero", arranged({{59, 3}}), 59, grain_one},
        {"halation on Custom at its defaults: the default profile", arranged({{82, 1}, {83, 1}}), 72, halation_p2},
        {"halation on Custom with one slider moved", arranged({{78, 41}}), 72, {}},
        {"bloom back on Custom at a profile's values", arranged({{87, 34}, {88, 37}, {89, 32}, {90, 35}}), 86, {}},
        {"a bloom profile", arranged({{86, 2}}), 86, bloom_p1},
        {"a damage profile without hairs", arranged({{99, 2}}), 99, damage_p1},
        {"damage on Custom with a layer switched off", arranged({{109, 0}}), 99, {}},
        {"a film breath profile", arranged({{122, 2}}), 122, breath_p1},
        {"a gate weave profile", arranged({{131, 2}}), 131, weave_p1},
        {"gate weave on Custom at its defaults but Auto Zoom off", arranged({{137, 0}}), 131, {}},
        {"a profile item the list does not hold", arranged({{86, 9}}), 86, {}},
        {"a change of another parameter", arranged({{50, 1}, {13, 1.5}}), 13, {}},
        {"the buttons are not rules", arranged({}), 174, {}},
        {"an index outside the set", arranged({}), 180, {}},
        {"a negative index", arranged({}), -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.arrange, c.changed), c.expected);
    }
}

// Every tool's "Custom" rule with every control at its registered default
// writes that tool's default profile (P2, item 3; "One" for grain) and
// leaves the pop-up, the enabled and the mask checkboxes alone.
TEST_F(ChangeRules, EachToolOnCustomAtItsDefaultsTakesItsDefaultProfile) {
    const struct {
        int32_t popup;
        int32_t first;
        int32_t last;
    } tools[] = {{59, 60, 68}, {72, 73, 81}, {86, 87, 94}, {99, 100, 118}, {122, 123, 127}, {131, 132, 137}};
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.popup);
        const Writes from_custom = written({{tool.popup, 1}}, tool.popup);
        EXPECT_EQ(from_custom, written({{tool.popup, 3}}, tool.popup));
        ASSERT_EQ(from_custom.size(), size_t(tool.last - tool.first + 1));
        EXPECT_EQ(from_custom.begin()->first, tool.first);
        EXPECT_EQ(from_custom.rbegin()->first, tool.last);
    }
}

// A missing or foreign entry where a rule reads or writes is passed by.
TEST_F(ChangeRules, EntriesMissingOrOfAnotherKindArePassedBy) {
    apply_param_change_rules(nullptr, param::grain_profile);
    ParamArray params = defaults;
    params.set_checkbox(param::color_head_gang, true);
    std::vector<PF_ParamDef*> pointers(params.pointers(), params.pointers() + params.size());
    pointers[param::color_head_magenta] = nullptr;
    params[param::color_head_cyan].param_type = PF_Param_CHECKBOX;
    apply_param_change_rules(pointers.data(), param::color_head_gang);
    EXPECT_EQ(params[param::color_head_yellow].change_flags, PF_ChangeFlag_CHANGED_VALUE);
    EXPECT_EQ(params[param::color_head_cyan].change_flags, 0);
    pointers[param::grain_profile] = nullptr;
    apply_param_change_rules(pointers.data(), param::grain_profile);
    EXPECT_EQ(params[param::grain_size].change_flags, 0);
}

}  // namespace
}  // namespace vorlance::plugin
