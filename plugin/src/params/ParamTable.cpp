#include "ParamTable.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace vorlance::plugin {

namespace table {

namespace {

constexpr SliderRange of(const states::Range& r) {
    return {r.value, r.min, r.max};
}
constexpr SliderRange of(const states::Span& r) {
    return {r.value, r.min, r.max};
}
constexpr SliderRange of(const states::Cut& r) {
    return {r.value, r.min, r.max};
}

// The damage layer with this id of a State (the first one), or a default one.
states::PatchState layer(const State& state, std::string_view id) {
    for (const states::PatchState& entry : state.film_damage.damage_types())
        if (entry.id == id) return entry;
    return states::PatchState{};
}

constexpr ParamSpec group(int32_t index, int32_t disk_id, const char* label) {
    return {index, disk_id, Kind::group_start, label, 0, nullptr, nullptr, List::none};
}
constexpr ParamSpec end(int32_t index, int32_t disk_id) {
    return {index, disk_id, Kind::group_end, nullptr, 0, nullptr, nullptr, List::none};
}
constexpr ParamSpec slider(int32_t index, int32_t disk_id, const char* label, SliderOf of, int16_t precision = 1) {
    return {index, disk_id, Kind::slider, label, precision, of, nullptr, List::none};
}
constexpr ParamSpec popup(int32_t index, int32_t disk_id, const char* label, List list) {
    return {index, disk_id, Kind::popup, label, 0, nullptr, nullptr, list};
}
constexpr ParamSpec checkbox(int32_t index, int32_t disk_id, const char* label, CheckOf on) {
    return {index, disk_id, Kind::checkbox, label, 0, nullptr, on, List::none};
}
constexpr ParamSpec button(int32_t index, int32_t disk_id, const char* label) {
    return {index, disk_id, Kind::button, label, 0, nullptr, nullptr, List::none};
}

constexpr bool off(const State&) {
    return false;
}

}  // namespace

// clang-format off
constexpr std::array<ParamSpec, param_count> params = {{
    {0, 0, Kind::layer, nullptr, 0, nullptr, nullptr, List::none},
    group(1, 1, "Input"),
    popup(2, 2, "Source", List::source),
    popup(3, 3, "Camera", List::camera),
    slider(4, 4, "Exposure Comp.", +[](const State& s) {
        const auto& e = s.input.camera.exposure;
        return SliderRange{e.compensation, e.min, e.max};
    }),
    slider(5, 5, "Temperature Comp.", +[](const State& s) { return of(s.input.wb.temperature); }),
    slider(6, 6, "Tint Comp.", +[](const State& s) { return of(s.input.wb.tint); }),
    slider(7, 7, "Defringe", +[](const State& s) { return of(s.input.ca_reduction.amount); }),
    slider(8, 8, "Defringe Radius", +[](const State& s) { return of(s.input.ca_reduction.details); }),
    checkbox(9, 9, "Defringe Enabled", +[](const State& s) { return s.input.ca_reduction.enabled; }),
    end(10, 10),

    group(11, 11, "Film"),
    popup(12, 12, "Profile", List::film),
    slider(13, 13, "Push/Pull(Ev)", +[](const State& s) { return SliderRange{s.film.iso_index, -2.f, 2.f}; }),
    checkbox(14, 14, "Enable", +[](const State& s) { return s.film.enabled; }),
    end(15, 15),

    group(16, 130, "Film Developer"),
    slider(17, 131, "Contrast Boost", +[](const State& s) { return of(s.input.developer.contrast); }),
    slider(18, 132, "Gamma Correction", +[](const State& s) { return of(s.input.developer.midtone_point); }),
    slider(19, 133, "Color Separation", +[](const State& s) { return of(s.input.developer.color_contrast); }),
    slider(20, 134, "Color Boost", +[](const State& s) { return of(s.input.developer.color_boost); }),
    checkbox(21, 135, "Enabled", +[](const State& s) { return s.input.developer.enabled; }),
    end(22, 136),

    group(23, 123, "Film Compression"),
    slider(24, 124, "Impact", +[](const State& s) { return of(s.film_compression.impact); }),
    slider(25, 125, "White Point", +[](const State& s) { return of(s.film_compression.white_point); }),
    slider(26, 126, "Tonal Range", +[](const State& s) { return of(s.film_compression.range); }),
    slider(27, 127, "Color Density", +[](const State& s) { return of(s.film_compression.color_density); }),
    checkbox(28, 128, "Enabled", +[](const State& s) { return s.film_compression.enabled; }),
    end(29, 129),

    group(30, 16, "Expand"),
    slider(31, 17, "Black Point", +[](const State& s) { return of(s.expand.blacks); }),
    slider(32, 18, "White Point", +[](const State& s) { return of(s.expand.whites); }),
    popup(33, 19, "Profile", List::expand),
    checkbox(34, 20, "Enabled", +[](const State& s) { return s.expand.enabled; }),
    end(35, 21),

    group(36, 22, "Print"),
    popup(37, 23, "Profile", List::print),
    slider(38, 24, "Target White", +[](const State& s) {
        return SliderRange{s.print_options.print_media.iso_index, -2.f, 2.f};
    }),
    slider(39, 25, "Exposure (EV)", +[](const State& s) { return SliderRange{s.print_options.exposure, -3.f, 3.f}; }),
    slider(40, 26, "Tonal Contrast", +[](const State& s) { return of(s.print_options.tonal_contrast); }),
    slider(41, 27, "Color Density", +[](const State& s) { return of(s.print_options.color_density); }),
    slider(42, 28, "Saturation", +[](const State& s) { return of(s.print_options.saturation); }),
    checkbox(43, 29, "Analogue Range Limiter", +[](const State& s) { return s.print_options.print_film_emulation; }),
    checkbox(44, 30, "Enable", +[](const State& s) { return s.print_options.enabled; }),
    end(45, 31),

    group(46, 32, "Color Head"),
    slider(47, 33, "Yellow - Blue", +[](const State& s) { return of(s.print_options.color_head.yellow); }),
    slider(48, 34, "Magenta - Green", +[](const State& s) { return of(s.print_options.color_head.magenta); }),
    slider(49, 35, "Cyan - Red", +[](const State& s) { return of(s.print_options.color_head.cyan); }),
    checkbox(50, 36, "Gang", off),
    slider(51, 120, "Shadows Tone", +[](const State& s) { return of(s.print_options.toning.shadows); }),
    slider(52, 121, "Midtones Tone", +[](const State& s) { return of(s.print_options.toning.midtones); }),
    slider(53, 122, "Highlights Tone", +[](const State& s) { return of(s.print_options.toning.highlights); }),
    slider(54, 37, "Preserve Exposure", +[](const State& s) {
        return of(s.print_options.color_head.preserve_exposure);
    }),
    slider(55, 38, "Impact", +[](const State& s) { return of(s.print_options.color_head.blending.opacity); }),
    checkbox(56, 39, "Enable", +[](const State& s) { return s.print_options.color_head.enabled; }),
    end(57, 40),

    group(58, 41, "Film Grain"),
    popup(59, 137, "Profile", List::grain),
    slider(60, 42, "Size", +[](const State& s) { return of(s.grain_options.scale); }),
    slider(61, 43, "Amount", +[](const State& s) { return of(s.grain_options.amount); }),
    // The State keeps this range reversed (100 to 0); the slider runs upward.
    slider(62, 44, "Film Resolution", +[](const State& s) {
        const auto& r = s.grain_options.resolution_factor;
        return SliderRange{r.value, std::min(r.min, r.max), std::max(r.min, r.max)};
    }),
    slider(63, 45, "Shadows", +[](const State& s) { return of(s.grain_options.shadows); }),
    slider(64, 46, "Midtones", +[](const State& s) { return of(s.grain_options.midtones); }),
    slider(65, 47, "Highlights", +[](const State& s) { return of(s.grain_options.highlights); }),
    slider(66, 48, "Chroma", +[](const State& s) { return of(s.grain_options.color); }),
    popup(67, 49, "Film Type", List::film_type),
    popup(68, 50, "Mode", List::grain_mode),
    checkbox(69, 51, "Enable", +[](const State& s) { return s.grain_options.enabled; }),
    end(70, 52),

    group(71, 53, "Halation"),
    popup(72, 138, "Profile", List::halation),
    slider(73, 54, "Source Limiter", +[](const State& s) { return of(s.halation_options.exposure.low); }),
    slider(74, 55, "Background Gain", +[](const State& s) { return of(s.halation_options.exposure.high); }),
    slider(75, 56, "Smoothness", +[](const State& s) { return of(s.halation_options.smoothness); }),
    slider(76, 57, "Local Diffusion", +[](const State& s) { return of(s.halation_options.local_diffusion); }),
    slider(77, 58, "Global Diffusion", +[](const State& s) { return of(s.halation_options.global_diffusion); }),
    slider(78, 59, "Amplify", +[](const State& s) { return of(s.halation_options.power); }),
    slider(79, 60, "Hue", +[](const State& s) { return of(s.halation_options.hue); }),
    slider(80, 61, "Blue Comp.", +[](const State& s) { return of(s.halation_options.blue_compensation); }),
    slider(81, 62, "Impact", +[](const State& s) { return of(s.halation_options.opacity); }),
    checkbox(82, 63, "Mask Mode", +[](const State& s) { return s.halation_options.mask_view.mode; }),
    checkbox(83, 64, "Enabled", +[](const State& s) { return s.halation_options.enabled; }),
    end(84, 65),

    group(85, 66, "Bloom"),
    popup(86, 139, "Profile", List::bloom),
    slider(87, 67, "Highlights", +[](const State& s) {
        const auto& t = s.bloom_options.bloom.thresholds;
        return SliderRange{t.upper_value, t.min, t.max};
    }),
    slider(88, 68, "Source Limiter", +[](const State& s) { return of(s.bloom_options.falloff); }),
    slider(89, 69, "Details", +[](const State& s) { return of(s.bloom_options.edges_mask.details_radius); }),
    slider(90, 70, "Diffusion", +[](const State& s) { return of(s.bloom_options.bloom.diffusion_amount); }),
    slider(91, 71, "Amplify", +[](const State& s) { return of(s.bloom_options.bloom.brightness_amplify); }),
    slider(92, 72, "Save Lights", +[](const State& s) { return of(s.bloom_options.lights_mask_level); }),
    slider(93, 73, "Saturation", +[](const State& s) { return of(s.bloom_options.saturation); }),
    slider(94, 74, "Impact", +[](const State& s) { return of(s.bloom_options.impact); }),
    checkbox(95, 75, "Mask Mode", +[](const State& s) { return s.bloom_options.mask_view.mode; }),
    checkbox(96, 76, "Enabled", +[](const State& s) { return s.bloom_options.enabled; }),
    end(97, 77),

    group(98, 142, "Film Damage"),
    popup(99, 143, "Profile", List::damage),
    slider(100, 144, "Dust Amount", +[](const State& s) { return of(layer(s, "dust").amount); }, 0),
    slider(101, 145, "Scale", +[](const State& s) { return of(layer(s, "dust").scale); }),
    slider(102, 146, "Size Balance", +[](const State& s) { return of(layer(s, "dust").size_balance); }),
    slider(103, 147, "White-Black", +[](const State& s) { return of(layer(s, "dust").negative_balance); }),
    checkbox(104, 148, "Dust Enabled", +[](const State& s) { return layer(s, "dust").enabled; }),
    slider(105, 149, "Hairs Amount", +[](const State& s) { return of(layer(s, "hairs").amount); }, 0),
    slider(106, 150, "Scale", +[](const State& s) { return of(layer(s, "hairs").scale); }),
    slider(107, 151, "Size Balance", +[](const State& s) { return of(layer(s, "hairs").size_balance); }),
    slider(108, 152, "White-Black", +[](const State& s) { return of(layer(s, "hairs").negative_balance); }),
    checkbox(109, 153, "Hairs Enabled", +[](const State& s) { return layer(s, "hairs").enabled; }),
    slider(110, 154, "Scratches Amount", +[](const State& s) { return of(layer(s, "scratches").amount); }, 0),
    slider(111, 155, "Scale", +[](const State& s) { return of(layer(s, "scratches").scale); }),
    slider(112, 156, "Size Balance", +[](const State& s) { return of(layer(s, "scratches").size_balance); }),
    slider(113, 157, "White-Black", +[](const State& s) { return of(layer(s, "scratches").negative_balance); }),
    checkbox(114, 158, "Scratches Enabled", +[](const State& s) { return layer(s, "scratches").enabled; }),
    slider(115, 159, "Total Amount", +[](const State& s) { return of(s.film_damage.total_amount); }),
    slider(116, 160, "Global Period", +[](const State& s) {
        return SliderRange{float(s.film_damage.period), 1.f, float(s.film_damage.length)};
    }, 0),
    slider(117, 161, "Global Opacity", +[](const State& s) { return of(s.film_damage.opacity); }),
    slider(118, 162, "Global Chromaticity", +[](const State& s) { return of(s.film_damage.chromaticity); }),
    checkbox(119, 163, "Enabled", +[](const State& s) { return s.film_damage.enabled; }),
    end(120, 164),

    group(121, 87, "Film Breath"),
    popup(122, 140, "Profile", List::breath),
    slider(123, 88, "Period", +[](const State& s) { return SliderRange{float(s.film_breath.period), 1.f, 120.f}; }),
    slider(124, 89, "Exposure", +[](const State& s) { return of(s.film_breath.exposure.impact); }),
    slider(125, 90, "Tonal Contrast", +[](const State& s) { return of(s.film_breath.contrast.impact); }),
    slider(126, 91, "Color", +[](const State& s) { return of(s.film_breath.color.impact); }),
    slider(127, 92, "Impact", +[](const State& s) { return of(s.film_breath.impact); }),
    checkbox(128, 93, "Enabled", +[](const State& s) { return s.film_breath.enabled; }),
    end(129, 94),

    group(130, 95, "Gate Weave"),
    popup(131, 141, "Profile", List::weave),
    slider(132, 96, "Period", +[](const State& s) { return SliderRange{float(s.gate_weave.period), 1.f, 120.f}; }),
    slider(133, 97, "Translation X", +[](const State& s) { return of(s.gate_weave.translate_curve_x.impact); }),
    slider(134, 98, "Translation Y", +[](const State& s) { return of(s.gate_weave.translate_curve_y.impact); }),
    slider(135, 99, "Rotation", +[](const State& s) { return of(s.gate_weave.rotate.impact); }),
    slider(136, 100, "Impact", +[](const State& s) { return of(s.gate_weave.impact); }),
    checkbox(137, 101, "Auto Zoom", +[](const State& s) { return s.gate_weave.auto_zoom; }),
    checkbox(138, 102, "Enabled", +[](const State& s) { return s.gate_weave.enabled; }),
    end(139, 103),

    group(140, 166, "Overscan"),
    popup(141, 167, "Gate Type", List::gate_type),
    popup(142, 168, "Gate Shape", List::gate_shape),
    popup(143, 169, "Perforation Mode", List::perforation_mode),
    popup(144, 177, "Film Orientation", List::film_orientation),
    slider(145, 170, "Exposure", +[](const State& s) { return SliderRange{s.overscan.exposure, -2.f, 2.f}; }),
    slider(146, 171, "Scale", +[](const State& s) { return of(s.overscan.scale); }),
    slider(147, 178, "Lens Zoom", +[](const State& s) { return of(s.overscan.lens_zoom); }),
    slider(148, 179, "Offset X", +[](const State& s) { return of(s.overscan.offset_x); }),
    slider(149, 180, "Offset Y", +[](const State& s) { return of(s.overscan.offset_y); }),
    slider(150, 172, "Gate Defocus", +[](const State& s) { return of(s.overscan.gate_defocus); }),
    checkbox(151, 173, "Static Gate", +[](const State& s) { return s.overscan.static_gate; }),
    checkbox(152, 174, "Flip", +[](const State& s) { return s.overscan.flip; }),
    checkbox(153, 175, "Enabled", +[](const State& s) { return s.overscan.enabled; }),
    end(154, 176),

    group(155, 78, "Vignette"),
    slider(156, 79, "Exposure", +[](const State& s) { return of(s.vignette_options.exposure); }),
    slider(157, 80, "Size", +[](const State& s) { return of(s.vignette_options.gradient[0]); }),
    slider(158, 81, "Feather", +[](const State& s) { return of(s.vignette_options.gradient[1]); }),
    slider(159, 82, "Aspect Ratio", +[](const State& s) { return of(s.vignette_options.ratio); }),
    slider(160, 83, "Center-X", +[](const State& s) {
        return SliderRange{s.vignette_options.position.coord[0], -1.f, 1.f};
    }),
    slider(161, 84, "Center-Y", +[](const State& s) {
        return SliderRange{s.vignette_options.position.coord[1], -1.f, 1.f};
    }),
    checkbox(162, 85, "Enable", +[](const State& s) { return s.vignette_options.enabled; }),
    end(163, 86),

    group(164, 104, "Monitor"),
    checkbox(165, 105, "False Color IRE, 16 zones", +[](const State& s) { return s.output.false_colors.enabled; }),
    checkbox(166, 165, "Clipping Indication", +[](const State& s) { return s.output.clipping_colors.enabled; }),
    end(167, 106),

    group(168, 107, "Output"),
    slider(169, 108, "Total Impact", +[](const State& s) { return of(s.output.opacity); }),
    end(170, 109),

    group(171, 110, "LUT Generator"),
    checkbox(172, 111, "Disable Input Transform", +[](const State& s) {
        return !s.export_options.enabled.camera_profile;
    }),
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
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].index != int32_t(i)) return false;
    return true;
}
static_assert(rows_in_index_order());

