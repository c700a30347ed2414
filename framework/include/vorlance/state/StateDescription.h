#pragma once
// The look state described once: the table of fields of every record of the
// State (StateFields.h says what a field holds). The order of a table is the
// order of the record's members in a state document; a row's `since` and
// `until` are class versions of the record the row belongs to (its number in
// StateVersions.h is the version the plug-in writes). Members the tables do
// not list (the `include` flags, the input space beyond its document keys)
// are neither read, written nor bounded; profile references (CLutFile) are
// read and written by code of their own, since the reader trusts none of
// their paths.
//
// The bounds keep what the controls of the plug-in can produce. A state file
// carries every slider's value together with its bounds, so a hostile or
// damaged file can bring a NaN, a value far outside the slider, or bounds that
// make the slider's range empty (its mapped value then divides by zero);
// sizes (the working heights, the grain canvas, the edge radii) set texture
// sizes and loop lengths.

#include <tuple>
#include <utility>
#include <vector>

#include "vorlance/state/State.h"
#include "vorlance/state/StateFields.h"

namespace vorlance::states {

// The working heights of the downscaled copies the neighbourhood kernels make.
inline constexpr float max_working_size = 8192.f;
// Radii and widths in working pixels.
inline constexpr float max_radius = 1024.f;
// The grain canvas, the virtual film the grain is drawn for, in texels a
// side. The grain texture is the frame scaled by canvas / frame, so a canvas
// of a few texels makes a grain texture of a few texels and a softening blur
// a thousand times wider than the controls reach (a 1 x 1 canvas over a
// 1920 x 1080 frame: 1,080 frame texels per canvas texel). At the smallest
// canvas kept, 256, the grain still has hundreds of texels across the frame
// and the softening at the default sliders stays under 6 texels on a 1080p
// frame; beyond the largest 2D texture the grain texture is capped anyway.
inline constexpr float min_grain_canvas = 256.f;
inline constexpr float max_grain_canvas = 16384.f;
// One grain noise cell, in generator texels. 0 divides the noise lattice by
// zero; below half a texel every texel already lies in a cell of its own, so
// a smaller cell shows nothing new.
inline constexpr float min_cluster_size = 0.5f;
inline constexpr float max_cluster_size = 64.f;
// Periods and lengths of the random time curves, in frames.
inline constexpr Bounds period_frames = clamped(1.f, 100000.f);
inline constexpr Bounds length_frames = clamped(0.f, 100000.f);

// ---------------------------------------------------------------------------
// The sliders and small groups.

template <>
struct Description<Range> : Unversioned {
    static constexpr bool slider = true;
    static constexpr auto fields = std::tuple{
        field<&Range::value>("value"),
        field<&Range::min>("min"),
        field<&Range::max>("max"),
    };
};

template <>
struct Description<Span> : Unversioned {
    static constexpr bool slider = true;
    static constexpr auto fields = std::tuple{
        field<&Span::value>("value"),
        field<&Span::min>("min"),
        field<&Span::max>("max"),
    };
};

template <>
struct Description<Cut> : Versioned {
    static constexpr bool slider = true;
    static constexpr auto fields = std::tuple{
        field<&Cut::value>("value"),
        field<&Cut::min>("min"),
        field<&Cut::max>("max"),
    };
};

template <>
struct Description<MaskView> : Unversioned {
    static constexpr auto fields = std::tuple{
        field<&MaskView::mode>("mode"),
        field<&MaskView::level>("level", {.bounds = clamped(0.f, 16.f)}),
    };
};

template <>
struct Description<TimeCurve> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&TimeCurve::impact>("impact"),
    };
};

// ---------------------------------------------------------------------------
// The image chain.

template <>
struct Description<Camera::Exposure> : Versioned {
    using E = Camera::Exposure;
    static constexpr auto fields = std::tuple{
        field<&E::enabled>("enabled"),
        field<&E::compensation>("compensation", {.bounds = clamped(-16.f, 16.f)}),
        field<&E::min>("min", {.bounds = finite}),
        field<&E::max>("max", {.bounds = finite}),
        // The compensation slider's value is divided by it.
        field<&E::delim>("delim", {.bounds = above(0.f)}),
    };
};

template <>
struct Description<Camera> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&Camera::enabled>("enabled"),
        field<&Camera::profile>("profile"),
        field<&Camera::exposure>("exposure"),
    };
};

template <>
struct Description<CAReduction> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&CAReduction::enabled>("enabled"),
        field<&CAReduction::basic_size>("basic_size", {.bounds = clamped(16.f, max_working_size)}),
        field<&CAReduction::amount>("amount"),
        field<&CAReduction::details>("details"),
    };
};

