// The film stages' cases and benchmark workloads in the backend probe modules
// of the film cross-backend table (FilmTable.cpp holds the table and the host
// references). A stage adds its case bodies here, built from the inputs of
// CrossBackendInputs.h so that the host reference can make the same ones.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CrossBackendInputs.h"
#include "GrainPrintCases.h"
#include "ProbeCases.h"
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
        // The grain stages and the print (GrainPrintCases.h).
        {"film_print_lut_emulation", [] { return grain_print_cases::run("film_print_lut_emulation"); }},
        {"film_print_lut_contrast_model", [] { return grain_print_cases::run("film_print_lut_contrast_model"); }},
        {"film_print_lut_beyond_the_tables", [] { return grain_print_cases::run("film_print_lut_beyond_the_tables"); }},
        {"film_print_apply", [] { return grain_print_cases::run("film_print_apply"); }},
        {"film_grain_resampler", [] { return grain_print_cases::run("film_grain_resampler"); }},
        {"film_grain_resampler_masked", [] { return grain_print_cases::run("film_grain_resampler_masked"); }},
        {"film_grain_generator_statistics", [] { return grain_print_cases::run("film_grain_generator_statistics"); }},
        {"scan_grain_statistics", [] { return grain_print_cases::run("scan_grain_statistics"); }},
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
        // The grain stages and the print (GrainPrintCases.h).
        {"film_grain_1920x1080", [] { return grain_print_cases::workload("film_grain_1920x1080"); }},
        {"film_grain_generator_1920x1080",
         [] { return grain_print_cases::workload("film_grain_generator_1920x1080"); }},
        {"scan_grain_1920x1080", [] { return grain_print_cases::workload("scan_grain_1920x1080"); }},
        {"film_print_1920x1080", [] { return grain_print_cases::workload("film_print_1920x1080"); }},
        {"film_print_lut_bake", [] { return grain_print_cases::workload("film_print_lut_bake"); }},
    };
    return all;
}

}  // namespace vorlance::cross_backend
