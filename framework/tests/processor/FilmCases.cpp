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
#include "vorlance/processor/FilmNormalizeKernel.h"
// Chromatic-aberration reduction, halation, bloom and the optical resolution.
#include <cstdio>

#include "GlowReference.h"
#include "vorlance/gpu/Launches.h"
#include "vorlance/processor/CAReductionKernel.h"
#include "vorlance/processor/FilmBloomKernel.h"
#include "vorlance/processor/HalationBloomMixer.h"
#include "vorlance/processor/HalationKernel.h"
#include "vorlance/processor/OpticalResolution.h"
#include "vorlance/state/State.h"

namespace vorlance::cross_backend {

namespace {

std::vector<float> film_normalize(bool direction, size_t width, size_t height) {
    auto data = test_image(37, 23, 21);
    auto source = make_test_texture(37, 23, 1, TextureDesc::rgba32float, data.data());
    auto destination = make_test_texture(width, height, 1, TextureDesc::rgba32float, nullptr);
    processor::FilmNormalizeKernel(probe_queue(), source, destination, direction, true, "").process();
    return floats_of(destination);
}

// ---- Chromatic-aberration reduction, halation, bloom, the optical resolution.

std::shared_ptr<TextureHolder> glow_source() {
    const auto picture = glow_reference::highlights();
    return make_test_texture(64, 36, 1, TextureDesc::rgba32float, picture.rgba.data());
}

// A multi-pass film kernel from the test picture into a float texture of its size.
template <class K>
std::vector<float> glow_case(const State& state) {
    auto destination = make_test_texture(64, 36, 1, TextureDesc::rgba32float, nullptr);
    std::make_shared<K>(probe_queue(), state, nullptr, nullptr, true, "")->process(glow_source(), destination);
    return floats_of(destination);
}

std::vector<float> emitter_case() {
    auto destination = make_test_texture(64, 36, 1, TextureDesc::rgba32float, nullptr);
    const auto options = processor::FilmBloomKernel::emitter_options(glow_reference::case_state().bloom_options);
    processor::FilmBloomEmitterKernel(probe_queue(), options, nullptr, nullptr, true, "")
        .process(glow_source(), destination);
    return floats_of(destination);
}

std::vector<float> optical_resolution_case() {
    auto data = test_image(37, 23, 31);
    auto source = make_test_texture(37, 23, 1, TextureDesc::rgba32float, data.data());
    auto destination = make_test_texture(37, 23, 1, TextureDesc::rgba32float, nullptr);
    processor::OpticalResolution(probe_queue(), source, destination, {2.5f, 1.0f, 0.0f, 4.0f}, ChannelsTransform{}, 0,
                                 true, "")
        .process();
    return floats_of(destination);
}

// A stage on a 1920 x 1080 half-float frame; its passes are counted once, on
// a first run, and printed.
template <class K>
Workload glow_workload(const char* name, State state) {
    return [name, state] {
        TextureDesc desc;
        desc.width = 1920;
        desc.height = 1080;
        desc.pixel_format = TextureDesc::rgba16float;
        auto data = test_image(1920, 1080, 3);
        auto floats = make_test_texture(1920, 1080, 1, TextureDesc::rgba32float, data.data());
        auto source = TextureHolder::Make(probe_queue(), desc);
        PassKernel(probe_queue(), floats, source, true, "").process();
        auto destination = TextureHolder::Make(probe_queue(), desc);
        auto kernel = std::make_shared<K>(probe_queue(), state, nullptr, nullptr, true, "");
        kernel->set_source(source);
        kernel->set_destination(destination);
        const uint64_t before = launch_count();
        kernel->process();
        std::printf("passes %s: %llu\n", name, static_cast<unsigned long long>(launch_count() - before));
        return std::function<void()>([kernel] { kernel->process(); });
    };
}

}  // namespace

const std::map<std::string, CaseBody>& case_bodies() {
    static const std::map<std::string, CaseBody> bodies = {
        {"film_normalize_direction_0", [] { return film_normalize(false, 37, 23); }},
        {"film_normalize_direction_1", [] { return film_normalize(true, 37, 23); }},
        {"film_normalize_resampled", [] { return film_normalize(false, 80, 50); }},
        // Chromatic-aberration reduction, halation, bloom, the optical resolution.
        {"ca_reduction", [] { return glow_case<processor::CAReductionKernel>(glow_reference::case_state()); }},
        {"halation", [] { return glow_case<processor::HalationKernel>(glow_reference::case_state()); }},
        {"halation_mask_view", [] { return glow_case<processor::HalationKernel>(glow_reference::case_state(true)); }},
        {"film_bloom", [] { return glow_case<processor::FilmBloomKernel>(glow_reference::case_state()); }},
        {"film_bloom_mask_view",
         [] { return glow_case<processor::FilmBloomKernel>(glow_reference::case_state(true)); }},
        {"film_bloom_emitter", emitter_case},
        {"halation_bloom_mixer", [] { return glow_case<processor::HalationBloomMixer>(glow_reference::case_state()); }},
        {"optical_resolution", optical_resolution_case},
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
        // Halation and bloom with the default settings, switched on.
        {"halation_1920x1080",
         glow_workload<processor::HalationKernel>("halation_1920x1080", glow_reference::bench_state())},
        {"film_bloom_1920x1080",
         glow_workload<processor::FilmBloomKernel>("film_bloom_1920x1080", glow_reference::bench_state())},
        {"halation_bloom_mixer_1920x1080",
         glow_workload<processor::HalationBloomMixer>("halation_bloom_mixer_1920x1080", glow_reference::bench_state())},
        {"ca_reduction_1920x1080",
         glow_workload<processor::CAReductionKernel>("ca_reduction_1920x1080", glow_reference::bench_state())},
    };
    return all;
}

}  // namespace vorlance::cross_backend
