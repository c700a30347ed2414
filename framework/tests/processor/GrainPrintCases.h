#pragma once
// The cross-backend cases and benchmark workloads of the grain stages and the
// print: run() and workload() live in the probe modules (GrainPrintCases.cpp),
// reference_image() computes a case's host reference from the same inputs.
//
// The grain noise hashes float bits and sin of large arguments, so the two
// backends (which round and contract differently) draw different grain from
// one timer: the noise cases give statistics of the grain (mean, variance,
// correlations), which both backends and the ideal noise of the parameters
// share; the resampler runs over a given grain texture and meets its
// reference texel by texel.

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "CrossBackendInputs.h"
#include "FilmGrainReference.h"
#include "FilmPrintReference.h"
#include "HostReference.h"

namespace vorlance::cross_backend::grain_print_cases {

// Probe side.
std::vector<float> run(const std::string& name);
std::function<void()> workload(const std::string& name);

// The inputs.
constexpr int frame_width = 64;
constexpr int frame_height = 36;
constexpr int grain_width = 157;
constexpr int grain_height = 89;
constexpr int noise_size = 256;

inline reference::HostImage frame() {
    return {frame_width, frame_height, test_image(frame_width, frame_height, 31)};
}
// A grain texture around 0.5, some of it beyond 0 .. 1 as the float grain is.
inline reference::HostImage grain_texture() {
    reference::HostImage g{grain_width, grain_height, test_image(grain_width, grain_height, 47)};
    for (size_t i = 3; i < g.rgba.size(); i += 4) g.rgba[i] = 1.0f;
    return g;
}
inline reference::HostImage mask_texture() {
    reference::HostImage m{32, 18, test_image(32, 18, 5)};
    for (float& v : m.rgba) v = std::fabs(v);
    return m;
}

// The print settings of the print cases, mapped.
inline film_reference::PrintSettings print_settings(const std::string& name) {
    if (name == "film_print_lut_emulation") return {0.0f, true, 0.0f, 4.0f, 0.0f, 200};
    if (name == "film_print_lut_contrast_model") return {1.25f, true, -0.2f, 3.0f, 0.4f, 100};
    if (name == "film_print_lut_beyond_the_tables") return {-4.5f, false, 0.3f, 0.0f, -0.5f, 200};
    return {0.6f, false, -0.2f, 3.0f, 0.3f, 200};  // film_print_apply
}

// The resampler's levels: the defaults, or stronger ones with the mask.
inline film_reference::GrainWeights grain_weights(bool masked) {
    return masked ? film_reference::GrainWeights{film_reference::grain_response_of(80, 0, 100),
                                                 film_reference::grain_response_of(50, 0, 100),
                                                 film_reference::grain_response_of(75, 0, 100),
                                                 film_reference::grain_response_of(100, 0, 100)}
                  : film_reference::GrainWeights{
                        film_reference::grain_response_of(20, 0, 100), film_reference::grain_response_of(50, 0, 100),
                        film_reference::grain_response_of(75, 0, 100), film_reference::grain_response_of(50, 0, 100)};
}

// The statistics of the generator's red channel over a black frame, unturned
// with cells of 4 texels: mean, variance, the correlations of neighbours 1
// texel apart across and down and 8 apart across; then the correlation of
// red with green at a colour mix of 0.5. Of any image of noise_size^2 texels.
inline std::vector<float> grain_statistics(const std::vector<float>& image) {
    const auto near = film_reference::channel_stats(image, noise_size, noise_size, 0, 1);
    const auto far = film_reference::channel_stats(image, noise_size, noise_size, 0, 8);
    return {float(near.mean),          float(near.variance),
            float(near.correlation_x), float(near.correlation_y),
            float(far.correlation_x),  float(film_reference::channel_correlation(image, 0, 1))};
}

// The statistics of the scan grain's red channel over a grey frame: mean and
// variance.
inline std::vector<float> scan_statistics(const std::vector<float>& image) {
    const auto s = film_reference::channel_stats(image, noise_size, noise_size, 0, 1);
    return {float(s.mean), float(s.variance)};
}
constexpr float scan_grey = 0.45f;

inline std::vector<float> reference_image(const std::string& name) {
    if (name.rfind("film_print_lut", 0) == 0) return film_reference::print_lut(print_settings(name));
    if (name == "film_print_apply") return film_reference::film_print(frame(), print_settings(name));
    if (name == "film_grain_resampler" || name == "film_grain_resampler_masked") {
        const bool masked = name == "film_grain_resampler_masked";
        const auto mask = mask_texture();
        return film_reference::film_grain_resample(frame(), grain_texture(), 1.0f, grain_weights(masked),
                                                   masked ? &mask : nullptr);
    }
    if (name == "film_grain_generator_statistics") {
        // The ideal noise at the generator's lattice positions; green mixes
        // in a second field by 0.5.
        std::vector<float> ideal;
        for (int y = 0; y < noise_size; ++y)
            for (int x = 0; x < noise_size; ++x) {
                const double r = film_reference::ideal_grain_noise(x / 4.0, y / 4.0, 0.0, 3u);
                const double g = 0.5 * r + 0.5 * film_reference::ideal_grain_noise(x / 4.0, y / 4.0, 1.0, 3u);
                ideal.insert(ideal.end(), {float(r + 0.5), float(g + 0.5), 0.0f, 1.0f});
            }
        return grain_statistics(ideal);
    }
    if (name == "scan_grain_statistics") {
        // The overlay of the ideal noise, sampled at scattered positions, on
        // the grey frame with the levels of amount 100.
        const film_reference::GrainWeights w{
            0.5 * film_reference::grain_response_of(100, 0, 100), film_reference::grain_response_of(50, 0, 100),
            film_reference::grain_response_of(75, 0, 100), film_reference::grain_response_of(50, 0, 100)};
        std::mt19937 positions(13u);
        std::uniform_real_distribution<double> at(0.0, 4096.0);
        std::vector<float> model;
        for (int i = 0; i < noise_size * noise_size; ++i) {
            const double noise = film_reference::ideal_grain_noise(at(positions), at(positions), 0.0, 21u);
            const auto out =
                film_reference::grain_overlay({scan_grey, scan_grey, scan_grey, 1.0}, {noise + 0.5, 0, 0}, w);
            model.insert(model.end(), {float(out[0]), 0.0f, 0.0f, 1.0f});
        }
        return scan_statistics(model);
    }
    throw std::runtime_error("no host reference for " + name);
}

}  // namespace vorlance::cross_backend::grain_print_cases
