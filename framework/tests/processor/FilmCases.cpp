// The film stages' cases and benchmark workloads in the backend probe modules
// of the film cross-backend table (FilmTable.cpp holds the table and the host
// references). A stage adds its case bodies here, built from the inputs of
// CrossBackendInputs.h so that the host reference can make the same ones.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CrossBackendInputs.h"
#include "ProbeCases.h"
#include "ProfileCases.h"
#include "vorlance/processor/FilmNormalizeKernel.h"

namespace vorlance::cross_backend {

namespace {

std::vector<float> film_normalize(bool direction, size_t width, size_t height) {
    auto data = test_image(37, 23, 21);
    auto source = make_test_texture(37, 23, 1, TextureDesc::rgba32float, data.data());
    auto destination = make_test_texture(width, height, 1, TextureDesc::rgba32float, nullptr);
    processor::FilmNormalizeKernel(probe_queue(), source, destination, direction, true, "").process();
    return floats_of(destination);
}

}  // namespace

const std::map<std::string, CaseBody>& case_bodies() {
    static const std::map<std::string, CaseBody> bodies = {
        {"film_normalize_direction_0", [] { return film_normalize(false, 37, 23); }},
        {"film_normalize_direction_1", [] { return film_normalize(true, 37, 23); }},
        {"film_normalize_resampled", [] { return film_normalize(false, 80, 50); }},
        // The profile stages (ProfileCases.h).
        {"film_profile_normal", [] { return profile_cases::run("film_profile_normal"); }},
        {"film_profile_under_compressed", [] { return profile_cases::run("film_profile_under_compressed"); }},
        {"film_profile_over_paper", [] { return profile_cases::run("film_profile_over_paper"); }},
        {"film_profile_with_specials", [] { return profile_cases::run("film_profile_with_specials"); }},
        {"film_profile_resampled", [] { return profile_cases::run("film_profile_resampled"); }},
        {"film_profile_missing_copies", [] { return profile_cases::run("film_profile_missing_copies"); }},
        {"camera_profile", [] { return profile_cases::run("camera_profile"); }},
        {"camera_profile_with_specials", [] { return profile_cases::run("camera_profile_with_specials"); }},
        {"camera_profile_resampled", [] { return profile_cases::run("camera_profile_resampled"); }},
    };
    return bodies;
}

const std::map<std::string, Workload>& workloads() {
    static const std::map<std::string, Workload> all = {
        {"film_normalize_1920x1080",
         [] {
             auto data = test_image(1920, 1080, 3);
             auto source = make_test_texture(1920, 1080, 1, TextureDesc::rgba32float, data.data());
             auto destination = make_test_texture(1920, 1080, 1, TextureDesc::rgba32float, nullptr);
             auto kernel =
                 std::make_shared<processor::FilmNormalizeKernel>(probe_queue(), source, destination, false, true, "");
             return std::function<void()>([kernel] { kernel->process(); });
         }},
        // The profile stages (ProfileCases.h).
        {"film_profile_1920x1080", [] { return profile_cases::workload(false); }},
        {"camera_profile_1920x1080", [] { return profile_cases::workload(true); }},
    };
    return all;
}

}  // namespace vorlance::cross_backend
