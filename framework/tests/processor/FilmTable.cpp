// The film cross-backend table: every film stage's cases give the same image
// on the CUDA stand-in and on PoCL, and the image of the stage's host
// reference (FilmReference.h), within the tolerances stated per case. A stage
// adds its rows here and its case bodies in FilmCases.cpp.
//
// Film normalize runs two powers per channel in single precision; PoCL builds
// the program with -cl-unsafe-math-optimizations and the stand-in calls the
// host's powf, so results differ by a few units in the last place (values
// here reach about 3.5). A resampled read may differ by 1e-5 before the
// curves (the pass kernel's bound), which they steepen by up to 12.92 / 4.5.
//
// The patch overlay runs a square root of two powers per patch texel, a sine
// and a cosine per patch, in single precision: a few units in the last place
// per patch, up to 2e-5 after six patches over values up to 1.25. The image
// positions are truncated to texels; the records put no position on a texel
// border, so no texel is read from another place on one side than on the
// other. The texture warp reads texels unchanged (equal size) or bilinearly
// (resampled, the pass kernel's bound). The damage pass off, and at opacity
// 0, copies its source exactly.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "CrossBackend.h"
#include "CrossBackendInputs.h"
#include "DamageInputs.h"
#include "DamageReference.h"
#include "FilmReference.h"

namespace vorlance::cross_backend {

namespace {

std::vector<float> patch_overlay_reference(int n) {
    const reference::HostImage frame{damage_frame_width, damage_frame_height, damage_frame()};
    std::vector<damage_reference::Patch> patches;
    for (int k = 0; k < n; ++k) {
        patches.push_back({{damage_patch_size, damage_patch_size, damage_speck(40 + k)}, damage_record(k)});
    }
    return damage_reference::stamp(frame, patches);
}

std::vector<float> texture_warp_reference(int width, int height) {
    return damage_reference::warp_image({32, 32, test_image(32, 32, 33)}, width, height, damage_warp());
}

}  // namespace

const std::vector<CaseInfo>& case_table() {
    static const std::vector<CaseInfo> table = {
        {"film_normalize_direction_0", 2e-5f, 2e-5f},
        {"film_normalize_direction_1", 2e-5f, 2e-5f},
        {"film_normalize_resampled", 4e-5f, 4e-5f},
        {"patch01_overlay", 2e-5f, 2e-5f},
        {"patch02_overlay", 2e-5f, 2e-5f},
        {"patch03_overlay", 2e-5f, 2e-5f},
        {"patch04_overlay", 2e-5f, 2e-5f},
        {"patch05_overlay", 2e-5f, 2e-5f},
        {"patch06_overlay", 2e-5f, 2e-5f},
        {"texture_warp", 0.0f, 0.0f},
        {"texture_warp_resampled", 1e-5f, 1e-5f},
        {"film_damage_off", 0.0f, 0.0f},
        {"film_damage_opacity_0", 0.0f, 0.0f},
    };
    return table;
}

std::vector<float> reference_image(const std::string& case_name) {
    const reference::HostImage source{37, 23, test_image(37, 23, 21)};
    static const std::map<std::string, std::vector<float> (*)(const reference::HostImage&)> references = {
        {"film_normalize_direction_0",
         [](const reference::HostImage& s) { return film_reference::film_normalize(s, 37, 23, false); }},
        {"film_normalize_direction_1",
         [](const reference::HostImage& s) { return film_reference::film_normalize(s, 37, 23, true); }},
        {"film_normalize_resampled",
         [](const reference::HostImage& s) { return film_reference::film_normalize(s, 80, 50, false); }},
    };
    if (case_name.rfind("patch0", 0) == 0) return patch_overlay_reference(case_name[6] - '0');
    if (case_name == "texture_warp") return texture_warp_reference(32, 32);
    if (case_name == "texture_warp_resampled") return texture_warp_reference(40, 24);
    if (case_name.rfind("film_damage_", 0) == 0) return damage_frame();
    const auto found = references.find(case_name);
    if (found == references.end()) throw std::runtime_error("no host reference for " + case_name);
    return found->second(source);
}

}  // namespace vorlance::cross_backend
