// cereal's JSON header configures rapidjson (NaN and the infinities written
// as tokens), so it must come before anything that includes rapidjson.
#include <cereal/archives/json.hpp>
#include <cereal/types/vector.hpp>

#include "vorlance/plugin/StateWriter.h"

#include <exception>
#include <string>

#include "vorlance/foundation/Hash.h"
#include "vorlance/state/StateVersions.h"

// Every record is written by a cereal save function found by argument-
// dependent lookup. A record of a versioned class takes its version as the
// third argument: cereal writes "cereal_class_version" into the first object
// of the class in the archive and passes the registered version to the save,
// which writes the members gated on it. Records without a version (Range,
// Span, CLutFile and the plain groups) are objects of their members only.
// Members are written in the order the state reader's tables give them.

namespace vorlance::states {

using Writer = cereal::JSONOutputArchive;

namespace {

template <class T>
void write(Writer& ar, const char* name, const T& value) {
    ar(cereal::make_nvp(name, value));
}

// An object of unnamed members ("value0", "value1", ...).
template <class Body>
void unnamed_node(Writer& ar, const char* name, Body&& body) {
    ar.setNextName(name);
    ar.startNode();
    body();
    ar.finishNode();
}

template <class Slider>
void write_slider(Writer& ar, const Slider& slider) {
    write(ar, "value", slider.value);
    write(ar, "min", slider.min);
    write(ar, "max", slider.max);
}

}  // namespace

// Unversioned records.
void save(Writer& ar, const Range& range) {
    write_slider(ar, range);
}
void save(Writer& ar, const Span& span) {
    write_slider(ar, span);
}

void save(Writer& ar, const CLutFile& reference) {
    write(ar, "id", reference.id);
    write(ar, "is_exist", reference.is_exist);
    write(ar, "normalize", reference.normalize);
    write(ar, "id_hash", reference.id_hash);
    write(ar, "local_path", reference.local_path);
    write(ar, "cache_dir_path", reference.cache_dir_path);
    write(ar, "storage_dir_path", reference.storage_dir_path);
    write(ar, "path_hash", fnv1a64(reference.local_path));
    write(ar, "cache_dir_hash", fnv1a64(reference.cache_dir_path));
    write(ar, "storage_dir_hash", fnv1a64(reference.storage_dir_path));
}

void save(Writer& ar, const MaskView& view) {
    write(ar, "mode", view.mode);
    write(ar, "level", view.level);
}

void save(Writer& ar, const Expand::Clipping& clipping) {
    write(ar, "low", clipping.low);
    write(ar, "high", clipping.high);
}

void save(Writer& ar, const Grain::CanvasSize& size) {
    write(ar, "width", size.width);
    write(ar, "height", size.height);
}

void save(Writer& ar, const Halation::Exposure& exposure) {
    write(ar, "threshold", exposure.threshold);
    write(ar, "low", exposure.low);
    write(ar, "high", exposure.high);
}

void save(Writer& ar, const Bloom::EdgesMask& mask) {
    write(ar, "edge_radius", mask.edge_radius);
    write(ar, "edge_width", mask.edge_width);
    write(ar, "edge_strength", mask.edge_strength);
    write(ar, "details_radius", mask.details_radius);
}

void save(Writer& ar, const Bloom::Thresholds& thresholds) {
    write(ar, "upper_value", thresholds.upper_value);
    write(ar, "min", thresholds.min);
    write(ar, "max", thresholds.max);
}

void save(Writer& ar, const Bloom::InverseMask& mask) {
    write(ar, "edge_radius", mask.edge_radius);
}

void save(Writer& ar, const Bloom::Glow& glow) {
    write(ar, "thresholds", glow.thresholds);
    write(ar, "diffusion_amount", glow.diffusion_amount);
    write(ar, "brightness_amplify", glow.brightness_amplify);
    write(ar, "inverse_mask", glow.inverse_mask);
}

void save(Writer& ar, const Vignette::Position& position) {
    unnamed_node(ar, "coord", [&] {
        ar(position.coord[0]);
        ar(position.coord[1]);
    });
    write(ar, "in_progress", position.in_progress);
}

// Versioned records.
void save(Writer& ar, const Cut& cut, std::uint32_t) {
    write_slider(ar, cut);
}

void save(Writer& ar, const Camera::Exposure& exposure, std::uint32_t) {
    write(ar, "enabled", exposure.enabled);
    write(ar, "compensation", exposure.compensation);
    write(ar, "min", exposure.min);
    write(ar, "max", exposure.max);
    write(ar, "delim", exposure.delim);
}

void save(Writer& ar, const Camera& camera, std::uint32_t) {
    write(ar, "enabled", camera.enabled);
    write(ar, "profile", camera.profile);
    write(ar, "exposure", camera.exposure);
}

void save(Writer& ar, const CAReduction& reduction, std::uint32_t) {
    write(ar, "enabled", reduction.enabled);
    write(ar, "basic_size", reduction.basic_size);
    write(ar, "amount", reduction.amount);
    write(ar, "details", reduction.details);
}

void save(Writer& ar, const WhiteBalance& balance, std::uint32_t) {
    write(ar, "temperature", balance.temperature);
    write(ar, "tint", balance.tint);
}

void save(Writer& ar, const Developer& developer, std::uint32_t version) {
    if (version < 2) write(ar, "include", developer.include);
    write(ar, "enabled", developer.enabled);
    write(ar, "contrast", developer.contrast);
    write(ar, "midtone_point", developer.midtone_point);
    write(ar, "color_contrast", developer.color_contrast);
    write(ar, "color_boost", developer.color_boost);
}

void save(Writer& ar, const Input& input, std::uint32_t version) {
    write(ar, "enabled", input.enabled);
    write(ar, "space.type", input.space.type);
    write(ar, "space.id", input.space.id);
    write(ar, "space.name", input.space.name);
    write(ar, "space.expandable", input.space.expandable);
    write(ar, "space.transform_func.is_identity", input.space.transform_func.is_identity);
    write(ar, "space.transform_lut.is_identity", input.space.transform_lut.is_identity);
    write(ar, "camera", input.camera);
    write(ar, "ca_reduction", input.ca_reduction);
    if (version >= 2) write(ar, "wb", input.wb);
    if (version >= 3) write(ar, "precision_half", input.precision_half);
    if (version >= 4) write(ar, "space_active", input.space_active);
    if (version >= 8) write(ar, "developer", input.developer);
}

void save(Writer& ar, const FilmProfile& film, std::uint32_t version) {
    write(ar, "enabled", film.enabled);
    write(ar, "iso_index", film.iso_index);
    write(ar, "compression_impact", film.compression_impact);
    write(ar, "compression_enabled", film.compression_enabled);
    write(ar, "profile", film.profile);
    if (version >= 2) write(ar, "compensate_paper", film.compensate_paper);
}

void save(Writer& ar, const Expand& expand, std::uint32_t) {
    write(ar, "enabled", expand.enabled);
    write(ar, "auto_enabled", expand.auto_enabled);
    write(ar, "blacks", expand.blacks);
    write(ar, "whites", expand.whites);
    write(ar, "value.mode", expand.value.mode);
    write(ar, "value.impact", expand.value.impact);
    write(ar, "clipping", expand.clipping);
}

void save(Writer& ar, const ColorHead::Blending& blending, std::uint32_t) {
    write(ar, "mode", blending.mode);
    write(ar, "opacity", blending.opacity);
}

void save(Writer& ar, const ColorHead& head, std::uint32_t) {
    write(ar, "enabled", head.enabled);
    write(ar, "yellow", head.yellow);
    write(ar, "magenta", head.magenta);
    write(ar, "cyan", head.cyan);
    write(ar, "preserve_exposure", head.preserve_exposure);
    write(ar, "blending", head.blending);
    write(ar, "preserve_density", head.preserve_density);
    write(ar, "colors_gang", head.colors_gang);
}

void save(Writer& ar, const SplitToning& toning, std::uint32_t) {
    write(ar, "enabled", toning.enabled);
    write(ar, "shadows", toning.shadows);
    write(ar, "midtones", toning.midtones);
    write(ar, "highlights", toning.highlights);
}

void save(Writer& ar, const Print& print, std::uint32_t version) {
    write(ar, "enabled", print.enabled);
    write(ar, "print_density", print.print_density);
    write(ar, "exposure", print.exposure);
    write(ar, "tonal_contrast", print.tonal_contrast);
    write(ar, "color_density", print.color_density);
    write(ar, "saturation", print.saturation);
    write(ar, "print_film_emulation", print.print_film_emulation);
    write(ar, "print_model", print.print_model);
    write(ar, "color_head", print.color_head);
    if (version >= 2) write(ar, "cineon_print_space", print.cineon_print_space);
    if (version >= 3) write(ar, "print_media", print.print_media);
    if (version >= 4) write(ar, "toning", print.toning);
}

void save(Writer& ar, const Grain& grain, std::uint32_t version) {
    write(ar, "scale", grain.scale);
    write(ar, "enabled", grain.enabled);
    write(ar, "canvas_size", grain.canvas_size);
    write(ar, "amount", grain.amount);
    write(ar, "shadows", grain.shadows);
    write(ar, "midtones", grain.midtones);
    write(ar, "highlights", grain.highlights);
    write(ar, "color", grain.color);
    write(ar, "cluster_size", grain.cluster_size);
    write(ar, "rotation", grain.rotation);
    write(ar, "is_colored", grain.is_colored);
    write(ar, "is_clustered", grain.is_clustered);
    if (version >= 2) {
        write(ar, "resolution_factor", grain.resolution_factor);
        write(ar, "resolution_type", grain.resolution_type);
    }
    if (version >= 3) write(ar, "type", grain.type);
}

void save(Writer& ar, const Bloom& bloom, std::uint32_t) {
    write(ar, "enabled", bloom.enabled);
    write(ar, "mask_view", bloom.mask_view);
    write(ar, "basic_size", bloom.basic_size);
    write(ar, "lights_mask_level", bloom.lights_mask_level);
    write(ar, "edges_mask", bloom.edges_mask);
    write(ar, "bloom", bloom.bloom);
    write(ar, "falloff", bloom.falloff);
    write(ar, "saturation", bloom.saturation);
    write(ar, "impact", bloom.impact);
}

void save(Writer& ar, const Halation& halation, std::uint32_t version) {
    write(ar, "enabled", halation.enabled);
    write(ar, "basic_size", halation.basic_size);
    write(ar, "mask_view", halation.mask_view);
    write(ar, "exposure", halation.exposure);
    write(ar, "local_diffusion", halation.local_diffusion);
    write(ar, "hue", halation.hue);
    write(ar, "power", halation.power);
    write(ar, "blue_compensation", halation.blue_compensation);
    write(ar, "global_diffusion", halation.global_diffusion);
    write(ar, "opacity", halation.opacity);
    if (version >= 2) write(ar, "smoothness", halation.smoothness);
}

void save(Writer& ar, const Vignette& vignette, std::uint32_t) {
    write(ar, "enabled", vignette.enabled);
    write(ar, "mask_view", vignette.mask_view);
    unnamed_node(ar, "gradient", [&] {
        ar(vignette.gradient[0]);
        ar(vignette.gradient[1]);
    });
    write(ar, "exposure", vignette.exposure);
    write(ar, "position", vignette.position);
    write(ar, "ratio", vignette.ratio);
    write(ar, "opacity", vignette.opacity);
}

void save(Writer& ar, const TimeCurve& curve, std::uint32_t) {
    write(ar, "impact", curve.impact);
}

void save(Writer& ar, const FilmBreath& breath, std::uint32_t) {
    write(ar, "enabled", breath.enabled);
    write(ar, "period", breath.period);
    write(ar, "length", breath.length);
    write(ar, "exposure", breath.exposure);
    write(ar, "contrast", breath.contrast);
    write(ar, "color", breath.color);
    write(ar, "impact", breath.impact);
}

void save(Writer& ar, const GateWeave& weave, std::uint32_t) {
    write(ar, "enabled", weave.enabled);
    write(ar, "auto_zoom", weave.auto_zoom);
    write(ar, "period", weave.period);
    write(ar, "length", weave.length);
    write(ar, "scale", weave.scale);
    write(ar, "translate_x", weave.translate_x);
    write(ar, "translate_y", weave.translate_y);
    write(ar, "angle", weave.angle);
    write(ar, "translate_curve_x", weave.translate_curve_x);
    write(ar, "translate_curve_y", weave.translate_curve_y);
    write(ar, "rotate", weave.rotate);
    write(ar, "impact", weave.impact);
}

void save(Writer& ar, const FalseColors& colors, std::uint32_t version) {
    write(ar, "enabled", colors.enabled);
    if (version >= 2) write(ar, "scale_enabled", colors.scale_enabled);
}

void save(Writer& ar, const ClippingColors& colors, std::uint32_t) {
    write(ar, "enabled", colors.enabled);
}

void save(Writer& ar, const Output& output, std::uint32_t version) {
    write(ar, "false_colors", output.false_colors);
    write(ar, "opacity", output.opacity);
    if (version >= 2) write(ar, "space_active", output.space_active);
    if (version >= 3) write(ar, "clipping_colors", output.clipping_colors);
}

void save(Writer& ar, const Export& options, std::uint32_t version) {
    write(ar, "options.resolution", options.options.resolution);
    write(ar, "enabled.grain", options.enabled.grain);
    write(ar, "enabled.bloom", options.enabled.bloom);
    write(ar, "enabled.halation", options.enabled.halation);
    write(ar, "enabled.vignette", options.enabled.vignette);
    write(ar, "enabled.auto_expand", options.enabled.auto_expand);
    write(ar, "enabled.film_breath", options.enabled.film_breath);
    write(ar, "enabled.gate_weave", options.enabled.gate_weave);
    write(ar, "enabled.camera_profile", options.enabled.camera_profile);
    if (version >= 3) {
        write(ar, "enabled.film_damage", options.enabled.film_damage);
        write(ar, "enabled.film_compression", options.enabled.film_compression);
        write(ar, "enabled.developer", options.enabled.developer);
    }
    if (version >= 4) write(ar, "enabled.overscan", options.enabled.overscan);
}

void save(Writer& ar, const FilmCompression& compression, std::uint32_t) {
    write(ar, "enabled", compression.enabled);
    write(ar, "impact", compression.impact);
    write(ar, "white_point", compression.white_point);
    write(ar, "range", compression.range);
    write(ar, "color_density", compression.color_density);
}

void save(Writer& ar, const PatchState& layer, std::uint32_t) {
    write(ar, "enabled", layer.enabled);
    write(ar, "id", layer.id);
    write(ar, "name", layer.name);
    write(ar, "amount", layer.amount);
    write(ar, "opacity", layer.opacity);
    write(ar, "scale", layer.scale);
    write(ar, "size_balance", layer.size_balance);
    write(ar, "negative_balance", layer.negative_balance);
    write(ar, "chromaticity", layer.chromaticity);
}

void save(Writer& ar, const FilmDamage& damage, std::uint32_t version) {
    write(ar, "enabled", damage.enabled);
    write(ar, "opacity", damage.opacity);
    write(ar, "chromaticity", damage.chromaticity);
    write(ar, "total_amount", damage.total_amount);
    write(ar, "period", damage.period);
    write(ar, "length", damage.length);
    write(ar, "period_jitter", damage.period_jitter);
    write(ar, "damage_types", damage.damage_types());
    if (version >= 2) write(ar, "amount_jitter", damage.amount_jitter);
    if (version >= 3) write(ar, "freeze", damage.freeze);
}

void save(Writer& ar, const Overscan& overscan, std::uint32_t version) {
    write(ar, "enabled", overscan.enabled);
    write(ar, "id", overscan.id);
    write(ar, "gate_shape_id", overscan.gate_shape_id);
    write(ar, "scale", overscan.scale);
    write(ar, "gate_defocus", overscan.gate_defocus);
    write(ar, "exposure", overscan.exposure);
    write(ar, "static_gate", overscan.static_gate);
    write(ar, "perforation_mode", overscan.perforation_mode);
    write(ar, "flip", overscan.flip);
    if (version >= 2) {
        write(ar, "lens_zoom", overscan.lens_zoom);
        write(ar, "offset_x", overscan.offset_x);
        write(ar, "offset_y", overscan.offset_y);
        write(ar, "film_orientation", overscan.film_orientation);
    }
}

}  // namespace vorlance::states

