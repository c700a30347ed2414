// Parameters to look state: the mapping's rules as one table of parameter
// values and the State members they give, the tool profiles taking
// precedence over their sliders, hostile slider values bounded to their
// registered ranges, the random time curves, and a filled State written and
// read back. The parameter array is built from the definitions ParamsSetup
// registers, over the fixture controllers and a fixture installation.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "InProcessPlugin.h"
#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/plugin/Params.h"
#include "vorlance/plugin/StateWriter.h"
#include "vorlance/plugin/TimeCurves.h"
#include "vorlance/state/StateReader.h"

namespace vorlance::plugin {
namespace {

using testhost::ParamArray;

// Every case of this program uses the same installation and lists, so that
// the catalogues its process reads once are the same for all of them.
fixtures::ListSizes list_sizes() {
    // The cases below count on these sizes. Item 1 of the camera pop-up stands for no camera, so 2
    // cameras fill items 2 and 3, and item 4 is out of range. Film item 4 lies past 3 films,
    // source item 9 past 7 sources, and source item 7 is the camera source.
    return {.sources = 7, .cameras = 2, .films = 3, .film_default = 2};
}

// GoogleTest makes a new fixture object per test, so changes a test makes to params do not reach
// the next one. The installation, the catalogues and the time curves belong to the process and do
// carry over.
class StateFromParams : public ::testing::Test {
protected:
    void SetUp() override {
        // The installation has to be in place before the array is built, since the pop-up defaults
        // checked below come from its lists.
        fixtures::set_up_in_process(VORLANCE_PARAMS_FIXTURE_INSTALL, list_sizes());
        params = fixtures::default_param_array();
        // The param:: constants index this array directly, so a size mismatch would make the
        // accesses below read the wrong entry or run past the end. A fatal failure in SetUp also
        // keeps the test body from running.
        ASSERT_EQ(params.size(), size_t(param_count));
        // The fixture catalogues make their second profile the default item;
        // the cases start from "Custom", where the sliders count.
        for (const int32_t profile : {param::grain_profile, param::halation_profile, param::bloom_profile,
                                      param::damage_profile, param::breath_profile, param::weave_profile}) {
            // Pop-up values count from 1 and item 1 is "Custom", so the second profile is item 3.
            ASSERT_EQ(params[size_t(profile)].u.pd.value, 3);
            params.set_popup(size_t(profile), 1);
        }
    }
    // Starts from a default State on each call, so a member the mapping leaves alone shows its
    // default and nothing is carried over from an earlier fill.
    State fill() {
        State state;
        fill_state_from_params(state, params.pointers());
        return state;
    }
    ParamArray params;
};

// Turns a State into its JSON text, which lets tests compare two States in one step without naming
// the member a parameter ends up in. A write error is reported with EXPECT, because ASSERT cannot
// be used in a function that returns a value.
std::string document(const State& state) {
    std::ostringstream out;
    EXPECT_FALSE(write_state_json(state, out));
    return out.str();
}

// One parameter value of a case.
struct Set {
    int32_t index;
    // A double holds any int32_t exactly, so one field serves pop-up items as well as slider
    // values.
    double value;  // a slider's value, a pop-up's item or a checkbox (non-zero on)
};

// Picks the setter from the type the entry is registered with, so a case lists plain numbers
// whatever the kind of parameter. Entries are applied in order. The function returns void because
// FAIL() needs that.
void apply(ParamArray& params, const std::vector<Set>& values) {
    for (const Set& set : values) {
        switch (params[size_t(set.index)].param_type) {
            case PF_Param_FLOAT_SLIDER:
                params.set_float(size_t(set.index), set.value);
                break;
            case PF_Param_POPUP:
                params.set_popup(size_t(set.index), int32_t(set.value));
                break;
            case PF_Param_CHECKBOX:
                params.set_checkbox(size_t(set.index), set.value != 0);
                break;
            default:
                // FAIL() leaves apply() but not the calling test, which goes on with the values
                // set so far and is reported as failed.
                FAIL() << "index " << set.index << " is no value parameter";
        }
    }
}

TEST_F(StateFromParams, TheRulesAsOneTable) {
    using namespace param;
    // One row: the values laid over the defaults, and the checks on the State they give. An ASSERT
    // inside a check returns from that check alone, so the later rows still run.
    struct Case {
        const char* what;
        std::vector<Set> values;
        std::function<void(const State&)> check;
    };
    const Case cases[] = {
        {"defaults: the flags set on every fill, and the lists' defaults",
         {},
         [](const State& s) {
             EXPECT_TRUE(s.input.include);
             EXPECT_TRUE(s.input.enabled);
             EXPECT_TRUE(s.input.camera.include);
             EXPECT_TRUE(s.film_breath.include);
             EXPECT_TRUE(s.gate_weave.include);
             EXPECT_TRUE(s.overscan.include);
             // The film pop-up starts on its default item, the second film.
             EXPECT_EQ(s.film.profile.id, "film-2");
             EXPECT_EQ(s.input.space.id, "source-1");
             EXPECT_EQ(s.print_options.print_media.profile.id, "print-1");
             EXPECT_EQ(s.overscan.id, "gate-2");
         }},
        {"a non-camera source without camera",
         {{source, 1}, {camera, 1}},
         [](const State& s) {
             // Item 1 of the camera pop-up selects no profile, and film compression stays on as
             // long as no camera is chosen.
             EXPECT_FALSE(s.input.camera.profile.is_exist);
             EXPECT_TRUE(s.film.compression_enabled);
         }},
        {"a non-camera source with a camera chosen: the Camera row runs after Source",
         {{source, 3}, {camera, 2}, {exposure_comp, 2}},
         [](const State& s) {
             EXPECT_TRUE(s.input.camera.profile.is_exist);
             EXPECT_EQ(s.input.camera.profile.id, "camera-1");
             // Choosing a camera is enough to switch film compression off, even when the source is
             // not the camera source.
             EXPECT_FALSE(s.film.compression_enabled);
             // The slider is at 2, but compensation counts only together with the camera source,
             // so it stays 0 here.
             EXPECT_EQ(s.input.camera.exposure.compensation, 0.f);
         }},
        {"the camera source with a camera: compensation 2 / 4",
         {{source, 7}, {camera, 3}, {exposure_comp, 2}},
         [](const State& s) {
             // Item 7 is the last of the 7 sources and the one whose space has the camera type.
             EXPECT_EQ(s.input.space.type, states::VRLN_Camera);
             // Item 3 less the "not selected" item is the second camera.
             EXPECT_EQ(s.input.camera.profile.id, "camera-2");
             // The slider value is divided by 4: 2 / 4 = 0.5, which a float holds exactly.
             EXPECT_EQ(s.input.camera.exposure.compensation, 0.5f);
         }},
        {"the camera source with Camera not selected",
         {{source, 7}, {camera, 1}, {exposure_comp, 2}},
         [](const State& s) {
             EXPECT_FALSE(s.input.camera.profile.is_exist);
             EXPECT_TRUE(s.film.compression_enabled);
             // The source is right this time but no camera is chosen, so the compensation of 2 is
             // dropped.
             EXPECT_EQ(s.input.camera.exposure.compensation, 0.f);
         }},
        {"pop-up values beyond their lists change nothing",
         {{source, 9},
          {camera, 4},
          {film_profile, 4},
          {print_profile, 0},
          {expand_profile, 3},
          {gate_type, 0},
          {gate_shape, 3},
          {perforation_mode, 4},
          {lut_size, 3}},
         [](const State& s) {
             // An untouched State is the reference: an item that is not in its list must leave the
             // member as the State was constructed. Both ends are tried, 0 below the first item
             // and one or more past the last, such as perforation item 4 of 3.
             const State d;
             EXPECT_EQ(s.input.space.id, d.input.space.id);
             EXPECT_EQ(s.film.profile.id, d.film.profile.id);
             EXPECT_EQ(s.print_options.print_media.profile.id, d.print_options.print_media.profile.id);
             EXPECT_EQ(s.expand.value.mode, d.expand.value.mode);
             EXPECT_EQ(s.overscan.id, d.overscan.id);
             EXPECT_EQ(s.overscan.gate_shape_id, d.overscan.gate_shape_id);
             EXPECT_EQ(s.overscan.perforation_mode, d.overscan.perforation_mode);
             EXPECT_EQ(s.export_options.options.resolution, 1);
         }},
        {"the print medium first, then the target white slider",
         {{print_profile, 2}, {print_target_white, -0.5}},
         [](const State& s) {
             EXPECT_EQ(s.print_options.print_media.profile.id, "print-2");
             // iso_index sits inside the same print_media that the pop-up fills, so the slider has
             // to be written after the medium for -0.5 to stand.
             EXPECT_EQ(s.print_options.print_media.iso_index, -0.5f);
         }},
        {"periods truncated toward zero",
         {{damage_global_period, 7.9}, {breath_period, 3.99}, {weave_period, 3.99}},
         [](const State& s) {
             // Rounding to nearest would give 8, 4 and 4 here, so these values tell truncation
             // from rounding.
             EXPECT_EQ(s.film_damage.period, 7);
             EXPECT_EQ(s.film_breath.period, 3);
             EXPECT_EQ(s.gate_weave.period, 3);
         }},
        {"the colour head turns split toning on and off with it",
         {{color_head_enable, 1}, {color_head_yellow, 12.3}, {shadows_tone, -40}},
         [](const State& s) {
             EXPECT_TRUE(s.print_options.color_head.enabled);
             // The case sets no checkbox for toning; color_head_enable alone switches both
             // members.
             EXPECT_TRUE(s.print_options.toning.enabled);
             // The parameter's 12.3 is narrowed to float on its way into the State, so the
             // expected value has to be the float literal as well.
             EXPECT_EQ(s.print_options.color_head.yellow.value, 12.3f);
             EXPECT_EQ(s.print_options.toning.shadows.value, -40.f);
         }},
        {"Disable Input Transform leaves the camera profile out of the LUT; LUT Size item 1",
         {{disable_input_transform, 1}, {lut_size, 1}},
         [](const State& s) {
             EXPECT_FALSE(s.export_options.enabled.camera_profile);
             // The State counts resolutions from 0 and the pop-up from 1, so item 1 gives 0.
             EXPECT_EQ(s.export_options.options.resolution, 0);
         }},
        {"LUT Size item 2", {{lut_size, 2}}, [](const State& s) { EXPECT_EQ(s.export_options.options.resolution, 1); }},
        {"the overscan pop-ups take their item itself",
         {{gate_type, 3}, {gate_shape, 2}, {perforation_mode, 3}, {film_orientation, 2}, {overscan_enabled, 1}},
         [](const State& s) {
             // Gate type and gate shape put the item number into the id, so item 3 gives "gate-3"
             // and item 2 gives "shape-2".
             EXPECT_EQ(s.overscan.id, "gate-3");
             EXPECT_EQ(s.overscan.gate_shape_id, "shape-2");
             // Unlike the two ids above, these members count from 0: perforation item 3 becomes 2
             // and orientation item 2 becomes 1.
             EXPECT_EQ(s.overscan.perforation_mode, 2);
             EXPECT_EQ(s.overscan.film_orientation, 1);
             EXPECT_TRUE(s.overscan.enabled);
         }},
        {"the film sliders and checkboxes",
         {{push_pull, -1.5},
          {film_enable, 0},
          {compression_white_point, 110},
          {developer_gamma, -25},
          {expand_black_point, 7},
          {expand_profile, 2},
          {print_exposure, 2.5},
          {print_range_limiter, 1}},
         [](const State& s) {
             EXPECT_EQ(s.film.iso_index, -1.5f);
             EXPECT_FALSE(s.film.enabled);
             EXPECT_EQ(s.film_compression.white_point.value, 110.f);
             // The developer belongs to the input part of the State, not to the film part.
             EXPECT_EQ(s.input.developer.midtone_point.value, -25.f);
             EXPECT_EQ(s.expand.blacks.value, 7.f);
             // Expand mode counts from 0, so item 2 gives 1.
             EXPECT_EQ(s.expand.value.mode, 1);
             EXPECT_EQ(s.print_options.exposure, 2.5f);
             // The range limiter checkbox ends up in a member with a different name,
             // print_film_emulation.
             EXPECT_TRUE(s.print_options.print_film_emulation);
         }},
        {"the vignette, monitor and output rows",
         {{vignette_enable, 1},
          {vignette_size, 30},
          {vignette_feather, 40},
          {vignette_center_x, 0.25},
          {vignette_center_y, -0.75},
          {false_colors, 1},
          {clipping_indication, 1},
          {total_impact, 55}},
         [](const State& s) {
             EXPECT_TRUE(s.vignette_options.enabled);
             // The gradient array holds the size at 0 and the feather at 1; swapping them would
             // show as 40 and 30.
             EXPECT_EQ(s.vignette_options.gradient[0].value, 30.f);
             EXPECT_EQ(s.vignette_options.gradient[1].value, 40.f);
             EXPECT_EQ(s.vignette_options.position.coord[0], 0.25f);
             EXPECT_EQ(s.vignette_options.position.coord[1], -0.75f);
             EXPECT_TRUE(s.output.false_colors.enabled);
             EXPECT_TRUE(s.output.clipping_colors.enabled);
             // The total impact slider drives the opacity of the output.
             EXPECT_EQ(s.output.opacity.value, 55.f);
         }},
        {"the damage layers, each written whole",
         {{dust_amount, 100}, {dust_enabled, 0}, {hairs_scale, 77}, {scratches_white_black, 33}},
         [](const State& s) {
             const auto layers = s.film_damage.damage_types();
             // The layers are indexed below, so a wrong count has to end this check before an
             // access runs past the end.
             ASSERT_EQ(layers.size(), 3u);
             EXPECT_EQ(layers[0].id, "dust");
             EXPECT_EQ(layers[0].amount.value, 100.f);
             EXPECT_FALSE(layers[0].enabled);
             EXPECT_EQ(layers[1].id, "hairs");
             EXPECT_EQ(layers[1].scale.value, 77.f);
             EXPECT_EQ(layers[2].id, "scratches");
             // The white/black slider is stored as the layer's negative balance.
             EXPECT_EQ(layers[2].negative_balance.value, 33.f);
             // The case does not set this amount. The 2 is the slider's default, which shows that
             // a layer gets its other values too and not just the one that was changed.
             EXPECT_EQ(layers[2].amount.value, 2.f);
         }},
        {"the grain pop-ups on Custom",
         {{grain_profile, 1}, {grain_film_type, 2}, {grain_mode, 2}, {grain_film_resolution, 20}},
         [](const State& s) {
             // Both pop-ups stand at item 2, and both members count from 0, so each gives 1.
             EXPECT_EQ(s.grain_options.resolution_type, 1);
             EXPECT_EQ(s.grain_options.type, 1);
             EXPECT_EQ(s.grain_options.resolution_factor.value, 20.f);
             // The reversed range stays reversed in the State.
             EXPECT_EQ(s.grain_options.resolution_factor.min, 100.f);
         }},
    };
    // Keeps the array as SetUp left it, with the tools on "Custom", so that each row can start
    // from it.
    const ParamArray defaults = params;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this reset a row would also see the values of the rows before it.
        params = defaults;
        apply(params, c.values);
        c.check(fill());
    }
}

// CountingValues::item() searches this list to decide which pop-ups it answers. A tool profile
// left out would get no value, and the pass on "Custom" would no longer control that tool.
constexpr std::array<int32_t, 6> tool_profiles = {param::grain_profile,  param::halation_profile, param::bloom_profile,
                                                  param::damage_profile, param::breath_profile,   param::weave_profile};

// A host that counts how often the mapping asks for each index. It answers
// the tools' Profile pop-ups with one item and has no value anywhere else, so
// the mapping takes the registered defaults there.
class CountingValues : public ParamValues {
public:
    // Holds one counter per parameter index, all starting at 0, so an index can be used as it is
    // without an offset.
    explicit CountingValues(int32_t profile_item) : profile_item_(profile_item), asked_(param_count, 0) {}

