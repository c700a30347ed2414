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
#include "GrainPrintCases.h"

namespace vorlance::cross_backend {

const std::vector<CaseInfo>& case_table() {
    static const std::vector<CaseInfo> table = {
        {"film_normalize_direction_0", 2e-5f, 2e-5f},
        {"film_normalize_direction_1", 2e-5f, 2e-5f},
        {"film_normalize_resampled", 4e-5f, 4e-5f},
        // The grain stages and the print (GrainPrintCases.h). The print LUT:
        // single-precision powers against double, a few units in the last
        // place of values up to 1. Its application: the CUDA stand-in reads the
        // LUT with the hardware's 8-bit filter weights, PoCL and the host
        // exactly, which moves a read by up to 1/512 of the step between LUT
        // texels per axis (steps reach about 0.05 here). The resampler: powers
        // and exponentials in single precision, and a mask read bilinearly
        // (the pass kernel's bound of 1e-5). The noise statistics: each a
        // sample of 65536 texels of a random field, within 0.06 of the ideal
        // noise and of each other (variances of about 0.5 within 12%).
        {"film_print_lut_emulation", 2e-5f, 2e-5f},
        {"film_print_lut_contrast_model", 2e-5f, 2e-5f},
        {"film_print_lut_beyond_the_tables", 2e-5f, 2e-5f},
        {"film_print_apply", 3e-4f, 3e-4f},
        {"film_grain_resampler", 3e-5f, 3e-5f},
        {"film_grain_resampler_masked", 3e-5f, 3e-5f},
        {"film_grain_generator_statistics", 0.06f, 0.06f},
        {"scan_grain_statistics", 0.01f, 0.01f},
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
        // The grain stages and the print: each case has its own inputs.
        {"film_print_lut_emulation",
         [](const reference::HostImage&) { return grain_print_cases::reference_image("film_print_lut_emulation"); }},
        {"film_print_lut_contrast_model",
         [](const reference::HostImage&) {
             return grain_print_cases::reference_image("film_print_lut_contrast_model");
         }},
        {"film_print_lut_beyond_the_tables",
         [](const reference::HostImage&) {
             return grain_print_cases::reference_image("film_print_lut_beyond_the_tables");
         }},
        {"film_print_apply",
         [](const reference::HostImage&) { return grain_print_cases::reference_image("film_print_apply"); }},
        {"film_grain_resampler",
         [](const reference::HostImage&) { return grain_print_cases::reference_image("film_grain_resampler"); }},
        {"film_grain_resampler_masked",
         [](const reference::HostImage&) { return grain_print_cases::reference_image("film_grain_resampler_masked"); }},
        {"film_grain_generator_statistics",
         [](const reference::HostImage&) {
             return grain_print_cases::reference_image("film_grain_generator_statistics");
         }},
        {"scan_grain_statistics",
         [](const reference::HostImage&) { return grain_print_cases::reference_image("scan_grain_statistics"); }},
    };
    const auto found = references.find(case_name);
    if (found == references.end()) throw std::runtime_error("no host reference for " + case_name);
    return found->second(source);
}

}  // namespace vorlance::cross_backend