template <>
struct Description<WhiteBalance> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&WhiteBalance::temperature>("temperature"),
        field<&WhiteBalance::tint>("tint"),
    };
};

template <>
struct Description<Developer> : Versioned {
    static constexpr auto fields = std::tuple{
        // Version 2 stopped writing it.
        field<&Developer::include>("include", {.until = 2}),
        field<&Developer::enabled>("enabled"),
        field<&Developer::contrast>("contrast"),
        field<&Developer::midtone_point>("midtone_point"),
        field<&Developer::color_contrast>("color_contrast"),
        field<&Developer::color_boost>("color_boost"),
    };
};

template <>
struct Description<Input> : Versioned {
    // The input space's keys: the state reader takes the space's id from a
    // document and the rest of the space from the input colour-space catalogue.
    static constexpr auto fields = std::tuple{
        field<&Input::enabled>("enabled"),
        field<&Input::space, &StreamSpace::type>("space.type"),
        field<&Input::space, &StreamSpace::id>("space.id"),
        field<&Input::space, &StreamSpace::name>("space.name"),
        field<&Input::space, &StreamSpace::expandable>("space.expandable"),
        field<&Input::space, &StreamSpace::transform_func, &TransformFunc::is_identity>(
            "space.transform_func.is_identity"),
        field<&Input::space, &StreamSpace::transform_lut, &TransformLut::is_identity>(
            "space.transform_lut.is_identity"),
        field<&Input::camera>("camera"),
        field<&Input::ca_reduction>("ca_reduction"),
        field<&Input::wb>("wb", {.since = 2}),
        field<&Input::precision_half>("precision_half", {.since = 3}),
        field<&Input::space_active>("space_active", {.since = 4}),
        field<&Input::developer>("developer", {.since = 8}),
    };
};

template <>
struct Description<FilmProfile> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&FilmProfile::enabled>("enabled"),
        // Beyond a few stops the under or over LUT alone is used anyway.
        field<&FilmProfile::iso_index>("iso_index", {.bounds = clamped(-8.f, 8.f)}),
        field<&FilmProfile::compression_impact>("compression_impact"),
        field<&FilmProfile::compression_enabled>("compression_enabled"),
        field<&FilmProfile::profile>("profile"),
        field<&FilmProfile::compensate_paper>("compensate_paper", {.since = 2}),
        field<&FilmProfile::opacity>(not_stored),
    };
};

template <>
struct Description<FilmCompression> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&FilmCompression::enabled>("enabled"),
        field<&FilmCompression::impact>("impact"),
        field<&FilmCompression::white_point>("white_point"),
        field<&FilmCompression::range>("range"),
        field<&FilmCompression::color_density>("color_density"),
    };
};

template <>
struct Description<Expand::Clipping> : Unversioned {
    static constexpr auto fields = std::tuple{
        field<&Expand::Clipping::low>("low", {.bounds = clamped(0.f, 0.5f)}),
        field<&Expand::Clipping::high>("high", {.bounds = clamped(0.f, 0.5f)}),
    };
};

template <>
struct Description<Expand> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&Expand::enabled>("enabled"),
        field<&Expand::auto_enabled>("auto_enabled"),
        field<&Expand::blacks>("blacks"),
        field<&Expand::whites>("whites"),
        field<&Expand::value, &Expand::Value::mode>("value.mode", {.bounds = clamped(0, 1)}),
        field<&Expand::value, &Expand::Value::impact>("value.impact", {.bounds = clamped(0.f, 1.f)}),
        field<&Expand::clipping>("clipping"),
    };
};

template <>
struct Description<ColorHead::Blending> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&ColorHead::Blending::mode>("mode", {.bounds = clamped(0, 8)}),
        field<&ColorHead::Blending::opacity>("opacity"),
    };
};

template <>
struct Description<ColorHead> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&ColorHead::enabled>("enabled"),
        field<&ColorHead::yellow>("yellow"),
        field<&ColorHead::magenta>("magenta"),
        field<&ColorHead::cyan>("cyan"),
        field<&ColorHead::preserve_exposure>("preserve_exposure"),
        field<&ColorHead::blending>("blending"),
        field<&ColorHead::preserve_density>("preserve_density"),
        field<&ColorHead::colors_gang>("colors_gang"),
    };
};

template <>
struct Description<SplitToning> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&SplitToning::enabled>("enabled"),
        field<&SplitToning::shadows>("shadows"),
        field<&SplitToning::midtones>("midtones"),
        field<&SplitToning::highlights>("highlights"),
    };
};

