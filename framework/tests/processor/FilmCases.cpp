// The film stages' cases and benchmark workloads in the backend probe modules
// of the film cross-backend table (FilmTable.cpp holds the table and the host
// references). A stage adds its case bodies here, built from the inputs of
// CrossBackendInputs.h so that the host reference can make the same ones.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CrossBackendInputs.h"
#include "DamageInputs.h"
#include "ProbeCases.h"
#include "vorlance/damage/PatchWarp.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/processor/FilmDamageKernel.h"
#include "vorlance/processor/FilmNormalizeKernel.h"
#include "vorlance/processor/PatchKernel.h"

namespace vorlance::cross_backend {

namespace {

std::vector<float> film_normalize(bool direction, size_t width, size_t height) {
    auto data = test_image(37, 23, 21);
    auto source = make_test_texture(37, 23, 1, TextureDesc::rgba32float, data.data());
    auto destination = make_test_texture(width, height, 1, TextureDesc::rgba32float, nullptr);
    processor::FilmNormalizeKernel(probe_queue(), source, destination, direction, true, "").process();
    return floats_of(destination);
}

// ---- Film damage.

// One launch of the overlay kernel for n patches: records 0 .. n - 1 of
// DamageInputs.h, patch k with the speck of seed 40 + k.
std::vector<float> patch_overlay(int n) {
    auto frame = damage_frame();
    auto source = make_test_texture(damage_frame_width, damage_frame_height, 1, TextureDesc::rgba32float, frame.data());
    auto destination = make_test_texture(damage_frame_width, damage_frame_height, 1, TextureDesc::rgba32float, nullptr);
    std::vector<std::shared_ptr<TextureHolder>> images;
    std::vector<std::shared_ptr<MemoryHolder>> buffers;
    for (int k = 0; k < n; ++k) {
        auto speck = damage_speck(40 + k);
        images.push_back(
            make_test_texture(damage_patch_size, damage_patch_size, 1, TextureDesc::rgba32float, speck.data()));
        const auto bytes = patch_params_bytes(damage_record(k));
        buffers.push_back(MemoryHolder::Make(probe_queue(), bytes.data(), bytes.size()));
    }
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // A one-texel mask, two-dimensional as the kernel's argument is.
    TextureDesc mask_desc;
    mask_desc.width = 1;
    mask_desc.type = TextureDesc::i2d;
    auto mask = mask_desc.make(probe_queue(), one);
    Kernel kernel(probe_queue(), "kernel_vorlance_patch0" + std::to_string(n) + "_overlay", source, destination, true,
                  "");
    kernel.setup_handler = [&](CommandEncoder& encoder) {
        for (int k = 0; k < n; ++k) {
            encoder.set(images[k], 2 + 2 * k);
            encoder.set(buffers[k], 3 + 2 * k);
        }
        encoder.set(mask, 2 * n + 2);
        return CommandEncoder::Size{};
    };
    kernel.process();
    return floats_of(destination);
}

std::vector<float> texture_warp(size_t width, size_t height) {
    auto data = test_image(32, 32, 33);
    auto source = make_test_texture(32, 32, 1, TextureDesc::rgba32float, data.data());
    auto destination = make_test_texture(width, height, 1, TextureDesc::rgba32float, nullptr);
    WarpKernel(probe_queue(), source, destination, damage_warp(), true, "").process();
    return floats_of(destination);
}

// The damage pass over the default layers; with `opacity_zero` the global
// opacity is 0, otherwise the pass is off.
std::vector<float> film_damage(bool opacity_zero) {
    State state;
    state.film_damage.enabled = opacity_zero;
    state.film_damage.opacity.value = 0.0f;
    processor::seed_patch_engines(7);
    auto frame = damage_frame();
    auto source = make_test_texture(damage_frame_width, damage_frame_height, 1, TextureDesc::rgba32float, frame.data());
    auto destination = make_test_texture(damage_frame_width, damage_frame_height, 1, TextureDesc::rgba32float, nullptr);
    processor::FilmDamageKernel(probe_queue(), state, source, destination, true, "").process();
    return floats_of(destination);
}

}  // namespace

const std::map<std::string, CaseBody>& case_bodies() {
    static const std::map<std::string, CaseBody> bodies = {
        {"film_normalize_direction_0", [] { return film_normalize(false, 37, 23); }},
        {"film_normalize_direction_1", [] { return film_normalize(true, 37, 23); }},
        {"film_normalize_resampled", [] { return film_normalize(false, 80, 50); }},
        {"patch01_overlay", [] { return patch_overlay(1); }},
        {"patch02_overlay", [] { return patch_overlay(2); }},
        {"patch03_overlay", [] { return patch_overlay(3); }},
        {"patch04_overlay", [] { return patch_overlay(4); }},
        {"patch05_overlay", [] { return patch_overlay(5); }},
        {"patch06_overlay", [] { return patch_overlay(6); }},
        {"texture_warp", [] { return texture_warp(32, 32); }},
        {"texture_warp_resampled", [] { return texture_warp(40, 24); }},
        {"film_damage_off", [] { return film_damage(false); }},
        {"film_damage_opacity_0", [] { return film_damage(true); }},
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
        // The default dust, hairs and scratches layers with their jitter.
        {"film_damage_1920x1080",
         [] {
             State state;
             state.film_damage.enabled = true;
             processor::seed_patch_engines(11);
             auto data = test_image(1920, 1080, 3);
             auto source = make_test_texture(1920, 1080, 1, TextureDesc::rgba32float, data.data());
             auto destination = make_test_texture(1920, 1080, 1, TextureDesc::rgba32float, nullptr);
             auto kernel =
                 std::make_shared<processor::FilmDamageKernel>(probe_queue(), state, source, destination, true, "");
             return std::function<void()>([kernel] { kernel->process(); });
         }},
    };
    return all;
}

}  // namespace vorlance::cross_backend