constexpr bool labels_fit_the_name_field() {
    for (const ParamSpec& row : params)
        if (row.label && std::string_view(row.label).size() >= PF_MAX_PARAM_NAME) return false;
    return true;
}
static_assert(labels_fit_the_name_field());

}  // namespace table

namespace {

constexpr void copy_text(char (&to)[256], const char* from) {
    for (size_t i = 0; from[i] != '\0' && i + 1 < sizeof to; ++i) to[i] = from[i];
}

constexpr std::array<ParamStringRecord, param_string_count> make_string_table() {
    std::array<ParamStringRecord, param_string_count> strings{};
    for (size_t i = 0; i < strings.size(); ++i) strings[i].index = int32_t(i);
    copy_text(strings[1].text, "Vorlance");
    copy_text(strings[2].text, "Vorlance");
    for (const table::ParamSpec& row : table::params)
        if (row.label) copy_text(strings[size_t(param_label_string(row.index))].text, row.label);
    return strings;
}

}  // namespace

constexpr std::array<ParamStringRecord, param_string_count> ParamStringTable = make_string_table();

const char* get_param_string(int32_t index) {
    if (index < 0 || index >= param_string_count) return "";
    return ParamStringTable[size_t(index)].text;
}

const table::Defaults& table::defaults() {
    static const Defaults table = [] {
        Defaults made;
        const State state;
        for (const ParamSpec& row : params) {
            const size_t i = size_t(row.index);
            if (row.kind == Kind::slider) {
                made.ranges[i] = row.slider(state);
                made.is_slider[i] = true;
            } else if (row.kind == Kind::checkbox) {
                made.checked[i] = row.check(state);
            }
        }
        return made;
    }();
    return table;
}