template <>
struct Description<Print> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&Print::enabled>("enabled"),
        // A density of 0 would divide; the print's exposure tables cover +-3 stops.
        field<&Print::print_density>("print_density", {.bounds = clamped(0.01f, 16.f)}),
        field<&Print::exposure>("exposure", {.bounds = clamped(-3.f, 3.f)}),
        field<&Print::tonal_contrast>("tonal_contrast"),
        field<&Print::color_density>("color_density"),
        field<&Print::saturation>("saturation"),
        field<&Print::print_film_emulation>("print_film_emulation"),
        field<&Print::print_model>("print_model"),
        field<&Print::color_head>("color_head"),
        field<&Print::cineon_print_space>("cineon_print_space", {.since = 2}),
        field<&Print::print_media>("print_media", {.since = 3}),
        field<&Print::toning>("toning", {.since = 4}),
    };
};

// ---------------------------------------------------------------------------
// The tools.

template <>
struct Description<Grain::CanvasSize> : Unversioned {
    // The canvas becomes a texture.
    static constexpr auto fields = std::tuple{
        field<&Grain::CanvasSize::width>("width", {.bounds = clamped(min_grain_canvas, max_grain_canvas)}),
        field<&Grain::CanvasSize::height>("height", {.bounds = clamped(min_grain_canvas, max_grain_canvas)}),
    };
};

template <>
struct Description<Grain> : Versioned {
    static constexpr bool read_from_defaults = true;
    static constexpr auto fields = std::tuple{
        field<&Grain::scale>("scale", {.read = Read::value_only}),
        field<&Grain::enabled>("enabled"),
        field<&Grain::canvas_size>("canvas_size"),
        field<&Grain::amount>("amount"),
        field<&Grain::shadows>("shadows"),
        field<&Grain::midtones>("midtones"),
        field<&Grain::highlights>("highlights"),
        field<&Grain::color>("color"),
        field<&Grain::cluster_size>("cluster_size", {.bounds = clamped(min_cluster_size, max_cluster_size)}),
        field<&Grain::rotation>("rotation", {.bounds = clamped(-360.f, 360.f)}),
        field<&Grain::is_colored>("is_colored"),
        field<&Grain::is_clustered>("is_clustered"),
        field<&Grain::resolution_factor>("resolution_factor", {.since = 2, .read = Read::value_only}),
        field<&Grain::resolution_type>("resolution_type", {.since = 2}),
        field<&Grain::type>("type", {.since = 3}),
    };
};

template <>
struct Description<Halation::Exposure> : Unversioned {
    static constexpr auto fields = std::tuple{
        field<&Halation::Exposure::threshold>("threshold"),
        field<&Halation::Exposure::low>("low"),
        field<&Halation::Exposure::high>("high"),
    };
};

template <>
struct Description<Halation> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&Halation::enabled>("enabled"),
        field<&Halation::basic_size>("basic_size", {.bounds = clamped(16.f, max_working_size)}),
        field<&Halation::mask_view>("mask_view"),
        field<&Halation::exposure>("exposure"),
        field<&Halation::local_diffusion>("local_diffusion"),
        field<&Halation::hue>("hue"),
        field<&Halation::power>("power"),
        field<&Halation::blue_compensation>("blue_compensation"),
        field<&Halation::global_diffusion>("global_diffusion"),
        field<&Halation::opacity>("opacity"),
        field<&Halation::smoothness>("smoothness", {.since = 2}),
    };
};

template <>
struct Description<Bloom::EdgesMask> : Unversioned {
    using M = Bloom::EdgesMask;
    static constexpr auto fields = std::tuple{
        field<&M::edge_radius>("edge_radius", {.bounds = clamped(0.f, max_radius)}),
        field<&M::edge_width>("edge_width", {.bounds = clamped(0.f, max_radius)}),
        field<&M::edge_strength>("edge_strength", {.bounds = clamped(0.f, 64.f)}),
        field<&M::details_radius>("details_radius"),
    };
};

// The sanitiser also restores both bounds when max is not above min.
template <>
struct Description<Bloom::Thresholds> : Unversioned {
    using T = Bloom::Thresholds;
    static constexpr auto fields = std::tuple{
        field<&T::upper_value>("upper_value", {.bounds = clamped(0.f, 100.f)}),
        field<&T::min>("min", {.bounds = clamped(0.f, 100.f)}),
        field<&T::max>("max", {.bounds = clamped(0.f, 100.f)}),
    };
};

template <>
struct Description<Bloom::InverseMask> : Unversioned {
    static constexpr auto fields = std::tuple{
        field<&Bloom::InverseMask::edge_radius>("edge_radius", {.bounds = clamped(0.f, max_radius)}),
    };
};