    // The request is counted before the empty answer is returned, so asking for a value the host
    // does not have counts as well.
    std::optional<double> slider(int32_t index) const override {
        count(index);
        return std::nullopt;
    }
    std::optional<int32_t> item(int32_t index) const override {
        count(index);
        return std::find(tool_profiles.begin(), tool_profiles.end(), index) != tool_profiles.end()
                   ? std::optional<int32_t>(profile_item_)
                   : std::nullopt;
    }
    std::optional<bool> checkbox(int32_t index) const override {
        count(index);
        return std::nullopt;
    }
    int asked(int32_t index) const { return asked_[size_t(index)]; }

private:
    // The ParamValues methods are const, so counting has to be const too, which is why asked_ is
    // mutable. The counters are plain ints without locking and suit a mapping that runs on one
    // thread.
    void count(int32_t index) const { ++asked_[size_t(index)]; }

    // The item given for each tool's Profile pop-up: 1 for "Custom", 2 for the first named
    // profile.
    int32_t profile_item_;
    mutable std::vector<int> asked_;
};

// The second host answers each value the mapping asks for with a call of its
// own: every value is asked for once at most, and the rows a tool's profile
// gives not at all while its Profile pop-up names a profile.
TEST_F(StateFromParams, EveryValueIsAskedForOnceAtMost) {
    using namespace param;
    // Item 1 puts the tools on "Custom", where their sliders count; item 2 names a profile, which
    // replaces them.
    for (const int32_t profile : {1, 2}) {
        SCOPED_TRACE(profile);
        const CountingValues values(profile);
        State state;
        fill_state_from_values(state, values);
        // Index 0 is the input layer in the After Effects parameter array and has no value to ask
        // for.
        for (int32_t index = 1; index < param_count; ++index) EXPECT_LE(values.asked(index), 1) << index;
        // Rows that a tool's profile supplies, taken from grain, halation, bloom, damage, breath
        // and weave: asked for once on "Custom" and not at all with a profile.
        for (const int32_t index : {grain_size, grain_mode, halation_source_limiter, bloom_impact, dust_amount,
                                    damage_global_chromaticity, breath_period, weave_auto_zoom})
            EXPECT_EQ(values.asked(index), profile == 1 ? 1 : 0) << index;
        // These rows are needed whatever the profile says: the tools' enable and mask rows, and
        // rows that belong to no tool.
        for (const int32_t index : {grain_enable, halation_mask_mode, damage_enabled, weave_enabled, print_enable,
                                    color_head_enable, total_impact, lut_size})
            EXPECT_EQ(values.asked(index), 1) << index;
        // Group rows, the gang and the buttons hold no value of the State.
        for (const int32_t index : {input_group, color_head_gang, export_lut, check_profiles, device})
            EXPECT_EQ(values.asked(index), 0) << index;
    }
}

TEST_F(StateFromParams, AToolProfileTakesPrecedenceOverItsSliders) {
    using namespace param;
    // The sliders of every group moved away from their defaults, and each
    // tool switched off: with a profile chosen only the "always" rows count.
    apply(params, {{grain_amount, 5},    {grain_film_type, 1},    {grain_mode, 1},       {grain_enable, 0},
                   {halation_impact, 5}, {halation_mask_mode, 0}, {halation_enabled, 0}, {bloom_impact, 5},
                   {bloom_mask_mode, 0}, {bloom_enabled, 0},      {dust_amount, 5},      {damage_total_amount, -5},
                   {damage_enabled, 0},  {breath_period, 50},     {breath_enabled, 0},   {weave_period, 50},
                   {weave_auto_zoom, 1}, {weave_enabled, 0},      {grain_profile, 3},    {halation_profile, 2},
                   {bloom_profile, 2},   {damage_profile, 2},     {breath_profile, 3},   {weave_profile, 2}});
    const State s = fill();

    // The slider stands at 5, so 77 can only have come from the profile.
    EXPECT_EQ(s.grain_options.amount.value, 77.f);
    // The two grain pop-ups stand at item 1, while it is item 2 that gives 1 in the table above,
    // so these values come from the profile as well.
    EXPECT_EQ(s.grain_options.resolution_type, 1);
    EXPECT_EQ(s.grain_options.type, 1);
    EXPECT_EQ(s.grain_options.scale.value, 9.f);
    // The enable checkbox still decides with a profile chosen; the same holds for the other five
    // tools below.
    EXPECT_FALSE(s.grain_options.enabled);

    EXPECT_EQ(s.halation_options.opacity.value, 33.f);
    EXPECT_EQ(s.halation_options.smoothness.value, 28.f);
    EXPECT_FALSE(s.halation_options.mask_view.mode);
    EXPECT_FALSE(s.halation_options.enabled);

    EXPECT_EQ(s.bloom_options.impact.value, 44.f);
    EXPECT_EQ(s.bloom_options.bloom.thresholds.upper_value, 34.f);
    EXPECT_FALSE(s.bloom_options.mask_view.mode);
    EXPECT_FALSE(s.bloom_options.enabled);

    // The whole damage part comes from the profile, its two layers included.
    EXPECT_EQ(s.film_damage.total_amount.value, 11.f);
    EXPECT_EQ(s.film_damage.period, 6);
    EXPECT_TRUE(s.film_damage.freeze);
    const auto layers = s.film_damage.damage_types();
    // On "Custom" the mapping writes three layers. Two here mean that the profile's list replaced
    // them and no hairs layer was added.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].amount.value, 51.f);
    EXPECT_EQ(layers[1].id, "scratches");
    EXPECT_FALSE(s.film_damage.enabled);

    // The profile's 9 stands against the slider's 50.
    EXPECT_EQ(s.film_breath.period, 9);
    EXPECT_EQ(s.film_breath.exposure.impact.value, 61.f);
    EXPECT_FALSE(s.film_breath.enabled);

    // "Auto Zoom" is one of the sliders' rows: the profile's value stands.
    EXPECT_EQ(s.gate_weave.period, 8);
    EXPECT_FALSE(s.gate_weave.auto_zoom);
    // The include flag is set by the mapping on each fill, whatever the profile or the checkbox
    // says.
    EXPECT_TRUE(s.gate_weave.include);
    EXPECT_FALSE(s.gate_weave.enabled);

    // The "always" rows with the checkboxes on.
    apply(params, {{grain_enable, 1}, {halation_mask_mode, 1}, {halation_enabled, 1}, {bloom_enabled, 1}});
    // The apply before this changes four checkboxes and leaves the profiles chosen, so the switch
    // to true comes from the checkboxes.
    const State on = fill();
    EXPECT_TRUE(on.grain_options.enabled);
    EXPECT_TRUE(on.halation_options.mask_view.mode);
    EXPECT_TRUE(on.halation_options.enabled);
    EXPECT_TRUE(on.bloom_options.enabled);
}

TEST_F(StateFromParams, OnCustomTheSlidersAreWritten) {
    using namespace param;
    apply(params, {{grain_profile, 1},
                   {grain_amount, 5},
                   {halation_profile, 1},
                   {halation_impact, 5},
                   {weave_profile, 1},
                   {weave_auto_zoom, 0},
                   {weave_translation_y, 66}});
    const State s = fill();
    EXPECT_EQ(s.grain_options.amount.value, 5.f);
    // The halation impact slider is stored as the opacity.
    EXPECT_EQ(s.halation_options.opacity.value, 5.f);
    EXPECT_FALSE(s.gate_weave.auto_zoom);
    EXPECT_EQ(s.gate_weave.translate_curve_y.impact.value, 66.f);
}

// Fills the State once with a hostile value and once with the value it should be bounded to, and
// compares the two documents. The test therefore needs no knowledge of which member a slider
// feeds, and it also notices a hostile value that leaks into another member.
TEST_F(StateFromParams, HostileSliderValuesStayInsideTheirRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const ParamArray defaults = params;
    int sliders = 0;
    for (int32_t index = 1; index < param_count; ++index) {
        // A null range marks an index that is no slider, such as a pop-up, a checkbox or a group
        // row.
        const SliderRange* range = slider_range(index);
        if (!range) continue;
        ++sliders;
        // Values outside the range go to the nearer end: the print exposure slider ends at 3, so
        // 53 becomes 3. NaN compares false with both ends and would pass a plain clamp, so it has
        // a rule of its own and becomes the slider's default.
        const struct {
            double hostile;
            double bounded;
        } cases[] = {
            {nan, range->value},
            {inf, range->max},
            {-inf, range->min},
            {1e30, range->max},
            {-1e30, range->min},
            {double(range->max) + 50, range->max},
            {double(range->min) - 0.5, range->min},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "index " << index << " value " << c.hostile);
            // Puts back the slider changed in the previous round, so that one value at a time is
            // hostile.
            params = defaults;
            params.set_float(size_t(index), c.hostile);
            const std::string hostile = document(fill());
            params.set_float(size_t(index), c.bounded);
            EXPECT_EQ(hostile, document(fill()));
        }
    }
    // Every slider of the set was tried.
    EXPECT_EQ(sliders, 92);
}

