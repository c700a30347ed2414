/*
 * Lays out the host's parameters as constant rows and moves State values into the host's records
 * through them. Compile-time checks guard the order of the rows, the length of the labels and the
 * place of the profiled rows. On first use a default State is read through the rows to give the
 * slider ranges and checkbox defaults, and later clamping goes by those ranges, also when
 * set_params_from_state shows another State. A second constant table holds the label texts for
 * get_param_string. A row's index is at once its place in the table, in the defaults and in the
 * host's array.
 */
#include "ParamTable.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "vorlance/plugin/ToolProfiles.h"
#include "vorlance/state/StateFields.h"

namespace vorlance::plugin {

namespace table {

namespace {

using namespace states;

// The damage layer with this id of a State (the first one), or a default one.
PatchState layer(const State& state, std::string_view id) {
    // The entry is returned as a copy, so the result does not depend on the list staying
    // unchanged. With two entries of the same id the first one wins.
    for (const PatchState& entry : state.film_damage.damage_types())
        if (entry.id == id) return entry;
    // A State without this layer still yields a usable value and range, those a fresh PatchState
    // starts with, so the layer's rows need no case for a missing entry.
    return PatchState{};
}

// The rows of the damage layers show the layer of their id.
inline constexpr char dust[] = "dust";
// These ids are named arrays because a template argument of type const char* may not point into a
// string literal. A new layer needs an array of its own before it can have rows.
inline constexpr char hairs[] = "hairs";
inline constexpr char scratches[] = "scratches";

// Id and Member are template arguments because a Control holds plain function pointers, which
// carry no data. Each pair of layer and member therefore gets a function of its own, with the
// choice fixed at compile time.
template <const char* Id, auto Member>
SliderRange layer_range(const State& state) {
    // The copy has to be a named local: the range below refers into it until the three numbers
    // have been copied into the result.
    const PatchState shown = layer(state, Id);
    const Range& range = shown.*Member;
    return {range.value, range.min, range.max};
}

// A layer missing from the State reads as whatever a fresh PatchState has for its enabled flag, by
// the fallback in layer().
template <const char* Id>
double layer_enabled(const State& state) {
    return layer(state, Id).enabled ? 1.0 : 0.0;
}

// The setter is null because a layer lives in a list and is found by its id, which no fixed path
// of member pointers can express. Code that writes rows through Control::set must therefore test
// it for null first.
template <const char* Id, auto Member>
constexpr Control layer_slider{&layer_range<Id, Member>, nullptr, nullptr};
// Only the value function is filled in, as a checkbox row is read through it and not through the
// slider function.
template <const char* Id>
constexpr Control layer_check{nullptr, &layer_enabled<Id>, nullptr};

// Reads as 0 for every State, so the row starts unchecked and set_params_from_state clears it each
// time. With no setter, nothing goes from the row into the State through its Control. The lambda
// captures nothing, which is what lets it convert to a function pointer.
constexpr Control never_checked{nullptr, [](const State&) { return 0.0; }, nullptr};

using S = State;

}  // namespace

// clang-format off
constexpr std::array<ParamSpec, param_count> params = {{
    {0, 0, Kind::layer, nullptr, 0, {}, List::none, false},
    group(1, 1, "Input"),
    popup(2, 2, "Source", List::source),
    popup(3, 3, "Camera", List::camera),
    // Written by the input controller, for a camera source only.
    slider(4, 4, "Exposure Comp.", shown_slider([](const State& s) {
        // Read by hand because the number to show is the compensation field, while range_of takes
        // the field called value.
        const auto& e = s.input.camera.exposure;
        return SliderRange{e.compensation, e.min, e.max};
    })),
    slider(5, 5, "Temperature Comp.", slider_of<&S::input, &Input::wb, &WhiteBalance::temperature>),
    slider(6, 6, "Tint Comp.", slider_of<&S::input, &Input::wb, &WhiteBalance::tint>),
    slider(7, 7, "Defringe", slider_of<&S::input, &Input::ca_reduction, &CAReduction::amount>),
    slider(8, 8, "Defringe Radius", slider_of<&S::input, &Input::ca_reduction, &CAReduction::details>),
    checkbox(9, 9, "Defringe Enabled", check_of<&S::input, &Input::ca_reduction, &CAReduction::enabled>),
    end(10, 10),

    group(11, 11, "Film"),
    popup(12, 12, "Profile", List::film),
    slider(13, 13, "Push/Pull(Ev)", fixed_slider_of<-2, 2, &S::film, &FilmProfile::iso_index>),
    checkbox(14, 14, "Enable", check_of<&S::film, &FilmProfile::enabled>),
    end(15, 15),

    group(16, 130, "Film Developer"),
    slider(17, 131, "Contrast Boost", slider_of<&S::input, &Input::developer, &Developer::contrast>),
    slider(18, 132, "Gamma Correction", slider_of<&S::input, &Input::developer, &Developer::midtone_point>),
    slider(19, 133, "Color Separation", slider_of<&S::input, &Input::developer, &Developer::color_contrast>),
    slider(20, 134, "Color Boost", slider_of<&S::input, &Input::developer, &Developer::color_boost>),
    checkbox(21, 135, "Enabled", check_of<&S::input, &Input::developer, &Developer::enabled>),
    end(22, 136),

    group(23, 123, "Film Compression"),
    slider(24, 124, "Impact", slider_of<&S::film_compression, &FilmCompression::impact>),
    slider(25, 125, "White Point", slider_of<&S::film_compression, &FilmCompression::white_point>),
    slider(26, 126, "Tonal Range", slider_of<&S::film_compression, &FilmCompression::range>),
    slider(27, 127, "Color Density", slider_of<&S::film_compression, &FilmCompression::color_density>),
    checkbox(28, 128, "Enabled", check_of<&S::film_compression, &FilmCompression::enabled>),
    end(29, 129),

    group(30, 16, "Expand"),
    slider(31, 17, "Black Point", slider_of<&S::expand, &Expand::blacks>),
    slider(32, 18, "White Point", slider_of<&S::expand, &Expand::whites>),
    popup(33, 19, "Profile", List::expand),
    checkbox(34, 20, "Enabled", check_of<&S::expand, &Expand::enabled>),
    end(35, 21),

    group(36, 22, "Print"),
    popup(37, 23, "Profile", List::print),
    // After the print medium, so that the slider wins over the medium's own value.
    slider(38, 24, "Target White",
           fixed_slider_of<-2, 2, &S::print_options, &Print::print_media, &FilmProfile::iso_index>),
    slider(39, 25, "Exposure (EV)", fixed_slider_of<-3, 3, &S::print_options, &Print::exposure>),
    slider(40, 26, "Tonal Contrast", slider_of<&S::print_options, &Print::tonal_contrast>),
    slider(41, 27, "Color Density", slider_of<&S::print_options, &Print::color_density>),
    slider(42, 28, "Saturation", slider_of<&S::print_options, &Print::saturation>),
    checkbox(43, 29, "Analogue Range Limiter", check_of<&S::print_options, &Print::print_film_emulation>),
    // Written with the Profile pop-up, which takes the medium by it.
    checkbox(44, 30, "Enable", shown_check_of<&S::print_options, &Print::enabled>),
    end(45, 31),

    group(46, 32, "Color Head"),
    slider(47, 33, "Yellow - Blue", slider_of<&S::print_options, &Print::color_head, &ColorHead::yellow>),
    slider(48, 34, "Magenta - Green", slider_of<&S::print_options, &Print::color_head, &ColorHead::magenta>),
    slider(49, 35, "Cyan - Red", slider_of<&S::print_options, &Print::color_head, &ColorHead::cyan>),
    checkbox(50, 36, "Gang", never_checked),
    slider(51, 120, "Shadows Tone", slider_of<&S::print_options, &Print::toning, &SplitToning::shadows>),
    slider(52, 121, "Midtones Tone", slider_of<&S::print_options, &Print::toning, &SplitToning::midtones>),
    slider(53, 122, "Highlights Tone", slider_of<&S::print_options, &Print::toning, &SplitToning::highlights>),
    slider(54, 37, "Preserve Exposure",
           slider_of<&S::print_options, &Print::color_head, &ColorHead::preserve_exposure>),
    slider(55, 38, "Impact",
           slider_of<&S::print_options, &Print::color_head, &ColorHead::blending, &ColorHead::Blending::opacity>),
    // Also switches the split toning.
    checkbox(56, 39, "Enable", shown_check_of<&S::print_options, &Print::color_head, &ColorHead::enabled>),
    end(57, 40),

    group(58, 41, "Film Grain"),
    popup(59, 137, "Profile", List::grain),
    profiled(slider(60, 42, "Size", slider_of<&S::grain_options, &Grain::scale>)),
    profiled(slider(61, 43, "Amount", slider_of<&S::grain_options, &Grain::amount>)),
    // The State keeps this range reversed (100 to 0); the slider runs upward.
    profiled(slider(62, 44, "Film Resolution", {
        [](const State& s) {
            // The bounds must be in rising order for bounded(): with min 100 and max 0 a value of
            // 50 would count as below min and become 100. After the swap the range is 0 to 100 and
            // 50 stays 50. The value itself is not mirrored, so the slider shows the number the
            // State holds and the setter stores it back unchanged.
            const auto& r = s.grain_options.resolution_factor;
            return SliderRange{r.value, std::min(r.min, r.max), std::max(r.min, r.max)};
        },
        nullptr, &set_member<&S::grain_options, &Grain::resolution_factor>})),
    profiled(slider(63, 45, "Shadows", slider_of<&S::grain_options, &Grain::shadows>)),
    profiled(slider(64, 46, "Midtones", slider_of<&S::grain_options, &Grain::midtones>)),
    profiled(slider(65, 47, "Highlights", slider_of<&S::grain_options, &Grain::highlights>)),
    profiled(slider(66, 48, "Chroma", slider_of<&S::grain_options, &Grain::color>)),
    profiled(popup(67, 49, "Film Type", List::film_type, two_way_of<&S::grain_options, &Grain::resolution_type>)),
    profiled(popup(68, 50, "Mode", List::grain_mode, two_way_of<&S::grain_options, &Grain::type>)),
    checkbox(69, 51, "Enable", check_of<&S::grain_options, &Grain::enabled>),
    end(70, 52),

    group(71, 53, "Halation"),
    popup(72, 138, "Profile", List::halation),
    profiled(slider(73, 54, "Source Limiter",
                    slider_of<&S::halation_options, &Halation::exposure, &Halation::Exposure::low>)),
    profiled(slider(74, 55, "Background Gain",
                    slider_of<&S::halation_options, &Halation::exposure, &Halation::Exposure::high>)),
    profiled(slider(75, 56, "Smoothness", slider_of<&S::halation_options, &Halation::smoothness>)),
    profiled(slider(76, 57, "Local Diffusion", slider_of<&S::halation_options, &Halation::local_diffusion>)),
    profiled(slider(77, 58, "Global Diffusion", slider_of<&S::halation_options, &Halation::global_diffusion>)),
    profiled(slider(78, 59, "Amplify", slider_of<&S::halation_options, &Halation::power>)),
    profiled(slider(79, 60, "Hue", slider_of<&S::halation_options, &Halation::hue>)),
    profiled(slider(80, 61, "Blue Comp.", slider_of<&S::halation_options, &Halation::blue_compensation>)),
    profiled(slider(81, 62, "Impact", slider_of<&S::halation_options, &Halation::opacity>)),
    checkbox(82, 63, "Mask Mode", check_of<&S::halation_options, &Halation::mask_view, &MaskView::mode>),
    checkbox(83, 64, "Enabled", check_of<&S::halation_options, &Halation::enabled>),
    end(84, 65),

    group(85, 66, "Bloom"),
    popup(86, 139, "Profile", List::bloom),
    profiled(slider(87, 67, "Highlights", {
        [](const State& s) {
            // The row shows and sets upper_value, so both the reader and the setter name that
            // field. The min and max beside it only bound the slider; the row does not write them.
            const auto& t = s.bloom_options.bloom.thresholds;
            return SliderRange{t.upper_value, t.min, t.max};
        },
        nullptr,
        &set_member<&S::bloom_options, &Bloom::bloom, &Bloom::Glow::thresholds, &Bloom::Thresholds::upper_value>})),
    profiled(slider(88, 68, "Source Limiter", slider_of<&S::bloom_options, &Bloom::falloff>)),
    profiled(slider(89, 69, "Details",
                    slider_of<&S::bloom_options, &Bloom::edges_mask, &Bloom::EdgesMask::details_radius>)),
    profiled(slider(90, 70, "Diffusion", slider_of<&S::bloom_options, &Bloom::bloom, &Bloom::Glow::diffusion_amount>)),
    profiled(slider(91, 71, "Amplify", slider_of<&S::bloom_options, &Bloom::bloom, &Bloom::Glow::brightness_amplify>)),
    profiled(slider(92, 72, "Save Lights", slider_of<&S::bloom_options, &Bloom::lights_mask_level>)),
    profiled(slider(93, 73, "Saturation", slider_of<&S::bloom_options, &Bloom::saturation>)),
    profiled(slider(94, 74, "Impact", slider_of<&S::bloom_options, &Bloom::impact>)),
    checkbox(95, 75, "Mask Mode", check_of<&S::bloom_options, &Bloom::mask_view, &MaskView::mode>),
    checkbox(96, 76, "Enabled", check_of<&S::bloom_options, &Bloom::enabled>),
    end(97, 77),

    // The layers' rows are written together, layer by layer, by the damage
    // layer setters (ToolProfiles.h).
    group(98, 142, "Film Damage"),
    popup(99, 143, "Profile", List::damage),
    profiled(slider(100, 144, "Dust Amount", layer_slider<dust, &PatchState::amount>, 0)),
    profiled(slider(101, 145, "Scale", layer_slider<dust, &PatchState::scale>)),
    profiled(slider(102, 146, "Size Balance", layer_slider<dust, &PatchState::size_balance>)),
    profiled(slider(103, 147, "White-Black", layer_slider<dust, &PatchState::negative_balance>)),
    profiled(checkbox(104, 148, "Dust Enabled", layer_check<dust>)),
    profiled(slider(105, 149, "Hairs Amount", layer_slider<hairs, &PatchState::amount>, 0)),
    profiled(slider(106, 150, "Scale", layer_slider<hairs, &PatchState::scale>)),
    profiled(slider(107, 151, "Size Balance", layer_slider<hairs, &PatchState::size_balance>)),
    profiled(slider(108, 152, "White-Black", layer_slider<hairs, &PatchState::negative_balance>)),
    profiled(checkbox(109, 153, "Hairs Enabled", layer_check<hairs>)),
    profiled(slider(110, 154, "Scratches Amount", layer_slider<scratches, &PatchState::amount>, 0)),
    profiled(slider(111, 155, "Scale", layer_slider<scratches, &PatchState::scale>)),
    profiled(slider(112, 156, "Size Balance", layer_slider<scratches, &PatchState::size_balance>)),
    profiled(slider(113, 157, "White-Black", layer_slider<scratches, &PatchState::negative_balance>)),
    profiled(checkbox(114, 158, "Scratches Enabled", layer_check<scratches>)),
    profiled(slider(115, 159, "Total Amount", slider_of<&S::film_damage, &FilmDamage::total_amount>)),
    profiled(slider(116, 160, "Global Period", {
        [](const State& s) { return SliderRange{float(s.film_damage.period), 1.f, float(s.film_damage.length)}; },
        nullptr, &set_member<&S::film_damage, &FilmDamage::period>}, 0)),
    profiled(slider(117, 161, "Global Opacity", slider_of<&S::film_damage, &FilmDamage::opacity>)),
    profiled(slider(118, 162, "Global Chromaticity", slider_of<&S::film_damage, &FilmDamage::chromaticity>)),
    checkbox(119, 163, "Enabled", check_of<&S::film_damage, &FilmDamage::enabled>),
    end(120, 164),

    group(121, 87, "Film Breath"),
    popup(122, 140, "Profile", List::breath),
    profiled(slider(123, 88, "Period", fixed_slider_of<1, 120, &S::film_breath, &FilmBreath::period>)),
    profiled(slider(124, 89, "Exposure", slider_of<&S::film_breath, &FilmBreath::exposure, &TimeCurve::impact>)),
    profiled(slider(125, 90, "Tonal Contrast", slider_of<&S::film_breath, &FilmBreath::contrast, &TimeCurve::impact>)),
    profiled(slider(126, 91, "Color", slider_of<&S::film_breath, &FilmBreath::color, &TimeCurve::impact>)),
    profiled(slider(127, 92, "Impact", slider_of<&S::film_breath, &FilmBreath::impact>)),
    checkbox(128, 93, "Enabled", check_of<&S::film_breath, &FilmBreath::enabled>),
    end(129, 94),

    group(130, 95, "Gate Weave"),
    popup(131, 141, "Profile", List::weave),
    profiled(slider(132, 96, "Period", fixed_slider_of<1, 120, &S::gate_weave, &GateWeave::period>)),
    profiled(slider(133, 97, "Translation X",
                    slider_of<&S::gate_weave, &GateWeave::translate_curve_x, &TimeCurve::impact>)),
    profiled(slider(134, 98, "Translation Y",
                    slider_of<&S::gate_weave, &GateWeave::translate_curve_y, &TimeCurve::impact>)),
    profiled(slider(135, 99, "Rotation", slider_of<&S::gate_weave, &GateWeave::rotate, &TimeCurve::impact>)),
    profiled(slider(136, 100, "Impact", slider_of<&S::gate_weave, &GateWeave::impact>)),
    profiled(checkbox(137, 101, "Auto Zoom", check_of<&S::gate_weave, &GateWeave::auto_zoom>)),
    checkbox(138, 102, "Enabled", check_of<&S::gate_weave, &GateWeave::enabled>),
    end(139, 103),

    group(140, 166, "Overscan"),
    popup(141, 167, "Gate Type", List::gate_type),
    popup(142, 168, "Gate Shape", List::gate_shape),
    popup(143, 169, "Perforation Mode", List::perforation_mode),
    popup(144, 177, "Film Orientation", List::film_orientation),
    slider(145, 170, "Exposure", fixed_slider_of<-2, 2, &S::overscan, &Overscan::exposure>),
    slider(146, 171, "Scale", slider_of<&S::overscan, &Overscan::scale>),
    slider(147, 178, "Lens Zoom", slider_of<&S::overscan, &Overscan::lens_zoom>),
    slider(148, 179, "Offset X", slider_of<&S::overscan, &Overscan::offset_x>),
    slider(149, 180, "Offset Y", slider_of<&S::overscan, &Overscan::offset_y>),
    slider(150, 172, "Gate Defocus", slider_of<&S::overscan, &Overscan::gate_defocus>),
    checkbox(151, 173, "Static Gate", check_of<&S::overscan, &Overscan::static_gate>),
    checkbox(152, 174, "Flip", check_of<&S::overscan, &Overscan::flip>),
    // Also resets the gate cache when switched off.
    checkbox(153, 175, "Enabled", shown_check_of<&S::overscan, &Overscan::enabled>),
    end(154, 176),

    group(155, 78, "Vignette"),
    slider(156, 79, "Exposure", slider_of<&S::vignette_options, &Vignette::exposure>),
    slider(157, 80, "Size", slider_of<&S::vignette_options, &Vignette::gradient, size_t{0}>),
    slider(158, 81, "Feather", slider_of<&S::vignette_options, &Vignette::gradient, size_t{1}>),
    slider(159, 82, "Aspect Ratio", slider_of<&S::vignette_options, &Vignette::ratio>),
    slider(160, 83, "Center-X",
           fixed_slider_of<-1, 1, &S::vignette_options, &Vignette::position, &Vignette::Position::coord, size_t{0}>),
    slider(161, 84, "Center-Y",
           fixed_slider_of<-1, 1, &S::vignette_options, &Vignette::position, &Vignette::Position::coord, size_t{1}>),
    checkbox(162, 85, "Enable", check_of<&S::vignette_options, &Vignette::enabled>),
    end(163, 86),

    group(164, 104, "Monitor"),
    checkbox(165, 105, "False Color IRE, 16 zones", check_of<&S::output, &Output::false_colors, &FalseColors::enabled>),
    checkbox(166, 165, "Clipping Indication", check_of<&S::output, &Output::clipping_colors, &ClippingColors::enabled>),
    end(167, 106),

    group(168, 107, "Output"),
    slider(169, 108, "Total Impact", slider_of<&S::output, &Output::opacity>),
    end(170, 109),

    group(171, 110, "LUT Generator"),
    // The camera profile is left out of the LUT.
    checkbox(172, 111, "Disable Input Transform",
             inverse_check_of<&S::export_options, &Export::enabled, &Export::Enabled::camera_profile>),
    popup(173, 112, "LUT Size", List::lut_size),
    button(174, 113, "Export LUT"),
    end(175, 114),

    group(176, 115, "Device"),
    popup(177, 116, "Device", List::device),
    end(178, 117),

    button(179, 119, "Check Profiles"),
}};
// clang-format on

constexpr bool rows_in_index_order() {
    // Other code uses an index as a position, as profiled_rows does with params[popup_index], so a
    // row out of place would act on another parameter. The check also finds a forgotten row: the
    // array has a fixed length, so the rows after the gap shift down and the last place is filled
    // with an empty row of index 0. When a row is inserted, all later indices have to move with
    // it. Disk ids are a separate numbering: row 16 has disk id 130.
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].index != int32_t(i)) return false;
    return true;
}
static_assert(rows_in_index_order());