template <>
struct Description<Bloom::Glow> : Unversioned {
    using G = Bloom::Glow;
    static constexpr auto fields = std::tuple{
        field<&G::thresholds>("thresholds"),
        field<&G::diffusion_amount>("diffusion_amount"),
        field<&G::brightness_amplify>("brightness_amplify"),
        field<&G::inverse_mask>("inverse_mask"),
    };
};

template <>
struct Description<Bloom> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&Bloom::enabled>("enabled"),
        field<&Bloom::mask_view>("mask_view"),
        field<&Bloom::basic_size>("basic_size", {.bounds = clamped(16.f, max_working_size)}),
        field<&Bloom::lights_mask_level>("lights_mask_level"),
        field<&Bloom::edges_mask>("edges_mask"),
        field<&Bloom::bloom>("bloom"),
        field<&Bloom::falloff>("falloff"),
        field<&Bloom::saturation>("saturation"),
        field<&Bloom::impact>("impact"),
    };
};

template <>
struct Description<Vignette::Position> : Unversioned {
    static constexpr auto fields = std::tuple{
        // Two unnamed numbers, taken by position.
        field<&Vignette::Position::coord>("coord", {.bounds = clamped(-4.f, 4.f)}),
        field<&Vignette::Position::in_progress>("in_progress"),
    };
};

template <>
struct Description<Vignette> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&Vignette::enabled>("enabled"),
        field<&Vignette::mask_view>("mask_view"),
        // Two unnamed Range objects, taken by position.
        field<&Vignette::gradient>("gradient"),
        field<&Vignette::exposure>("exposure"),
        field<&Vignette::position>("position"),
        field<&Vignette::ratio>("ratio"),
        field<&Vignette::opacity>("opacity"),
    };
};

// One damage layer. amount_factor and reference_size come from the damage
// catalogue, never from a document.
template <>
struct Description<PatchState> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&PatchState::enabled>("enabled"),
        field<&PatchState::id>("id"),
        field<&PatchState::name>("name"),
        field<&PatchState::amount>("amount"),
        field<&PatchState::opacity>("opacity"),
        field<&PatchState::scale>("scale"),
        field<&PatchState::size_balance>("size_balance"),
        field<&PatchState::negative_balance>("negative_balance"),
        field<&PatchState::chromaticity>("chromaticity"),
        field<&PatchState::amount_factor>(not_stored, {.bounds = clamped(0.f, 16.f)}),
        field<&PatchState::reference_size>(not_stored, {.bounds = clamped(1, 65536)}),
    };
};

// The layers of a film damage part, taken and stored as a whole under the
// part's lock. The reader and the sanitiser give them rules of their own: the
// layers of a document are read into the layers the part holds, and each
// layer is bounded by the default layer of its id.
struct DamageLayers {
    static std::vector<PatchState> get(const FilmDamage& damage) { return damage.damage_types(); }
    static void set(FilmDamage& damage, std::vector<PatchState> layers) { damage.set_damage_types(std::move(layers)); }
};

template <>
struct Description<FilmDamage> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&FilmDamage::enabled>("enabled"),
        field<&FilmDamage::opacity>("opacity"),
        field<&FilmDamage::chromaticity>("chromaticity"),
        field<&FilmDamage::total_amount>("total_amount"),
        field<&FilmDamage::period>("period", {.bounds = period_frames}),
        field<&FilmDamage::length>("length", {.bounds = length_frames}),
        field<&FilmDamage::period_jitter>("period_jitter", {.read = Read::optional}),
        accessed<DamageLayers>("damage_types"),
        field<&FilmDamage::amount_jitter>("amount_jitter", {.since = 2}),
        field<&FilmDamage::freeze>("freeze", {.since = 3}),
    };
};

template <>
struct Description<FilmBreath> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&FilmBreath::enabled>("enabled"),
        field<&FilmBreath::period>("period", {.bounds = period_frames}),
        field<&FilmBreath::length>("length", {.bounds = length_frames}),
        field<&FilmBreath::exposure>("exposure"),
        field<&FilmBreath::contrast>("contrast"),
        field<&FilmBreath::color>("color"),
        field<&FilmBreath::impact>("impact"),
    };
};