namespace vorlance {

void save(states::Writer& ar, const State& state, std::uint32_t version) {
    using states::write;
    write(ar, "enabled", state.enabled);
    write(ar, "input", state.input);
    write(ar, "film", state.film);
    write(ar, "expand", state.expand);
    write(ar, "print_options", state.print_options);
    write(ar, "grain_options", state.grain_options);
    write(ar, "bloom_options", state.bloom_options);
    write(ar, "halation_options", state.halation_options);
    write(ar, "vignette_options", state.vignette_options);
    write(ar, "film_breath", state.film_breath);
    write(ar, "gate_weave", state.gate_weave);
    write(ar, "output", state.output);
    write(ar, "export_options", state.export_options);
    if (version >= 2) write(ar, "film_compression", state.film_compression);
    if (version >= 6) write(ar, "film_damage", state.film_damage);
    if (version >= 7) write(ar, "overscan", state.overscan);
}

namespace plugin {

Error write_state_json(const State& state, std::ostream& stream, const StateProfileResolver& resolve_profiles) {
    try {
        {
            // The copy takes the locks of the source's film damage and
            // overscan parts; everything after works on the private copy.
            State copy(state);
            if (resolve_profiles) (void)resolve_profiles(copy);
            // The archive's own memory of written classes starts empty, so
            // every document carries its version members; closing it ends the
            // root object.
            cereal::JSONOutputArchive archive(stream);
            archive(cereal::make_nvp("state", copy));
        }
        stream.flush();
        if (!stream)
            return Error(400, format_error("The look state document could not be written: the stream refused it"));
        return Error(0, std::string());
    } catch (const std::exception& e) {
        return Error(400, e.what());
    }
}

}  // namespace plugin
}  // namespace vorlance