constexpr bool labels_fit_the_name_field() {
    // A label exactly as long as the field is refused too, since the terminating zero needs a
    // place. Rows with a null label, such as the group ends, are passed over first because a
    // string_view must not be made from a null pointer.
    for (const ParamSpec& row : params)
        if (row.label && std::string_view(row.label).size() >= PF_MAX_PARAM_NAME) return false;
    return true;
}
static_assert(labels_fit_the_name_field());

// Every profiled row follows its tool's Profile pop-up without a gap, and
// every tool's pop-up is followed by the rows its profile gives.
constexpr bool profiled_rows_follow_their_pop_up() {
    // Starts at 1 because each row is judged by the one before it. profiled_rows walks from the
    // pop-up to the first row that is not profiled, so a plain row in between would cut off the
    // profiled rows behind it.
    for (size_t i = 1; i < params.size(); ++i) {
        // A profiled row may follow the pop-up itself or another profiled row. For Film Grain, row
        // 59 is the pop-up, 60 to 68 carry the run on and 69 ends it; marking row 70 as profiled
        // would fail here, as 69 is neither.
        const bool starts = is_tool_list(params[i - 1].list) || params[i - 1].profiled;
        if (params[i].profiled && !starts) return false;
        // Without this a tool's pop-up could have no rows of its own; profiled_rows would then
        // return an empty span and UpdateParamsUI would pass over the tool.
        if (is_tool_list(params[i - 1].list) && !params[i].profiled) return false;
    }
    return true;
}
static_assert(profiled_rows_follow_their_pop_up());

}  // namespace table

