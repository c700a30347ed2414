#pragma once
// The inputs of the film damage cases of the cross-backend table, made alike
// in each backend's probe module (FilmCases.cpp) and in the test, which
// computes the host reference from them (FilmTable.cpp).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "CrossBackendInputs.h"
#include "vorlance/damage/PatchParams.h"

namespace vorlance::cross_backend {

constexpr int damage_frame_width = 64;
constexpr int damage_frame_height = 48;
constexpr int damage_patch_size = 16;

inline std::vector<float> damage_frame() {
    return test_image(damage_frame_width, damage_frame_height, 31);
}

// A 16 x 16 speck: a tinted disc fading to black at its rim, alpha from 0.5.
inline std::vector<float> damage_speck(uint32_t seed) {
    auto image = test_image(damage_patch_size, damage_patch_size, seed);
    for (int y = 0; y < damage_patch_size; ++y)
        for (int x = 0; x < damage_patch_size; ++x) {
            float* p = &image[(y * damage_patch_size + x) * 4];
            const float level = std::max(0.0f, 1.0f - std::hypot(x - 6.5f, y - 8.0f) / 7.0f);
            for (int c = 0; c < 3; ++c) p[c] = level * (0.5f + 0.4f * std::clamp(p[c], 0.0f, 1.0f));
            p[3] = 0.5f + 0.5f * std::clamp(p[3], 0.0f, 1.0f);
        }
    return image;
}

// The perspective matrix, column by column, of the corner offsets (0.13,
// 0.07, -0.11, 0.09, 0.06, -0.04, 0.03, 0.12), rounded to floats.
inline std::array<float, 9> damage_warp() {
    return {0.770569384f,   -0.154066771f, -0.14833048f, 0.0940592885f, 0.767501056f,
            -0.0456977785f, 0.0299999993f, 0.119999997f, 1.0f};
}

// Patch k of the overlay cases: placed, turned, flipped and inverted in turn.
inline patch_params_t damage_record(int k) {
    patch_params_t r;
    r.position = {0.2f + 0.12f * k, 0.3f + 0.08f * k};
    r.scale = {k % 2 ? 0.5f : 1.0f, k % 3 ? 1.0f : 2.0f};
    r.viewport_scale = k % 2 ? 0.5f : 1.0f;
    r.angle = 0.3f * k;
    r.opacity = 0.5f + 0.1f * k;
    r.chromaticity = 1.0f - 0.15f * k;
    r.inverse = k % 3 == 1;
    r.flip_horizontal = k % 2 == 0;
    r.flip_vertical = k == 3;
    r.overlay = k == 5;
    if (k == 2) r.warp = damage_warp();
    return r;
}

}  // namespace vorlance::cross_backend