const SliderRange* slider_range(int32_t index) {
    if (index < 0 || index >= param_count) return nullptr;
    const table::Defaults& table = table::defaults();
    return table.is_slider[size_t(index)] ? &table.ranges[size_t(index)] : nullptr;
}

float bounded_slider_value(int32_t index, double value) {
    const SliderRange* range = slider_range(index);
    return range ? table::bounded(*range, value) : 0.f;
}

void set_params_from_state(PF_ParamDef* const* params, const State& state) {
    using table::Kind;
    using table::List;
    if (!params) return;
    const table::Defaults& defaults = table::defaults();
    for (const table::ParamSpec& row : table::params) {
        PF_ParamDef* def = params[row.index];
        if (!def) continue;
        if (row.kind == Kind::slider && def->param_type == PF_Param_FLOAT_SLIDER) {
            def->u.fs_d.value = table::bounded(defaults.ranges[size_t(row.index)], row.slider(state).value);
        } else if (row.kind == Kind::checkbox && def->param_type == PF_Param_CHECKBOX) {
            def->u.bd.value = row.check(state) ? 1 : 0;
        } else if (row.kind == Kind::popup && def->param_type == PF_Param_POPUP) {
            switch (row.list) {
                case List::grain:
                case List::halation:
                case List::bloom:
                case List::damage:
                case List::breath:
                case List::weave:
                    def->u.pd.value = 1;  // "Custom"
                    break;
                case List::lut_size: {
                    const auto& sizes = states::lut_size_options().values;
                    const auto found = std::find(sizes.begin(), sizes.end(), state.export_options.options.resolution);
                    if (found != sizes.end()) def->u.pd.value = int32_t(found - sizes.begin()) + 1;
                    break;
                }
                default:
                    break;
            }
        }
    }
}

}  // namespace vorlance::plugin
