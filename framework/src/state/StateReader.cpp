#include "vorlance/state/StateReader.h"
#include "vorlance/state/StateSections.h"

#include <cereal/archives/json.hpp>
#include <cereal/cereal.hpp>

#include <cfloat>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "vorlance/foundation/Hash.h"

// Every record is read by a cereal load function found by argument-dependent
// lookup. Records whose JSON form has a class version take it as the third
// argument; cereal reads it from "cereal_class_version" of the first object of
// the type in the document and keeps it for the later ones. The keys behind a
// version gate are read only when the gate holds; their fields keep what they
// held before, which for a default State are its defaults.

namespace vorlance::states {

using Archive = cereal::JSONInputArchive;

namespace {

// Scalars. A float member may hold any JSON number; it is read in double
// precision and narrowed explicitly, so a value beyond the float range becomes
// an infinity instead of an undefined conversion.
float narrow(double value) {
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

void read(Archive& ar, const char* name, float& field) {
    double value = 0.0;
    ar(cereal::make_nvp(name, value));
    field = narrow(value);
}

template <class T>
void read(Archive& ar, const char* name, T& field) {
    ar(cereal::make_nvp(name, field));
}

// A member that may be missing or of another type: "period_jitter" of a film
// damage object. Only the reader's own failures are taken as "not readable";
// anything else (memory exhausted) still ends the load.
bool try_read(Archive& ar, const char* name, bool& field) {
    try {
        ar(cereal::make_nvp(name, field));
        return true;
    } catch (const cereal::RapidJSONException&) {
    } catch (const cereal::Exception&) {
    }
    return false;
}

// Enters the named member (an object or an array), runs `body` inside it and
// leaves it again.
template <class Body>
void node(Archive& ar, const char* name, Body&& body) {
    ar.setNextName(name);
    ar.startNode();
    body();
    ar.finishNode();
}

// A Range, Cut or Span object: only value, min and max are read, so the output
// range keeps the record's built-in values.
template <class Slider>
void read_slider(Archive& ar, Slider& slider) {
    read(ar, "value", slider.value);
    read(ar, "min", slider.min);
    read(ar, "max", slider.max);
}

// A range whose bounds are fixed by its record (the grain scale and
// resolution factor): only the value is taken from the file, the slider bounds
// and the output range keep what `range` held before.
void read_value(Archive& ar, const char* name, Range& range) {
    const Range fixed = range;
    read(ar, name, range);
    range = Range{range.value, fixed.min, fixed.max, fixed.out_min, fixed.out_max};
}

}  // namespace

// Unversioned records.
void load(Archive& ar, Range& range) {
    read_slider(ar, range);
}
void load(Archive& ar, Span& span) {
    read_slider(ar, span);
}

void load(Archive& ar, CLutFile& reference) {
    read(ar, "id", reference.id);
    read(ar, "is_exist", reference.is_exist);
    read(ar, "normalize", reference.normalize);
    read(ar, "id_hash", reference.id_hash);
    // A state file is written by another program and handed over through a
    // temporary file; the paths it names and whether it claims the profile was
    // found are not taken from it. Only the resolution against the user's own
    // storages fills them, and the hash always follows the id.
    reference.is_exist = false;
    reference.local_path.clear();
    reference.cache_dir_path.clear();
    reference.storage_dir_path.clear();
    reference.id_hash = fnv1a64(reference.id);
}

void load(Archive& ar, MaskView& view) {
    read(ar, "mode", view.mode);
    read(ar, "level", view.level);
}

void load(Archive& ar, Expand::Clipping& clipping) {
    read(ar, "low", clipping.low);
    read(ar, "high", clipping.high);
}

void load(Archive& ar, Grain::CanvasSize& size) {
    read(ar, "width", size.width);
    read(ar, "height", size.height);
}

void load(Archive& ar, Halation::Exposure& exposure) {
    read(ar, "threshold", exposure.threshold);
    read(ar, "low", exposure.low);
    read(ar, "high", exposure.high);
}

void load(Archive& ar, Bloom::EdgesMask& mask) {
    read(ar, "edge_radius", mask.edge_radius);
    read(ar, "edge_width", mask.edge_width);
    read(ar, "edge_strength", mask.edge_strength);
    read(ar, "details_radius", mask.details_radius);
}

void load(Archive& ar, Bloom::Thresholds& thresholds) {
    read(ar, "upper_value", thresholds.upper_value);
    read(ar, "min", thresholds.min);
    read(ar, "max", thresholds.max);
}

void load(Archive& ar, Bloom::InverseMask& mask) {
    read(ar, "edge_radius", mask.edge_radius);
}

void load(Archive& ar, Bloom::Glow& glow) {
    read(ar, "thresholds", glow.thresholds);
    read(ar, "diffusion_amount", glow.diffusion_amount);
    read(ar, "brightness_amplify", glow.brightness_amplify);
    read(ar, "inverse_mask", glow.inverse_mask);
}

void load(Archive& ar, Vignette::Position& position) {
    node(ar, "coord", [&] {
        read(ar, nullptr, position.coord[0]);
        read(ar, nullptr, position.coord[1]);
    });
    read(ar, "in_progress", position.in_progress);
}

// Versioned records.
void load(Archive& ar, Cut& cut, std::uint32_t) {
    read_slider(ar, cut);
}

void load(Archive& ar, Camera::Exposure& exposure, std::uint32_t) {
    read(ar, "enabled", exposure.enabled);
    read(ar, "compensation", exposure.compensation);
    read(ar, "min", exposure.min);
    read(ar, "max", exposure.max);
    read(ar, "delim", exposure.delim);
}

void load(Archive& ar, Camera& camera, std::uint32_t) {
    read(ar, "enabled", camera.enabled);
    read(ar, "profile", camera.profile);
    read(ar, "exposure", camera.exposure);
}

void load(Archive& ar, CAReduction& reduction, std::uint32_t) {
    read(ar, "enabled", reduction.enabled);
    read(ar, "basic_size", reduction.basic_size);
    read(ar, "amount", reduction.amount);
    read(ar, "details", reduction.details);
}

void load(Archive& ar, WhiteBalance& balance, std::uint32_t) {
    read(ar, "temperature", balance.temperature);
    read(ar, "tint", balance.tint);
}

void load(Archive& ar, Developer& developer, std::uint32_t version) {
    // The one upper-bound gate: version 2 stopped writing `include`.
    if (version < 2) read(ar, "include", developer.include);
    read(ar, "enabled", developer.enabled);
    read(ar, "contrast", developer.contrast);
    read(ar, "midtone_point", developer.midtone_point);
    read(ar, "color_contrast", developer.color_contrast);
    read(ar, "color_boost", developer.color_boost);
}

void load(Archive& ar, Input& input, std::uint32_t version) {
    read(ar, "enabled", input.enabled);
    read(ar, "space.type", input.space.type);
    read(ar, "space.id", input.space.id);
    read(ar, "space.name", input.space.name);
    bool expandable = false;
    bool function_identity = false;
    bool lut_identity = false;
    read(ar, "space.expandable", expandable);
    read(ar, "space.transform_func.is_identity", function_identity);
    read(ar, "space.transform_lut.is_identity", lut_identity);
    read(ar, "camera", input.camera);
    read(ar, "ca_reduction", input.ca_reduction);
    input.space.expandable = expandable;
    input.space.transform_func.is_identity = function_identity;
    input.space.transform_lut.is_identity = lut_identity;
    if (version >= 2) read(ar, "wb", input.wb);
    if (version >= 3) read(ar, "precision_half", input.precision_half);
    if (version >= 4) read(ar, "space_active", input.space_active);
    if (version >= 8) read(ar, "developer", input.developer);
}

void load(Archive& ar, FilmProfile& film, std::uint32_t version) {
    read(ar, "enabled", film.enabled);
    read(ar, "iso_index", film.iso_index);
    read(ar, "compression_impact", film.compression_impact);
    read(ar, "compression_enabled", film.compression_enabled);
    read(ar, "profile", film.profile);
    if (version >= 2) read(ar, "compensate_paper", film.compensate_paper);
}

void load(Archive& ar, Expand& expand, std::uint32_t) {
    read(ar, "enabled", expand.enabled);
    read(ar, "auto_enabled", expand.auto_enabled);
    read(ar, "blacks", expand.blacks);
    read(ar, "whites", expand.whites);
    read(ar, "value.mode", expand.value.mode);
    read(ar, "value.impact", expand.value.impact);
    read(ar, "clipping", expand.clipping);
}

void load(Archive& ar, ColorHead::Blending& blending, std::uint32_t) {
    read(ar, "mode", blending.mode);
    read(ar, "opacity", blending.opacity);
}

void load(Archive& ar, ColorHead& head, std::uint32_t) {
    read(ar, "enabled", head.enabled);
    read(ar, "yellow", head.yellow);
    read(ar, "magenta", head.magenta);
    read(ar, "cyan", head.cyan);
    read(ar, "preserve_exposure", head.preserve_exposure);
    read(ar, "blending", head.blending);
    read(ar, "preserve_density", head.preserve_density);
    read(ar, "colors_gang", head.colors_gang);
}

void load(Archive& ar, SplitToning& toning, std::uint32_t) {
    read(ar, "enabled", toning.enabled);
    read(ar, "shadows", toning.shadows);
    read(ar, "midtones", toning.midtones);
    read(ar, "highlights", toning.highlights);
}

void load(Archive& ar, Print& print, std::uint32_t version) {
    read(ar, "enabled", print.enabled);
    read(ar, "print_density", print.print_density);
    read(ar, "exposure", print.exposure);
    read(ar, "tonal_contrast", print.tonal_contrast);
    read(ar, "color_density", print.color_density);
    read(ar, "saturation", print.saturation);
    read(ar, "print_film_emulation", print.print_film_emulation);
    read(ar, "print_model", print.print_model);
    read(ar, "color_head", print.color_head);
    if (version >= 2) read(ar, "cineon_print_space", print.cineon_print_space);
    if (version >= 3) read(ar, "print_media", print.print_media);
    if (version >= 4) read(ar, "toning", print.toning);
}

void load(Archive& ar, Grain& grain, std::uint32_t version) {
    // Fields an older version does not carry end with their defaults, whatever
    // the target held; of the two fixed ranges only the value comes from file.
    grain = Grain{};
    read_value(ar, "scale", grain.scale);
    read(ar, "enabled", grain.enabled);
    read(ar, "canvas_size", grain.canvas_size);
    read(ar, "amount", grain.amount);
    read(ar, "shadows", grain.shadows);
    read(ar, "midtones", grain.midtones);
    read(ar, "highlights", grain.highlights);
    read(ar, "color", grain.color);
    read(ar, "cluster_size", grain.cluster_size);
    read(ar, "rotation", grain.rotation);
    read(ar, "is_colored", grain.is_colored);
    read(ar, "is_clustered", grain.is_clustered);
    if (version >= 2) {
        read_value(ar, "resolution_factor", grain.resolution_factor);
        read(ar, "resolution_type", grain.resolution_type);
    }
    if (version >= 3) read(ar, "type", grain.type);
}

void load(Archive& ar, Bloom& bloom, std::uint32_t) {
    read(ar, "enabled", bloom.enabled);
    read(ar, "mask_view", bloom.mask_view);
    read(ar, "basic_size", bloom.basic_size);
    read(ar, "lights_mask_level", bloom.lights_mask_level);
    read(ar, "edges_mask", bloom.edges_mask);
    read(ar, "bloom", bloom.bloom);
    read(ar, "falloff", bloom.falloff);
    read(ar, "saturation", bloom.saturation);
    read(ar, "impact", bloom.impact);
}

void load(Archive& ar, Halation& halation, std::uint32_t version) {
    read(ar, "enabled", halation.enabled);
    read(ar, "basic_size", halation.basic_size);
    read(ar, "mask_view", halation.mask_view);
    read(ar, "exposure", halation.exposure);
    read(ar, "local_diffusion", halation.local_diffusion);
    read(ar, "hue", halation.hue);
    read(ar, "power", halation.power);
    read(ar, "blue_compensation", halation.blue_compensation);
    read(ar, "global_diffusion", halation.global_diffusion);
    read(ar, "opacity", halation.opacity);
    if (version >= 2) read(ar, "smoothness", halation.smoothness);
}

void load(Archive& ar, Vignette& vignette, std::uint32_t) {
    read(ar, "enabled", vignette.enabled);
    read(ar, "mask_view", vignette.mask_view);
    // Two unnamed Range objects, taken by position.
    node(ar, "gradient", [&] {
        ar(vignette.gradient[0]);
        ar(vignette.gradient[1]);
    });
    read(ar, "exposure", vignette.exposure);
    read(ar, "position", vignette.position);
    read(ar, "ratio", vignette.ratio);
    read(ar, "opacity", vignette.opacity);
}

void load(Archive& ar, TimeCurve& curve, std::uint32_t) {
    read(ar, "impact", curve.impact);
}

void load(Archive& ar, FilmBreath& breath, std::uint32_t) {
    read(ar, "enabled", breath.enabled);
    read(ar, "period", breath.period);
    read(ar, "length", breath.length);
    read(ar, "exposure", breath.exposure);
    read(ar, "contrast", breath.contrast);
    read(ar, "color", breath.color);
    read(ar, "impact", breath.impact);
}

void load(Archive& ar, GateWeave& weave, std::uint32_t) {
    read(ar, "enabled", weave.enabled);
    read(ar, "auto_zoom", weave.auto_zoom);
    read(ar, "period", weave.period);
    read(ar, "length", weave.length);
    read(ar, "scale", weave.scale);
    read(ar, "translate_x", weave.translate_x);
    read(ar, "translate_y", weave.translate_y);
    read(ar, "angle", weave.angle);
    read(ar, "translate_curve_x", weave.translate_curve_x);
    read(ar, "translate_curve_y", weave.translate_curve_y);
    read(ar, "rotate", weave.rotate);
    read(ar, "impact", weave.impact);
}

void load(Archive& ar, FalseColors& colors, std::uint32_t version) {
    read(ar, "enabled", colors.enabled);
    if (version >= 2) read(ar, "scale_enabled", colors.scale_enabled);
}

// The clipping thresholds are not part of the file.
void load(Archive& ar, ClippingColors& colors, std::uint32_t) {
    read(ar, "enabled", colors.enabled);
}

void load(Archive& ar, Output& output, std::uint32_t version) {
    read(ar, "false_colors", output.false_colors);
    read(ar, "opacity", output.opacity);
    if (version >= 2) read(ar, "space_active", output.space_active);
    if (version >= 3) read(ar, "clipping_colors", output.clipping_colors);
}

void load(Archive& ar, Export& options, std::uint32_t version) {
    read(ar, "options.resolution", options.options.resolution);
    read(ar, "enabled.grain", options.enabled.grain);
    read(ar, "enabled.bloom", options.enabled.bloom);
    read(ar, "enabled.halation", options.enabled.halation);
    read(ar, "enabled.vignette", options.enabled.vignette);
    read(ar, "enabled.auto_expand", options.enabled.auto_expand);
    read(ar, "enabled.film_breath", options.enabled.film_breath);
    read(ar, "enabled.gate_weave", options.enabled.gate_weave);
    read(ar, "enabled.camera_profile", options.enabled.camera_profile);
    if (version >= 3) {
        read(ar, "enabled.film_damage", options.enabled.film_damage);
        read(ar, "enabled.film_compression", options.enabled.film_compression);
        read(ar, "enabled.developer", options.enabled.developer);
    }
    if (version >= 4) read(ar, "enabled.overscan", options.enabled.overscan);
}

void load(Archive& ar, FilmCompression& compression, std::uint32_t) {
    read(ar, "enabled", compression.enabled);
    read(ar, "impact", compression.impact);
    read(ar, "white_point", compression.white_point);
    read(ar, "range", compression.range);
    read(ar, "color_density", compression.color_density);
}

// One damage layer; the members a file does not carry (amount_factor,
// reference_size, options) keep the values of the entry read into.
void load(Archive& ar, PatchState& layer, std::uint32_t) {
    read(ar, "enabled", layer.enabled);
    read(ar, "id", layer.id);
    read(ar, "name", layer.name);
    read(ar, "amount", layer.amount);
    read(ar, "opacity", layer.opacity);
    read(ar, "scale", layer.scale);
    read(ar, "size_balance", layer.size_balance);
    read(ar, "negative_balance", layer.negative_balance);
    read(ar, "chromaticity", layer.chromaticity);
}

void load(Archive& ar, FilmDamage& damage, std::uint32_t version) {
    std::scoped_lock lock(damage.mutex());
    read(ar, "enabled", damage.enabled);
    read(ar, "opacity", damage.opacity);
    read(ar, "chromaticity", damage.chromaticity);
    read(ar, "total_amount", damage.total_amount);
    read(ar, "period", damage.period);
    read(ar, "length", damage.length);
    node(ar, "damage_types", [&] {
        cereal::size_type count = 0;
        ar.loadSize(count);
        if (count > max_damage_types)
            throw std::runtime_error(
                format_error("damage_types holds %llu entries, more than the %zu a state may carry",
                             static_cast<unsigned long long>(count), max_damage_types));
        // Entry i is read into layer i, so a layer keeps the unserialised
        // members of the catalogue layer that stood at its position; layers
        // beyond the current list start from the PatchState defaults. The list
        // grows one layer per element read, never ahead of the document.
        auto layers = damage.damage_types();
        if (layers.size() > count) layers.resize(count);
        for (cereal::size_type i = 0; i < count; ++i) {
            if (i == layers.size()) layers.emplace_back();
            ar(layers[i]);
        }
        damage.set_damage_types(std::move(layers));
    });
    if (version >= 2) read(ar, "amount_jitter", damage.amount_jitter);
    if (version >= 3) read(ar, "freeze", damage.freeze);
    if (!try_read(ar, "period_jitter", damage.period_jitter)) damage.period_jitter = false;
}

void load(Archive& ar, Overscan& overscan, std::uint32_t version) {
    std::scoped_lock lock(overscan.mutex());
    read(ar, "enabled", overscan.enabled);
    read(ar, "id", overscan.id);
    read(ar, "gate_shape_id", overscan.gate_shape_id);
    read(ar, "scale", overscan.scale);
    read(ar, "gate_defocus", overscan.gate_defocus);
    read(ar, "exposure", overscan.exposure);
    read(ar, "static_gate", overscan.static_gate);
    read(ar, "perforation_mode", overscan.perforation_mode);
    read(ar, "flip", overscan.flip);
    if (version >= 2) {
        read(ar, "lens_zoom", overscan.lens_zoom);
        read(ar, "offset_x", overscan.offset_x);
        read(ar, "offset_y", overscan.offset_y);
        read(ar, "film_orientation", overscan.film_orientation);
    }
}

}  // namespace vorlance::states

namespace vorlance {

void load(states::Archive& ar, State& state, std::uint32_t version) {
    using states::read;
    read(ar, "enabled", state.enabled);
    read(ar, "input", state.input);
    read(ar, "film", state.film);
    read(ar, "expand", state.expand);
    read(ar, "print_options", state.print_options);
    read(ar, "grain_options", state.grain_options);
    read(ar, "bloom_options", state.bloom_options);
    read(ar, "halation_options", state.halation_options);
    read(ar, "vignette_options", state.vignette_options);
    read(ar, "film_breath", state.film_breath);
    read(ar, "gate_weave", state.gate_weave);
    read(ar, "output", state.output);
    read(ar, "export_options", state.export_options);
    if (version >= 2) read(ar, "film_compression", state.film_compression);
    if (version >= 6) read(ar, "film_damage", state.film_damage);
    if (version >= 7) read(ar, "overscan", state.overscan);
}

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The number starting at `at`: where it ends, and whether it is a well-formed
// JSON number whose digits are all zeros and that has an exponent ("0e39",
// "-0.00E-30") or a fraction ("0.000"). The parser's precise conversion of a
// long such number hands a zero significand to a bit scan that is undefined
// for zero; the number is zero whatever its digits, so it is written as a
// plain "0" when it has an exponent, as "0.0" when it has only a fraction (a
// fraction keeps it a floating-point value), its sign kept and padded with
// spaces to its length. Anything else is left for the parser to read or
// refuse.
std::size_t plain_zero_number(std::string& text, std::size_t at) {
    std::size_t i = at;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        return i - from;
    };
    bool zero = true;
    auto zeros_in = [&](std::size_t from) {
        for (std::size_t k = from; k < i; ++k) zero = zero && text[k] == '0';
    };
    if (i < text.size() && text[i] == '-') ++i;
    std::size_t from = i;
    const std::size_t whole = digits();
    const bool well_formed_whole = whole == 1 || (whole > 1 && text[from] != '0');
    zeros_in(from);
    bool well_formed = well_formed_whole;
    const bool fraction = i < text.size() && text[i] == '.';
    if (fraction) {
        ++i;
        from = i;
        well_formed = well_formed && digits() > 0;
        zeros_in(from);
    }
    bool exponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        exponent = true;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        well_formed = well_formed && digits() > 0;
    }
    if (i == at) return at + 1;
    if (well_formed && zero && (exponent || fraction)) {
        std::size_t k = at;
        if (text[k] == '-') ++k;
        text[k++] = '0';
        if (!exponent) {
            text[k++] = '.';
            text[k++] = '0';
        }
        for (; k < i; ++k) text[k] = ' ';
    }
    return i;
}

}  // namespace