template <>
struct Description<GateWeave> : Versioned {
    // The weave of the current frame (scale, shifts, angle) is applied by the
    // post chain.
    static constexpr auto fields = std::tuple{
        field<&GateWeave::enabled>("enabled"),
        field<&GateWeave::auto_zoom>("auto_zoom"),
        field<&GateWeave::period>("period", {.bounds = period_frames}),
        field<&GateWeave::length>("length", {.bounds = length_frames}),
        field<&GateWeave::scale>("scale", {.bounds = clamped(0.25f, 4.f)}),
        field<&GateWeave::translate_x>("translate_x", {.bounds = clamped(-1.f, 1.f)}),
        field<&GateWeave::translate_y>("translate_y", {.bounds = clamped(-1.f, 1.f)}),
        field<&GateWeave::angle>("angle", {.bounds = clamped(-3.14159265f, 3.14159265f)}),
        field<&GateWeave::translate_curve_x>("translate_curve_x"),
        field<&GateWeave::translate_curve_y>("translate_curve_y"),
        field<&GateWeave::rotate>("rotate"),
        field<&GateWeave::impact>("impact"),
    };
};

template <>
struct Description<Overscan> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&Overscan::enabled>("enabled"),
        field<&Overscan::id>("id"),
        field<&Overscan::gate_shape_id>("gate_shape_id"),
        field<&Overscan::scale>("scale"),
        field<&Overscan::gate_defocus>("gate_defocus"),
        field<&Overscan::exposure>("exposure", {.bounds = clamped(-16.f, 16.f)}),
        field<&Overscan::static_gate>("static_gate"),
        field<&Overscan::perforation_mode>("perforation_mode", {.bounds = clamped(0, 2)}),
        field<&Overscan::flip>("flip"),
        field<&Overscan::lens_zoom>("lens_zoom", {.since = 2}),
        field<&Overscan::offset_x>("offset_x", {.since = 2}),
        field<&Overscan::offset_y>("offset_y", {.since = 2}),
        field<&Overscan::film_orientation>("film_orientation", {.since = 2, .bounds = clamped(0, 1)}),
    };
};

// ---------------------------------------------------------------------------
// The output and the LUT export.

template <>
struct Description<FalseColors> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&FalseColors::enabled>("enabled"),
        field<&FalseColors::scale_enabled>("scale_enabled", {.since = 2}),
    };
};

template <>
struct Description<ClippingColors> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&ClippingColors::enabled>("enabled"),
        field<&ClippingColors::low>(not_stored, {.bounds = clamped(0.f, 1.f)}),
        field<&ClippingColors::high>(not_stored, {.bounds = clamped(0.f, 1.f)}),
    };
};

template <>
struct Description<Output> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&Output::false_colors>("false_colors"),
        field<&Output::opacity>("opacity"),
        field<&Output::space_active>("space_active", {.since = 2}),
        field<&Output::clipping_colors>("clipping_colors", {.since = 3}),
    };
};

template <>
struct Description<Export> : Versioned {
    using E = Export::Enabled;
    static constexpr auto fields = std::tuple{
        field<&Export::options, &Export::Options::resolution>("options.resolution"),
        field<&Export::enabled, &E::grain>("enabled.grain"),
        field<&Export::enabled, &E::bloom>("enabled.bloom"),
        field<&Export::enabled, &E::halation>("enabled.halation"),
        field<&Export::enabled, &E::vignette>("enabled.vignette"),
        field<&Export::enabled, &E::auto_expand>("enabled.auto_expand"),
        field<&Export::enabled, &E::film_breath>("enabled.film_breath"),
        field<&Export::enabled, &E::gate_weave>("enabled.gate_weave"),
        field<&Export::enabled, &E::camera_profile>("enabled.camera_profile"),
        field<&Export::enabled, &E::film_damage>("enabled.film_damage", {.since = 3}),
        field<&Export::enabled, &E::film_compression>("enabled.film_compression", {.since = 3}),
        field<&Export::enabled, &E::developer>("enabled.developer", {.since = 3}),
        field<&Export::enabled, &E::overscan>("enabled.overscan", {.since = 4}),
    };
};

// ---------------------------------------------------------------------------
// The State.

template <>
struct Description<State> : Versioned {
    static constexpr auto fields = std::tuple{
        field<&State::enabled>("enabled"),
        field<&State::input>("input"),
        field<&State::film>("film"),
        field<&State::expand>("expand"),
        field<&State::print_options>("print_options"),
        field<&State::grain_options>("grain_options"),
        field<&State::bloom_options>("bloom_options"),
        field<&State::halation_options>("halation_options"),
        field<&State::vignette_options>("vignette_options"),
        field<&State::film_breath>("film_breath"),
        field<&State::gate_weave>("gate_weave"),
        field<&State::output>("output"),
        field<&State::export_options>("export_options"),
        field<&State::film_compression>("film_compression", {.since = 2}),
        field<&State::film_damage>("film_damage", {.since = 6}),
        field<&State::overscan>("overscan", {.since = 7}),
    };
};

}  // namespace vorlance::states