namespace {

// Writes no terminating zero, so the target has to be all zeros beforehand. At most 255 characters
// are copied and the last byte is left alone: a text of 300 characters is cut to its first 255 and
// still ends in a zero.
constexpr void copy_text(char (&to)[256], const char* from) {
    for (size_t i = 0; from[i] != '\0' && i + 1 < sizeof to; ++i) to[i] = from[i];
}

constexpr std::array<ParamStringRecord, param_string_count> make_string_table() {
    // The braces zero every record, which copy_text relies on for the end of each text. Records
    // that get no text below stay empty.
    std::array<ParamStringRecord, param_string_count> strings{};
    for (size_t i = 0; i < strings.size(); ++i) strings[i].index = int32_t(i);
    copy_text(strings[1].text, "Vorlance");
    copy_text(strings[2].text, "Vorlance");
    // Each record should be written once only. A shorter text copied over a longer one would keep
    // the tail of the old one, so param_label_string has to give every labelled row a record of
    // its own, apart from records 1 and 2 filled above.
    for (const table::ParamSpec& row : table::params)
        if (row.label) copy_text(strings[size_t(param_label_string(row.index))].text, row.label);
    return strings;
}

}  // namespace

// Built by the compiler, so the texts are ready before any code runs. A label position outside the
// array would stop the build, because such an access is not allowed in a constant expression.
constexpr std::array<ParamStringRecord, param_string_count> ParamStringTable = make_string_table();