std::string read_json_document(std::istream& in, const char* what, std::size_t max_bytes, std::size_t max_nesting) {
    std::string text;
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        if (text.size() + got > max_bytes)
            throw std::runtime_error(format_error("%s is larger than %zu bytes", what, max_bytes));
        text.append(buffer, got);
    }
    // The JSON parser descends recursively; a document of a few thousand
    // nested brackets would exhaust the stack of a render thread.
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '{':
            case '[':
                if (++depth > max_nesting)
                    throw std::runtime_error(format_error("%s is nested deeper than %zu levels", what, max_nesting));
                break;
            case '}':
            case ']':
                if (depth > 0) --depth;
                break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) i = plain_zero_number(text, i) - 1;
                break;
        }
    }
    return text;
}

Error load_state(State& state, std::istream& in, const std::shared_ptr<const processor::StreamInput>& spaces) {
    try {
        if (!spaces)
            return Error(to_error_code(error_codes::operation_failed), format_error("No input colour-space catalogue"));
        // A state is nested six levels deep.
        const std::string text = read_json_document(in, "State document", max_state_document_bytes, max_state_nesting);
        {
            std::istringstream document(text);
            cereal::JSONInputArchive archive(document);
            // The first member of the root, whatever its name, is the state.
            archive(state);
        }
        // Only the id read from the file decides the input space: every other
        // value read into it is replaced by the catalogue's entry.
        const int64_t index = spaces->get_index_by_id(state.input.space.id);
        state.input.space = spaces->get_space(static_cast<std::size_t>(index));
        return Error(to_error_code(0), std::string());
    } catch (const std::exception& e) {
        return Error(to_error_code(error_codes::operation_failed), e.what());
    }
}

}  // namespace vorlance
