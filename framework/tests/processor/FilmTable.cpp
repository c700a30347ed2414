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
#include "GlowReference.h"

namespace vorlance::cross_backend {

const std::vector<CaseInfo>& case_table() {
    static const std::vector<CaseInfo> table = {
        {"film_normalize_direction_0", 2e-5f, 2e-5f},
        {"film_normalize_direction_1", 2e-5f, 2e-5f},
        {"film_normalize_resampled", 4e-5f, 4e-5f},
        // Chromatic-aberration reduction, halation, bloom and the optical
        // resolution. Their chains store intermediates in half floats (the
        // working format): a value that rounds the other way on one backend
        // moves by one unit in 2^-11 and the blurs, the exposure transforms and
        // the layer's powers carry that on. The edge detector's filtered reads
        // differ too: the stand-in's texture unit holds its weights with 8
        // fractional bits, PoCL's in float. The optical resolution runs in
        // floats only (sums of 25 products), as does the emitter into a float
        // destination. The worst differences seen are about a third of these.
        {"ca_reduction", 6e-4f, 6e-4f},
        {"halation", 1e-3f, 1e-3f},
        {"halation_mask_view", 1e-3f, 1e-3f},
        {"film_bloom", 1e-3f, 1e-3f},
        {"film_bloom_mask_view", 1e-3f, 1e-3f},
        {"film_bloom_emitter", 3e-6f, 3e-6f},
        {"halation_bloom_mixer", 1e-3f, 1e-3f},
        {"optical_resolution", 2e-6f, 2e-6f},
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
    using glow = std::vector<double> (*)();
    static const std::map<std::string, glow> glows = {
        {"ca_reduction",
         [] {
             return glow_reference::ca_reduction(glow_reference::highlights(),
                                                 glow_reference::case_state().input.ca_reduction);
         }},
        {"halation",
         [] {
             return glow_reference::halation(glow_reference::highlights(),
                                             glow_reference::case_state().halation_options, nullptr);
         }},
        {"halation_mask_view",
         [] {
             return glow_reference::halation(glow_reference::highlights(),
                                             glow_reference::case_state(true).halation_options, nullptr);
         }},
        {"film_bloom",
         [] {
             return glow_reference::bloom(glow_reference::highlights(), glow_reference::case_state().bloom_options,
                                          nullptr);
         }},
        {"film_bloom_mask_view",
         [] {
             return glow_reference::bloom(glow_reference::highlights(), glow_reference::case_state(true).bloom_options,
                                          nullptr);
         }},
        {"film_bloom_emitter",
         [] {
             return glow_reference::emitter(glow_reference::highlights(),
                                            glow_reference::emitter_options(glow_reference::case_state().bloom_options),
                                            false);
         }},
        {"halation_bloom_mixer",
         [] { return glow_reference::halation_bloom(glow_reference::highlights(), glow_reference::case_state()); }},
        {"optical_resolution",
         [] {
             return glow_reference::optical_resolution(reference::HostImage{37, 23, test_image(37, 23, 31)},
                                                       {2.5f, 1.0f, 0.0f, 4.0f});
         }},
    };
    if (const auto glow_case = glows.find(case_name); glow_case != glows.end()) {
        const auto values = glow_case->second();
        return std::vector<float>(values.begin(), values.end());
    }
    const auto found = references.find(case_name);
    if (found == references.end()) throw std::runtime_error("no host reference for " + case_name);
    return found->second(source);
}

}  // namespace vorlance::cross_backend
