#pragma once
// The cross-backend cases of the profile stages, as the probe modules run
// them (ProfileCases.cpp) and the table computes their host references
// (FilmTable.cpp): the fixture profiles of ProfileFixture.h on the inputs of
// CrossBackendInputs.h.

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CrossBackendInputs.h"
#include "FilmReference.h"
#include "ProfileFixture.h"

namespace vorlance::cross_backend::profile_cases {

struct case_t {
    const char* name;
    bool camera;    // the camera profile stage; else the film profile stage
    bool specials;  // image_with_specials (64 x 48); else test_image(37, 23, 31)
    bool missing;   // the profile's file is not there: the pass is a copy
    int width;      // of the destination
    int height;
    film_reference::film_profile_settings_t film;  // opacity and impact as kernel values (0 .. 1)
};

inline const std::vector<case_t>& cases() {
    static const std::vector<case_t> all = {
        {"film_profile_normal", false, false, false, 37, 23, {1.0f, 0.0f, false, 1.0f, false}},
        {"film_profile_under_compressed", false, false, false, 37, 23, {0.8f, -1.0f, true, 0.6f, false}},
        {"film_profile_over_paper", false, false, false, 37, 23, {1.0f, 0.5f, true, 1.0f, true}},
        {"film_profile_with_specials", false, true, false, 64, 48, {1.0f, -0.5f, true, 1.0f, true}},
        {"film_profile_resampled", false, false, false, 80, 50, {1.0f, 1.0f, false, 1.0f, false}},
        {"film_profile_missing_copies", false, true, true, 64, 48, {}},
        {"camera_profile", true, false, false, 37, 23, {}},
        {"camera_profile_with_specials", true, true, false, 64, 48, {}},
        {"camera_profile_resampled", true, false, false, 80, 50, {}},
    };
    return all;
}

inline const case_t& find(const std::string& name) {
    for (const case_t& c : cases()) {
        if (name == c.name) return c;
    }
    throw std::runtime_error("no profile case " + name);
}

inline reference::HostImage source_of(const case_t& c) {
    return c.specials ? reference::HostImage{64, 48, image_with_specials()}
                      : reference::HostImage{37, 23, test_image(37, 23, 31)};
}

// What the case's stage should make of its source.
inline std::vector<float> reference_image(const std::string& name) {
    const case_t& c = find(name);
    const auto source = source_of(c);
    if (c.missing) return source.rgba;
    if (c.camera) {
        static const auto lut = profile_test::host_lut(profile_test::camera_lut());
        return film_reference::camera_profile(source, c.width, c.height, lut);
    }
    static const auto under = profile_test::host_lut(profile_test::under_lut());
    static const auto normal = profile_test::host_lut(profile_test::normal_lut());
    static const auto over = profile_test::host_lut(profile_test::over_lut());
    return film_reference::film_profile(source, c.width, c.height, under, normal, over, c.film);
}

// The plain 3D LUT kernel beside the film profile stage
// (kernel_color_deep_transform): the normal LUT of the fixture as a 3D
// texture of floats, mixed with the source by an impact.
struct deep_transform_case_t {
    const char* name;
    bool specials;  // as in case_t
    int width;
    int height;
    float impact;
};
inline const std::vector<deep_transform_case_t>& deep_transform_cases() {
    static const std::vector<deep_transform_case_t> all = {
        {"color_deep_transform_with_specials", true, 64, 48, 0.7f},
        {"color_deep_transform_resampled", false, 80, 50, 1.0f},
    };
    return all;
}
inline const deep_transform_case_t& find_deep_transform(const std::string& name) {
    for (const deep_transform_case_t& c : deep_transform_cases()) {
        if (name == c.name) return c;
    }
    throw std::runtime_error("no deep transform case " + name);
}
// The LUT's entries as RGBA floats, red fastest.
inline std::vector<float> deep_transform_lut_texels(const film_reference::HostLut& lut) {
    std::vector<float> texels;
    for (const auto& e : lut.entries) texels.insert(texels.end(), {float(e[0]), float(e[1]), float(e[2]), 1.0f});
    return texels;
}
inline std::vector<float> deep_transform_reference(const std::string& name) {
    const deep_transform_case_t& c = find_deep_transform(name);
    const auto source = source_of({c.name, false, c.specials, false, c.width, c.height, {}});
    static const auto lut = profile_test::host_lut(profile_test::normal_lut());
    return film_reference::profile_stage_image(source, c.width, c.height, [&](const std::array<float, 4>& in) {
        const auto read = lut.read({in[0], in[1], in[2]});
        std::array<float, 4> out{0.0f, 0.0f, 0.0f, in[3]};
        // The mix as the devices form it in single precision (a + (b - a)
        // t), so that a colour of 1e30 rounds alike on the three sides.
        for (int k = 0; k < 3; ++k) out[k] = reference::ref_mix(in[k], float(read[k]), c.impact);
        return out;
    });
}

// Runs the case's stage on this probe module's backend (ProfileCases.cpp).
std::vector<float> run(const std::string& name);
std::vector<float> run_deep_transform(const std::string& name);
// The stage on a 1920 x 1080 frame, for the benchmark.
std::function<void()> workload(bool camera);

}  // namespace vorlance::cross_backend::profile_cases
