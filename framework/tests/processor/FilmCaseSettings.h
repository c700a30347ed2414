#pragma once
// The settings of the film cross-backend cases, shared by the probe modules
// (FilmCases.cpp) and the host references (FilmTable.cpp): each stage's look
// state and the arguments that state binds, written out from the stage's
// mapping of its controls.

#include <cstdint>

#include "FilmReference.h"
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

}  // namespace vorlance::film_cases
