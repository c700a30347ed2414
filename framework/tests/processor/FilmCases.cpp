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
#include "vorlance/foundation/BuiltinData.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/image/OverscanAssembler.h"
#include "vorlance/image/OverscanKernel.h"
#include "vorlance/image/ViewerOverlays.h"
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

std::shared_ptr<TextureHolder> input(size_t width, size_t height, uint32_t seed) {
    auto data = test_image(width, height, seed);
    return make_test_texture(width, height, 1, TextureDesc::rgba32float, data.data());
}

std::shared_ptr<TextureHolder> output(size_t width, size_t height) {
    return make_test_texture(width, height, 1, TextureDesc::rgba32float, nullptr);
}

// --- viewer overlays and the overscan's gate layer ---------------------------

std::vector<float> overlay_image() {
    auto destination = output(37, 23);
    OverlayKernel(probe_queue(), input(37, 23, 21), destination, input(37, 23, 22),
                  OverlayKernel::Options{0.7f, true, false}, 0, true, "")
        .process();
    return floats_of(destination);
}

std::vector<float> false_color() {
    auto destination = output(37, 23);
    FalseColorsKernel(probe_queue(), FalseColorsKernel::Options{false}, input(37, 23, 23), destination, true, "")
        .process();
    return floats_of(destination);
}

std::vector<float> clipping_colors() {
    auto destination = output(37, 23);
    ClippingColorsKernel(probe_queue(), 0.2f, 0.8f, input(37, 23, 21), destination, true, "").process();
    return floats_of(destination);
}

std::vector<float> viewport_overlay() {
    auto destination = output(37, 23);
    ViewportOverlayKernel(probe_queue(), destination, destination, input(20, 11, 24), math::float2{5.6f, 3.2f}, true,
                          "")
        .process();
    return floats_of(destination);
}

// The layer's floats, then the mask's.
std::vector<float> overscan_assemble(float exposure) {
    overscan_params_t params = default_overscan_params();
    params.perforation.l_offset.y = 0.1f;
    params.perforation.r_offset = {1.0f - 5.0f / 37.0f, -0.1f};
    params.perforation.right_opacity = 0.8f;
    params.perforation.exposure = exposure;
    auto layer = output(37, 23);
    OverscanAssembleKernel kernel(probe_queue(), layer, layer, input(10, 23, 31), input(10, 23, 32), input(17, 6, 33),
                                  input(17, 6, 34), input(5, 23, 35), input(5, 23, 36), params, true, "");
    kernel.process();
    auto out = floats_of(layer);
    const auto mask = floats_of(kernel.get_damage_mask());
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}

std::vector<float> overscan_overlay() {
    auto destination = output(37, 23);
    OverscanOverlayKernel(probe_queue(), input(37, 23, 25), destination, input(37, 13, 26), 1.0f, true, "").process();
    return floats_of(destination);
}

std::vector<float> overscan_fill() {
    auto destination = output(37, 23);
    fill_texture(destination, math::float4{0.25f, -0.5f, 1.5f, 0.75f});
    return floats_of(destination);
}

}  // namespace

const std::map<std::string, CaseBody>& case_bodies() {
    static const std::map<std::string, CaseBody> bodies = {
        {"film_normalize_direction_0", [] { return film_normalize(false, 37, 23); }},
        {"film_normalize_direction_1", [] { return film_normalize(true, 37, 23); }},
        {"film_normalize_resampled", [] { return film_normalize(false, 80, 50); }},
        {"overlay_image", overlay_image},
        {"false_color", false_color},
        {"clipping_colors", clipping_colors},
        {"viewport_overlay", viewport_overlay},
        {"overscan_assemble", [] { return overscan_assemble(0.5f); }},
        {"overscan_assemble_darker", [] { return overscan_assemble(-1.0f); }},
        {"overscan_overlay", overscan_overlay},
        {"overscan_fill", overscan_fill},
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
        {"overscan_1920x1080",
         [] {
             // The default gate; every gate and strip frame is decoded and
             // fitted by the first runs (the gate cache keeps them), so the
             // measured runs are the pass itself.
             State state;
             state.overscan.enabled = true;
             auto kernel = std::make_shared<OverscanKernel>(probe_queue(), state, input(1920, 1080, 3),
                                                            output(1920, 1080), true, "");
             // Its sub-kernels take the library's wait flag: set it for the
             // run, so that the run is timed to its end.
             auto run = [kernel] {
                 const bool previous = default_wait_until_completed.exchange(true);
                 kernel->process();
                 default_wait_until_completed = previous;
             };
             for (int i = 0; i < 30; ++i) run();
             return std::function<void()>(run);
         }},
    };
    return all;
}

}  // namespace vorlance::cross_backend
