#pragma once
// The settings of the film cross-backend cases, shared by the probe modules
// (FilmCases.cpp) and the host references (FilmTable.cpp): each stage's look
// state and the arguments that state binds, written out from the stage's
// mapping of its controls.

#include <cmath>
#include <cstdint>
#include <string>

#include "FilmReference.h"
#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/gpu/Channels.h"
#include "vorlance/state/State.h"

namespace vorlance::film_cases {

// The source image of every case: test_image(width, height, seed).
inline constexpr int width = 37;
inline constexpr int height = 23;
inline constexpr uint32_t seed = 21;

// Impact 75, white point 90, range 40, colour density 35.
inline State compression() {
    State state;
    state.film_compression.impact.value = 75;
    state.film_compression.white_point.value = 90;
    state.film_compression.range.value = 40;
    state.film_compression.color_density.value = 35;
    return state;
}
inline film_reference::FilmCompressionArgs compression_args() {
    return {0.75f, 0.36f, 0.9f, 0.35f};
}

// Compensation +0.5, the developer on: contrast 40, midtone -10, colour
// contrast 60, colour boost 30.
inline State source_boost() {
    State state;
    state.input.camera.exposure.compensation = 0.5f;
    state.input.developer.enabled = true;
    state.input.developer.contrast.value = 40;
    state.input.developer.midtone_point.value = -10;
    state.input.developer.color_contrast.value = 60;
    state.input.developer.color_boost.value = 30;
    return state;
}
inline film_reference::SourceBoostArgs source_boost_args() {
    return {0.5f, 0.4f, -0.1f, 0.6f, 0.3f, true};
}

// Temperature 45, tint -30.
inline State white_balance() {
    State state;
    state.input.wb.temperature.value = 45;
    state.input.wb.tint.value = -30;
    return state;
}
inline std::pair<float, float> white_balance_args() {
    return {0.36f, -0.24f};
}

// Print saturation 40.
inline State saturation() {
    State state;
    state.print_options.saturation.value = 40;
    return state;
}
inline constexpr float saturation_arg = 0.4f;

// Blacks 8, whites 85, impact 0.75 in the Overlay mode.
inline State expand() {
    State state;
    state.expand.blacks.value = 8;
    state.expand.whites.value = 85;
    state.expand.value.impact = 0.75f;
    state.expand.value.mode = 4;
    return state;
}
struct ExpandArgs {
    float black_point, white_point, impact;
    int mode;
};
inline constexpr ExpandArgs expand_args = {0.08f, 0.85f, 0.75f, 4};

// Output opacity 60; the unprocessed frame is test_image(19, 13, unprocessed_seed).
inline State output_blend() {
    State state;
    state.output.opacity.value = 60;
    return state;
}
inline constexpr float output_blend_arg = 0.6f;
inline constexpr uint32_t unprocessed_seed = 22;

// A space with a Rec.709-like gamma stage and a Cineon-like log stage and no
// table; and the compiled-in ACEScct space (its 65^3 tables, the shadow rule).
inline StreamSpace stream_function_space() {
    StreamSpace space;
    space.id = "test_function";
    space.transform_func.is_identity = false;
    auto& g = space.transform_func.cs_params.gamma;
    g = {1, 0.45f, 0.018f, 4.5f, 0.099f, 1.099f, 0.081f};
    auto& l = space.transform_func.cs_params.log;
    l = {1, 10.0f, 0.6f, 0.68f, 1.0f, 0.0108f, 0.01f, 0.15f, 4.0f, 0.1f, std::log2(10.0f)};
    return space;
}
inline StreamSpace stream_aces_space() {
    const processor::video::StreamInputPlugin catalogue(processor::video::StreamInputSettings{3, false, true});
    return catalogue.get_space(0);
}
inline constexpr float stream_impact = 0.8f;

// Yellow 20, magenta -10, cyan 35, exposure preservation 70, opacity 85, the
// Normal mode; toning on: shadows 40, midtones -30, highlights 60.
inline State color_head() {
    State state;
    auto& head = state.print_options.color_head;
    head.yellow.value = 20;
    head.magenta.value = -10;
    head.cyan.value = 35;
    head.preserve_exposure.value = 70;
    head.blending.opacity.value = 85;
    auto& toning = state.print_options.toning;
    toning.enabled = true;
    toning.shadows.value = 40;
    toning.midtones.value = -30;
    toning.highlights.value = 60;
    return state;
}
inline film_reference::ColorHeadArgs color_head_args() {
    return {0.4f, -0.2f, 0.7f, 1.0f, 0.7f, 0.32f, -0.195f, 0.48f, 0.85f, 0};
}

// Gate weave: none (each texel read at its corner, halfway between texels),
// and a shift of 1.5 texels right and 2.5 up on the case image, which keeps
// every read halfway or on a texel (the same with the 8-bit filter weights of
// CUDA hardware) and every sample well away from the frame's edge.
struct WeaveArgs {
    float scale, x, y, angle;
};
inline constexpr WeaveArgs weave_none = {1, 0, 0, 0};
inline constexpr WeaveArgs weave_shift = {1, 1.5f / width, -2.5f / height, 0};
inline State gate_weave(const WeaveArgs& w) {
    State state;
    state.gate_weave.include = true;
    state.gate_weave.enabled = true;
    state.gate_weave.scale = w.scale;
    state.gate_weave.translate_x = w.x;
    state.gate_weave.translate_y = w.y;
    state.gate_weave.angle = w.angle;
    return state;
}

// Vignette: size 45, feather 60, exposure -1, centre (0.2, -0.1), ratio 30,
// opacity 80.
inline State vignette() {
    State state;
    auto& v = state.vignette_options;
    v.gradient[0].value = 45;
    v.gradient[1].value = 60;
    v.exposure.value = -1;
    v.position.coord = {0.2f, -0.1f};
    v.ratio.value = 30;
    v.opacity.value = 80;
    return state;
}
inline film_reference::VignetteArgs vignette_args() {
    return {{0.6f, 0.45f}, 0.45f - 0.6f, 0.45f + 0.6f, -1, 0.3f, 0.8f};
}

}  // namespace vorlance::film_cases
