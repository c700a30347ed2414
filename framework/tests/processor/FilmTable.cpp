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
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "CrossBackend.h"
#include "CrossBackendInputs.h"
#include "FilmReference.h"
#include "ProfileCases.h"

namespace vorlance::cross_backend {

const std::vector<CaseInfo>& case_table() {
    static const std::vector<CaseInfo> table = {
        {"film_normalize_direction_0", 2e-5f, 2e-5f},
        {"film_normalize_direction_1", 2e-5f, 2e-5f},
        {"film_normalize_resampled", 4e-5f, 4e-5f},
        // The profile stages (ProfileCases.h): the CUDA stand-in reads a LUT
        // with the hardware's 8-bit filter weights, PoCL and the host exactly,
        // so both comparisons take the filtered-read bound of the stage's LUTs
        // (ProfileFixture.h); a resampled read may differ by 1e-5 before the
        // lookup (the pass kernel's bound), which the LUTs steepen by up to
        // about 3. A colour with a NaN or infinite channel reads NaN in all
        // three channels on both, and a pass without its profile copies
        // exactly.
        {"film_profile_normal", profile_test::film_tolerance(true), profile_test::film_tolerance(true)},
        {"film_profile_under_compressed", profile_test::film_tolerance(true), profile_test::film_tolerance(true)},
        {"film_profile_over_paper", profile_test::film_tolerance(true), profile_test::film_tolerance(true)},
        {"film_profile_with_specials", profile_test::film_tolerance(true), profile_test::film_tolerance(true)},
        {"film_profile_resampled", profile_test::film_tolerance(true) + 3e-5f,
         profile_test::film_tolerance(true) + 3e-5f},
        {"film_profile_missing_copies", 0.0f, 0.0f},
        {"camera_profile", profile_test::camera_tolerance(true), profile_test::camera_tolerance(true)},
        {"camera_profile_with_specials", profile_test::camera_tolerance(true), profile_test::camera_tolerance(true)},
        {"camera_profile_resampled", profile_test::camera_tolerance(true) + 3e-5f,
         profile_test::camera_tolerance(true) + 3e-5f},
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
        // The profile stages: each case has its own source (ProfileCases.h).
        {"film_profile_normal",
         [](const reference::HostImage&) { return profile_cases::reference_image("film_profile_normal"); }},
        {"film_profile_under_compressed",
         [](const reference::HostImage&) { return profile_cases::reference_image("film_profile_under_compressed"); }},
        {"film_profile_over_paper",
         [](const reference::HostImage&) { return profile_cases::reference_image("film_profile_over_paper"); }},
        {"film_profile_with_specials",
         [](const reference::HostImage&) { return profile_cases::reference_image("film_profile_with_specials"); }},
        {"film_profile_resampled",
         [](const reference::HostImage&) { return profile_cases::reference_image("film_profile_resampled"); }},
        {"film_profile_missing_copies",
         [](const reference::HostImage&) { return profile_cases::reference_image("film_profile_missing_copies"); }},
        {"camera_profile",
         [](const reference::HostImage&) { return profile_cases::reference_image("camera_profile"); }},
        {"camera_profile_with_specials",
         [](const reference::HostImage&) { return profile_cases::reference_image("camera_profile_with_specials"); }},
        {"camera_profile_resampled",
         [](const reference::HostImage&) { return profile_cases::reference_image("camera_profile_resampled"); }},
    };
    const auto found = references.find(case_name);
    if (found == references.end()) throw std::runtime_error("no host reference for " + case_name);
    return found->second(source);
}

}  // namespace vorlance::cross_backend
