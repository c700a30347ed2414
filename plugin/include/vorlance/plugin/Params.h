#pragma once
// The effect's parameter set: 180 parameters, the host's input layer at index
// 0 and then 19 groups of sliders, pop-ups, checkboxes and buttons and the
// "Check Profiles" button, registered with the host in this order. Every other
// part of the plug-in addresses a parameter by this host index; the host
// stores each value under the parameter's disk id, which does not follow the
// index.
//
// Slider defaults and ranges are not numbers of the parameter set: they come
// from a default State, from the member each slider controls (a few ranges are
// fixed here). The same numbers bound every value read back, so no value a
// project file or a host sends (NaN, an infinity, 1e30) gets past its slider's
// range into a State.

#include <array>
#include <cstdint>
#include <optional>

#include "video_host/host_interface.h"
#include "vorlance/state/State.h"

namespace vorlance::plugin {

inline constexpr int32_t param_count = 180;

// Host indices.
namespace param {
enum Index : int32_t {
    input_layer = 0,
    input_group = 1,
    source = 2,
    camera = 3,
    exposure_comp = 4,
    temperature_comp = 5,
    tint_comp = 6,
    defringe = 7,
    defringe_radius = 8,
    defringe_enabled = 9,
    input_end = 10,
    film_group = 11,
    film_profile = 12,
    push_pull = 13,
    film_enable = 14,
    film_end = 15,
    developer_group = 16,
    developer_contrast = 17,
    developer_gamma = 18,
    developer_color_separation = 19,
    developer_color_boost = 20,
    developer_enabled = 21,
    developer_end = 22,
    compression_group = 23,
    compression_impact = 24,
    compression_white_point = 25,
    compression_tonal_range = 26,
    compression_color_density = 27,
    compression_enabled = 28,
    compression_end = 29,
    expand_group = 30,
    expand_black_point = 31,
    expand_white_point = 32,
    expand_profile = 33,
    expand_enabled = 34,
    expand_end = 35,
    print_group = 36,
    print_profile = 37,
    print_target_white = 38,
    print_exposure = 39,
    print_tonal_contrast = 40,
    print_color_density = 41,
    print_saturation = 42,
    print_range_limiter = 43,
    print_enable = 44,
    print_end = 45,
    color_head_group = 46,
    color_head_yellow = 47,
    color_head_magenta = 48,
    color_head_cyan = 49,
    color_head_gang = 50,
    shadows_tone = 51,
    midtones_tone = 52,
    highlights_tone = 53,
    color_head_preserve_exposure = 54,
    color_head_impact = 55,
    color_head_enable = 56,
    color_head_end = 57,
    grain_group = 58,
    grain_profile = 59,
    grain_size = 60,
    grain_amount = 61,
    grain_film_resolution = 62,
    grain_shadows = 63,
    grain_midtones = 64,
    grain_highlights = 65,
    grain_chroma = 66,
    grain_film_type = 67,
    grain_mode = 68,
    grain_enable = 69,
    grain_end = 70,
    halation_group = 71,
    halation_profile = 72,
    halation_source_limiter = 73,
    halation_background_gain = 74,
    halation_smoothness = 75,
    halation_local_diffusion = 76,
    halation_global_diffusion = 77,
    halation_amplify = 78,
    halation_hue = 79,
    halation_blue_comp = 80,
    halation_impact = 81,
    halation_mask_mode = 82,
    halation_enabled = 83,
    halation_end = 84,
    bloom_group = 85,
    bloom_profile = 86,
    bloom_highlights = 87,
    bloom_source_limiter = 88,
    bloom_details = 89,
    bloom_diffusion = 90,
    bloom_amplify = 91,
    bloom_save_lights = 92,
    bloom_saturation = 93,
    bloom_impact = 94,
    bloom_mask_mode = 95,
    bloom_enabled = 96,
    bloom_end = 97,
    damage_group = 98,
    damage_profile = 99,
    dust_amount = 100,
    dust_scale = 101,
    dust_size_balance = 102,
    dust_white_black = 103,
    dust_enabled = 104,
    hairs_amount = 105,
    hairs_scale = 106,
    hairs_size_balance = 107,
    hairs_white_black = 108,
    hairs_enabled = 109,
    scratches_amount = 110,
    scratches_scale = 111,
    scratches_size_balance = 112,
    scratches_white_black = 113,
    scratches_enabled = 114,
    damage_total_amount = 115,
    damage_global_period = 116,
    damage_global_opacity = 117,
    damage_global_chromaticity = 118,
    damage_enabled = 119,
    damage_end = 120,
    breath_group = 121,
    breath_profile = 122,
    breath_period = 123,
    breath_exposure = 124,
    breath_tonal_contrast = 125,
    breath_color = 126,
    breath_impact = 127,
    breath_enabled = 128,
    breath_end = 129,
    weave_group = 130,
    weave_profile = 131,
    weave_period = 132,
    weave_translation_x = 133,
    weave_translation_y = 134,
    weave_rotation = 135,
    weave_impact = 136,
    weave_auto_zoom = 137,
    weave_enabled = 138,
    weave_end = 139,
    overscan_group = 140,
    gate_type = 141,
    gate_shape = 142,
    perforation_mode = 143,
    film_orientation = 144,
    overscan_exposure = 145,
    overscan_scale = 146,
    overscan_lens_zoom = 147,
    overscan_offset_x = 148,
    overscan_offset_y = 149,
    overscan_gate_defocus = 150,
    overscan_static_gate = 151,
    overscan_flip = 152,
    overscan_enabled = 153,
    overscan_end = 154,
    vignette_group = 155,
    vignette_exposure = 156,
    vignette_size = 157,
    vignette_feather = 158,
    vignette_aspect_ratio = 159,
    vignette_center_x = 160,
    vignette_center_y = 161,
    vignette_enable = 162,
    vignette_end = 163,
    monitor_group = 164,
    false_colors = 165,
    clipping_indication = 166,
    monitor_end = 167,
    output_group = 168,
    total_impact = 169,
    output_end = 170,
    lut_group = 171,
    disable_input_transform = 172,
    lut_size = 173,
    export_lut = 174,
    lut_end = 175,
    device_group = 176,
    device = 177,
    device_end = 178,
    check_profiles = 179,
};
}  // namespace param

// The labels: record i of the table has index i and holds a zero-terminated
// text. Records 1 and 2 are the product's name and description; the label of
// the parameter at host index k is record k + 2 (empty for group ends).
struct ParamStringRecord {
    int32_t index;
    char text[256];
};
inline constexpr int32_t param_string_count = param_count + 2;
extern const std::array<ParamStringRecord, param_string_count> ParamStringTable;

// The text of record `index`; empty outside the table.
const char* get_param_string(int32_t index);
inline constexpr int32_t param_label_string(int32_t host_index) {
    return host_index + 2;
}

// A slider's default and range as it is registered.
struct SliderRange {
    float value;
    float min;
    float max;
};

// The registered default and range of the slider at a host index, from a
// default State; nothing for an index that is not a slider.
const SliderRange* slider_range(int32_t index);

// A slider value as the State may take it: NaN gives the slider's default,
// anything else is clamped to its range.
float bounded_slider_value(int32_t index, double value);

// Registers the parameter set with the host's add-parameter callback, using
// the host's string copy for the names: 0 and the number of parameters in the
// out record, or the first error an add returned (the parameters added before
// it stay registered).
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data);