// Gives an empty text and not null for an index out of range. The pointer leads into the static
// table, so the caller must not free it, and it stays valid while the plugin is loaded.
const char* get_param_string(int32_t index) {
    if (index < 0 || index >= param_string_count) return "";
    return ParamStringTable[size_t(index)].text;
}

const table::Defaults& table::defaults() {
    // A local static is filled by the first call, and threads that call at the same time wait for
    // it. Later calls cost no new State, and references into the table stay valid.
    static const Defaults table = [] {
        Defaults made;
        const State state;
        for (const ParamSpec& row : params) {
            const size_t i = size_t(row.index);
            if (row.kind == Kind::slider) {
                // The kind decides which function may be called, since the other one is null. A
                // new slider row therefore needs a slider function and a new checkbox row a value
                // function, even when its setter is left out.
                made.ranges[i] = row.control.slider(state);
                // Rows of other kinds keep an empty range in the same array; this flag lets
                // slider_range tell them from real sliders.
                made.is_slider[i] = true;
            } else if (row.kind == Kind::checkbox) {
                // An inverse row is already reversed by its value function: if the default State
                // has camera_profile set, "Disable Input Transform" reads 0 and starts unchecked.
                made.checked[i] = row.control.value(state) != 0;
            }
        }
        return made;
    }();
    return table;
}