// Pop-up values no list holds (a project from another machine, a host's
// stray value) change nothing, whatever their size: the State is the one of
// pop-ups at 0, which names no item.
TEST_F(StateFromParams, PopUpValuesOutsideEveryListChangeNothing) {
    // Works on a copy of params, so the values tried do not add up, and sets all pop-ups to the
    // same value in one fill.
    const auto with_popups_at = [&](int32_t value) {
        ParamArray hostile = params;
        for (int32_t index = 1; index < param_count; ++index)
            if (hostile[size_t(index)].param_type == PF_Param_POPUP) hostile.set_popup(size_t(index), value);
        State state;
        fill_state_from_params(state, hostile.pointers());
        return state;
    };
    const State none = with_popups_at(0);
    // With no item named the input space stays as constructed; the registered default would have
    // given "source-1".
    EXPECT_EQ(none.input.space, states::StreamSpace{});
    EXPECT_EQ(none.overscan.id, State().overscan.id);
    EXPECT_EQ(none.export_options.options.resolution, State().export_options.options.resolution);
    const std::string expected = document(none);
    // The smallest int32_t is the sharpest case: turning an item into a list position by taking 1
    // away would overflow there, so the range has to be checked first.
    for (const int32_t value : {-1, 1000, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(value);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both documents in full.
        EXPECT_TRUE(document(with_popups_at(value)) == expected);
    }
}

TEST_F(StateFromParams, EntriesOfAnotherKindReadAsDefaults) {
    using namespace param;
    // Both values differ from the registered defaults, 60 and on, so the checks below can tell a
    // default from a value that was read after all.
    params.set_float(size_t(compression_impact), 10);
    params.set_checkbox(size_t(film_enable), false);
    // A host that hands a slider where a checkbox was registered, and a
    // missing entry.
    params[size_t(film_enable)].param_type = PF_Param_FLOAT_SLIDER;
    // The array cannot hold a missing entry itself, so the pointer list is copied and one pointer
    // in the copy is set to null. The pointers still refer to params, which has to outlive the
    // call.
    std::vector<PF_ParamDef*> pointers(params.pointers(), params.pointers() + params.size());
    pointers[size_t(compression_impact)] = nullptr;
    State s;
    fill_state_from_params(s, pointers.data());
    EXPECT_TRUE(s.film.enabled);
    EXPECT_EQ(s.film_compression.impact.value, 60.f);
}

TEST_F(StateFromParams, TimeCurvesAdvanceOnlyWithBreathOrWeave) {
    using namespace param;
    // The curves are shared by the process and an earlier test may have advanced them. The state
    // before is therefore recorded and compared, instead of expecting no curves at all.
    const bool had_curves = time_curves().curve(TimeCurves::breath_exposure).has_value();
    const size_t damage_curves = time_curves().damage_curve_count();
    // Film damage alone does not advance the curves either.
    apply(params, {{breath_enabled, 0}, {weave_enabled, 0}, {damage_enabled, 1}});
    for (int frame = 0; frame < 3; ++frame) {
        const State s = fill();
        // Neutral values: no shift, a scale of 1, no exposure change, and further down an amount
        // factor of 1 for each damage layer.
        EXPECT_EQ(s.gate_weave.translate_x, 0.f);
        EXPECT_EQ(s.gate_weave.scale, 1.f);
        EXPECT_EQ(s.print_options.exposure, 0.f);
        for (const auto& layer : s.film_damage.damage_types()) EXPECT_EQ(layer.amount_factor, 1.f);
    }
    EXPECT_EQ(time_curves().curve(TimeCurves::breath_exposure).has_value(), had_curves);
    EXPECT_EQ(time_curves().damage_curve_count(), damage_curves);

    // A fixed seed makes the random curve the same on each run, so the check for movement below
    // does not depend on chance.
    seed_time_curve_engine(21);
    // The weave profile has to be on "Custom" for the translation of 100 to count.
    apply(params, {{weave_enabled, 1}, {weave_profile, 1}, {weave_translation_x, 100}});
    bool moved = false;
    // A single frame may happen to give no shift, so up to six are tried. The || stops calling
    // fill() once a shift was seen.
    for (int frame = 0; frame < 6; ++frame) moved = moved || fill().gate_weave.translate_x != 0.f;
    EXPECT_TRUE(moved);
    EXPECT_TRUE(time_curves().curve(TimeCurves::weave_x).has_value());
}

TEST_F(StateFromParams, AFilledStateIsWrittenAndReadBack) {
    using namespace param;
    apply(params, {{source, 4},
                   {film_profile, 3},
                   {grain_profile, 2},
                   {halation_enabled, 1},
                   {bloom_profile, 2},
                   {damage_enabled, 1},
                   {dust_amount, 64},
                   {overscan_enabled, 1},
                   {perforation_mode, 2},
                   {vignette_enable, 1},
                   {lut_size, 1},
                   {total_impact, 75}});
    // Kept next to its text, so that the damage layers read back can be compared with what was
    // written.
    const State filled = fill();
    const std::string text = document(filled);
    // The reader is handed the input spaces as a shared object, separate from the document it
    // loads.
    const auto spaces = std::make_shared<const processor::video::StreamInputPlugin>(
        processor::video::StreamInputSettings{0, true, true});
    State read;
    std::istringstream in(text);
    const Error error = load_state(read, in, spaces);
    // The checks below would compare an incomplete State if loading failed, so the test ends here
    // and shows the reader's message.
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(read.film.profile.id, "film-3");
    EXPECT_EQ(read.grain_options.amount.value, 77.f);
    EXPECT_EQ(read.bloom_options.impact.value, 44.f);
    EXPECT_TRUE(read.halation_options.enabled);
    EXPECT_TRUE(read.film_damage.enabled);
    // Compares whole layers, which also covers the values this test did not set.
    EXPECT_EQ(read.film_damage.damage_types(), filled.film_damage.damage_types());
    EXPECT_TRUE(read.overscan.enabled);
    // Perforation item 2 was stored as 1, and LUT size item 1 as 0 in the next check; the document
    // keeps the State's numbers, not the pop-up's.
    EXPECT_EQ(read.overscan.perforation_mode, 1);
    EXPECT_EQ(read.export_options.options.resolution, 0);
    EXPECT_EQ(read.output.opacity.value, 75.f);
}

// A look put into the parameters the way a host would be given it comes back
// from them: each tool's named profile (the fixtures' default item) is left
// for "Custom", every slider and checkbox holds its member, a value outside
// its slider's range is bounded, "LUT Size" takes the export resolution, and
// the pop-ups of the lists stay.
TEST_F(StateFromParams, ALookSetIntoTheParametersComesBack) {
    using namespace param;
    // Starts with named profiles chosen, so that the return to "Custom" checked below is the work
    // of set_params_from_state().
    for (const int32_t profile :
         {grain_profile, halation_profile, bloom_profile, damage_profile, breath_profile, weave_profile})
        params.set_popup(size_t(profile), 3);
    params.set_popup(film_profile, 3);
    // Starts from a default State, so what is not assigned below keeps its default, including a
    // film profile that does not match the pop-up's item 3.
    State look;
    look.halation_options.enabled = true;
    look.halation_options.opacity.value = 100.f;
    look.halation_options.global_diffusion.value = 60.f;
    look.bloom_options.enabled = true;
    look.bloom_options.impact.value = 90.f;
    look.bloom_options.bloom.diffusion_amount.value = 85.f;
    look.grain_options.enabled = false;
    look.grain_options.amount.value = 80.f;
    look.print_options.exposure = 9.f;  // the slider ends at 3
    look.print_options.color_head.enabled = true;
    look.print_options.color_head.yellow.value = 18.f;
    look.print_options.toning.highlights.value = 25.f;
    look.vignette_options.enabled = true;
    look.vignette_options.position.coord[0] = 0.25f;
    look.export_options.enabled.camera_profile = false;
    look.export_options.options.resolution = 0;
    look.overscan.perforation_mode = 1;
    look.overscan.film_orientation = 1;
    look.output.opacity.value = 50.f;

    set_params_from_state(params.pointers(), look);
    // A profile left chosen would take precedence over the sliders just written, and the look's
    // own values would be lost on the next fill.
    for (const int32_t profile :
         {grain_profile, halation_profile, bloom_profile, damage_profile, breath_profile, weave_profile})
        EXPECT_EQ(params[size_t(profile)].u.pd.value, 1) << profile;
    // The look names no third film, yet the pop-up keeps its item, and the fill below gives
    // "film-3" from it.
    EXPECT_EQ(params[film_profile].u.pd.value, 3);
    const State s = fill();
    EXPECT_TRUE(s.halation_options.enabled);
    EXPECT_EQ(s.halation_options.opacity.value, 100.f);
    EXPECT_EQ(s.halation_options.global_diffusion.value, 60.f);
    EXPECT_TRUE(s.bloom_options.enabled);
    EXPECT_EQ(s.bloom_options.impact.value, 90.f);
    EXPECT_EQ(s.bloom_options.bloom.diffusion_amount.value, 85.f);
    EXPECT_FALSE(s.grain_options.enabled);
    EXPECT_EQ(s.grain_options.amount.value, 80.f);
    // The look asked for 9, and the slider's end at 3 bounds it.
    EXPECT_EQ(s.print_options.exposure, 3.f);
    EXPECT_TRUE(s.print_options.color_head.enabled);
    // The look did not enable toning itself; it comes back on because the colour head's checkbox
    // switches both.
    EXPECT_TRUE(s.print_options.toning.enabled);
    EXPECT_EQ(s.print_options.color_head.yellow.value, 18.f);
    EXPECT_EQ(s.print_options.toning.highlights.value, 25.f);
    EXPECT_TRUE(s.vignette_options.enabled);
    EXPECT_EQ(s.vignette_options.position.coord[0], 0.25f);
    EXPECT_FALSE(s.export_options.enabled.camera_profile);
    EXPECT_EQ(s.export_options.options.resolution, 0);
    // The stored 1 was set as pop-up item 2 and is read back as 1, so the two directions have to
    // shift by the same amount.
    EXPECT_EQ(s.overscan.perforation_mode, 1);
    EXPECT_EQ(s.overscan.film_orientation, 1);
    EXPECT_EQ(s.output.opacity.value, 50.f);
    EXPECT_EQ(s.film.profile.id, "film-3");

    // The default look gives the registered defaults back.
    ParamArray defaults = params;
    // Written over the look set above, so a parameter the function fails to reset would keep its
    // old value and show up below.
    set_params_from_state(defaults.pointers(), State());
    const ParamArray registered = fixtures::default_param_array();
    // Index 0 is skipped as the input layer. Pop-ups are not compared, because the list pop-ups
    // keep their items and the tool profiles now stand on "Custom" instead of their registered
    // item 3.
    for (size_t i = 1; i < registered.size(); ++i) {
        if (registered[i].param_type == PF_Param_FLOAT_SLIDER) {
            // The match is exact, so the default of a State member and the registered default of
            // its slider have to be changed together.
            EXPECT_EQ(defaults[i].u.fs_d.value, registered[i].u.fs_d.value) << i;
        } else if (registered[i].param_type == PF_Param_CHECKBOX) {
            EXPECT_EQ(defaults[i].u.bd.value, registered[i].u.bd.value) << i;
        }
    }
}

}  // namespace
}  // namespace vorlance::plugin