// Where the State mapping reads the host's values from, by host index: the
// first host's parameter array, or the second host's GPU filter, which asks
// the host for each value only when the mapping reads it (a tool's sliders
// are not read while its Profile pop-up names a profile). Each answer is the
// host's raw value, or nothing when the host has no value of that kind there.
class ParamValues {
public:
    virtual ~ParamValues() = default;
    virtual std::optional<double> slider(int32_t index) const = 0;
    // The pop-up's item counted from 1.
    virtual std::optional<int32_t> item(int32_t index) const = 0;
    virtual std::optional<bool> checkbox(int32_t index) const = 0;
};

// fill_state_from_params over any source of values.
void fill_state_from_values(State& state, const ParamValues& values);

// Writes the values of a parameter array of the host (param_count entries,
// index 0 the layer) into a default-constructed State: every slider bounded
// to its range, pop-ups resolved through the controllers, the chosen tool
// profiles applied, and the random time curves advanced once when film breath
// or gate weave is on. An entry that is missing or of another kind than
// registered counts as a slider's or checkbox's default, and as a pop-up value
// that names no item (which changes nothing).
void fill_state_from_params(State& state, PF_ParamDef* const* params);

// The values of a parameter array (param_count entries, index 0 the layer)
// that give `state` as far as the controls reach it: every slider and
// checkbox set from the member it controls (sliders bounded to their ranges),
// each tool's "Profile" pop-up on "Custom" so that its sliders count, and the
// pop-ups of fixed lists, "LUT Size", "Perforation Mode" and "Film
// Orientation", on the State's values. The other pop-ups (lists of the
// installation and the user's profiles) and entries missing or of another kind
// are left as they are.
void set_params_from_state(PF_ParamDef* const* params, const State& state);

// What a user's change of the parameter at `index` does to other parameters
// (every value written is flagged for the host to take):
// - a colour head slider while "Gang" is on: the other two get its value at
//   the State's (32-bit float) precision; "Gang" switched on: all three 0;
// - a tool's "Profile" pop-up on a named profile: the profile's values into
//   the tool's controls (sliders within their ranges, the grain "Film Type"
//   and "Mode" as their items); its enabled and mask checkboxes are left.
//   Back on "Custom" the tool's default profile is written the same way, but
//   only while every control compared stands exactly at its registered
//   default; a tool the user has set by hand is left alone.
// Any other index, and an entry missing or of another kind, changes nothing.
void apply_param_change_rules(PF_ParamDef* params[], int32_t index);

// Shows and hides, enables and disables controls for the current values: the
// camera controls only for the camera source, each tool's sliders only while
// its Profile pop-up is on "Custom". Returns 0 or the first error of an
// update; throws PF_Err_BAD_CALLBACK_PARAM when the host's parameter utility
// suite cannot be had.
PF_Err UpdateParamsUI(PF_InData* in_data, PF_ParamDef* params[]);

}  // namespace vorlance::plugin