// Returns null for an index out of range and for a row that is no slider, so callers have to test
// the result. The range is the one taken from the default State, not from the State in use.
const SliderRange* slider_range(int32_t index) {
    if (index < 0 || index >= param_count) return nullptr;
    // The variable may share its name with the namespace: a name before :: is looked up among
    // namespaces and types only, so table::defaults() still finds the function.
    const table::Defaults& table = table::defaults();
    return table.is_slider[size_t(index)] ? &table.ranges[size_t(index)] : nullptr;
}

// For Push/Pull, index 13 with the range -2 to 2, a value of 5 gives 2 and -7 gives -2, while NaN
// gives the default State's iso_index. An index that is no slider gives 0, which cannot be told
// from a slider's own 0.
float bounded_slider_value(int32_t index, double value) {
    const SliderRange* range = slider_range(index);
    return range ? table::bounded(*range, value) : 0.f;
}

namespace {

// A pop-up of a fixed list on the item of `value`; a value the list lacks
// leaves it as it is.
void set_option_item(PF_ParamDef& def, const states::OptionList& list, int value) {
    // The reverse of option_value: the position in the list counts from 0 and the host's items
    // from 1. With the values 17, 33 and 65, a value of 33 is found at position 1 and becomes item
    // 2. If a value occurs twice, the first item is chosen.
    const auto found = std::find(list.values.begin(), list.values.end(), value);
    if (found != list.values.end()) def.u.pd.value = int32_t(found - list.values.begin()) + 1;
}

}  // namespace

// Fills the value fields of the host's records from the State and leaves their other fields, such
// as ui_flags, alone. The array must have an entry for each row, but an entry may be null and is
// then skipped; a null array makes the call do nothing.
void set_params_from_state(PF_ParamDef* const* params, const State& state) {
    using table::Kind;
    using table::List;
    if (!params) return;
    const table::Defaults& defaults = table::defaults();
    for (const table::ParamSpec& row : table::params) {
        PF_ParamDef* def = params[row.index];
        if (!def) continue;
        // Both the row's kind and the record's own type have to agree, because u is a union:
        // writing the slider field of a record of another type would overwrite that type's data.
        if (row.kind == Kind::slider && def->param_type == PF_Param_FLOAT_SLIDER) {
            // The value comes from the given State but the bounds from the default one. Global
            // Period, for example, ends at the default State's film_damage.length, so a longer
            // period from a State with a greater length is cut to that end.
            def->u.fs_d.value = table::bounded(defaults.ranges[size_t(row.index)], row.control.slider(state).value);
        } else if (row.kind == Kind::checkbox && def->param_type == PF_Param_CHECKBOX) {
            def->u.bd.value = row.control.value(state) != 0 ? 1 : 0;
        } else if (row.kind == Kind::popup && def->param_type == PF_Param_POPUP) {
            switch (row.list) {
                case List::grain:
                case List::halation:
                case List::bloom:
                case List::damage:
                case List::breath:
                case List::weave:
                    // The State holds the tool's values and not the name of a profile. The rows
                    // after the pop-up are left unread while it names one, so only "Custom" makes
                    // the values written into them count. UpdateParamsUI also shows those rows
                    // only on item 1.
                    def->u.pd.value = 1;  // "Custom"
                    break;
                case List::lut_size:
                    // The State keeps the resolution itself and not its item number, so it has to
                    // be looked up in the list. A resolution the list lacks leaves the pop-up on
                    // its current item.
                    set_option_item(*def, states::lut_size_options(), state.export_options.options.resolution);
                    break;
                case List::perforation_mode:
                    set_option_item(*def, states::perforation_mode_options(), state.overscan.perforation_mode);
                    break;
                case List::film_orientation:
                    set_option_item(*def, states::film_orientation_options(), state.overscan.film_orientation);
                    break;
                // Pop-ups without a case, such as Source, Camera and Device, keep the item their
                // record already holds.
                default:
                    break;
            }
        }
    }
}

}  // namespace vorlance::plugin
