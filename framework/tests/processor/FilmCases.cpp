// The film stages' cases and benchmark workloads in the backend probe modules
// of the film cross-backend table (FilmTable.cpp holds the table and the host
// references). A stage adds its case bodies here, built from the inputs of
// CrossBackendInputs.h so that the host reference can make the same ones.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CrossBackendInputs.h"
#include "FilmCaseSettings.h"
#include "GrainPrintCases.h"
#include "ProbeCases.h"
#include "ProfileCases.h"
#include "vorlance/foundation/BuiltinData.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/image/OverscanAssembler.h"
#include "vorlance/image/OverscanKernel.h"
#include "vorlance/image/ViewerOverlays.h"
#include "vorlance/processor/ColorHeadKernel.h"
#include "vorlance/processor/FilmCompression.h"
#include "vorlance/processor/FilmExpandKernel.h"
#include "vorlance/processor/FilmNormalizeKernel.h"
#include "vorlance/processor/FilmSaturationKernel.h"
#include "vorlance/processor/GateWeaveKernel.h"
#include "vorlance/processor/OutputBlendKernel.h"
#include "vorlance/processor/SourceBoost.h"
#include "vorlance/processor/StreamTransform.h"
#include "vorlance/processor/VignetteKernel.h"
#include "vorlance/processor/WBKernel.h"
// Chromatic-aberration reduction, halation, bloom and the optical resolution.
#include <cstdio>

#include "DamageInputs.h"
#include "GlowReference.h"
#include "ProbeCases.h"
#include "vorlance/damage/PatchWarp.h"
#include "vorlance/gpu/Launches.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/processor/CAReductionKernel.h"
#include "vorlance/processor/FilmBloomKernel.h"
#include "vorlance/processor/FilmDamageKernel.h"
#include "vorlance/processor/FilmNormalizeKernel.h"
#include "vorlance/processor/HalationBloomMixer.h"
#include "vorlance/processor/HalationKernel.h"
#include "vorlance/processor/OpticalResolution.h"
#include "vorlance/processor/PatchKernel.h"
#include "vorlance/state/State.h"

namespace vorlance::cross_backend {

namespace {

using Texture = std::shared_ptr<TextureHolder>;
// Makes a stage over a source and a destination.
using MakeStage = std::function<std::shared_ptr<Kernel>(const Texture&, const Texture&)>;

// The stage over the 37 x 23 case image into a destination of width x height.
std::vector<float> run_case(const MakeStage& make, size_t width, size_t height) {
    // The source keeps its 37 x 23 size whatever the destination is, so a case with another
    // destination size makes the stage resample: film_compression_resampled goes from 37 x 23 to
    // 61 x 40, and color_head_resampled goes down to 30 x 19.
    auto data = test_image(film_cases::width, film_cases::height, film_cases::seed);
    auto source = make_test_texture(film_cases::width, film_cases::height, 1, TextureDesc::rgba32float, data.data());
    auto destination = make_test_texture(width, height, 1, TextureDesc::rgba32float, nullptr);
    // The maker only builds the stage; the launch happens here, on a temporary that ends with this
    // statement. The result is therefore read from the destination texture, which this function
    // still holds, and not from the stage.
    make(source, destination)->process();
    return floats_of(destination);
}

// Needs its own maker because the kernel takes the direction after the two textures, an order
// with_state cannot produce. The flag goes to the kernel unchanged; the resampled case uses false,
// with an 80 x 50 destination.
std::vector<float> film_normalize(bool direction, size_t width, size_t height) {
    return run_case(
        [direction](const Texture& s, const Texture& d) {
            return std::make_shared<processor::FilmNormalizeKernel>(probe_queue(), s, d, direction, true, "");
        },
        width, height);
}

// The state is the whole look state or the part of it the stage takes.
template <class Stage, class S>
MakeStage with_state(const S& state) {
    // The closure takes its own copy of the state. Callers pass a member of a temporary, such as
    // compression().film_compression, which is gone once the calling expression ends, so capturing
    // by reference would tie the maker to that expression.
    return [state](const Texture& s, const Texture& d) {
        // Fits stages whose constructor takes queue, state, source, destination, flag and string
        // in this order. A stage with another order needs a maker of its own, as stream_stage and
        // output_blend_stage have.
        return std::make_shared<Stage>(probe_queue(), state, s, d, true, "");
    };
}

// The space is copied into the maker, since callers pass a temporary. Both directions and the
// benchmark run at the same stream_impact of 0.8, so a reference for any of them has to apply that
// value too.
MakeStage stream_stage(const StreamSpace& space, VRLN_TransformDirection direction) {
    return [space, direction](const Texture& s, const Texture& d) {
        return std::make_shared<processor::StreamTransform>(probe_queue(), s, d, space, direction,
                                                            film_cases::stream_impact, true, "");
    };
}

// The output blend of the case image with a smaller unprocessed frame.
MakeStage output_blend_stage(const std::shared_ptr<TextureHolder>& unprocessed) {
    // Capturing the shared pointer by value keeps the unprocessed frame alive as long as the
    // maker. Its size is left to the caller: the case passes 19 x 13 and the benchmark a full 1920
    // x 1080 half-float frame.
    return [unprocessed](const Texture& s, const Texture& d) {
        // Passes only the output part of the look state. Its opacity control of 60 corresponds to
        // the 0.6 in output_blend_arg, so the two have to be changed together.
        return std::make_shared<processor::OutputBlendKernel>(probe_queue(), film_cases::output_blend().output,
                                                              unprocessed, s, d, true, "");
    };
}
Texture unprocessed_frame() {
    auto data = test_image(19, 13, film_cases::unprocessed_seed);
    return make_test_texture(19, 13, 1, TextureDesc::rgba32float, data.data());
}

// A 1920 x 1080 half-float frame holding the benchmark image.
Texture half_frame() {
    auto data = test_image(1920, 1080, 3);
    // The test image comes as 32-bit floats, so it is uploaded in that format first and turned
    // into half floats by a copy pass on the device, which saves a conversion on the host.
    auto floats = make_test_texture(1920, 1080, 1, TextureDesc::rgba32float, data.data());
    auto frame = make_test_texture(1920, 1080, 1, TextureDesc::rgba16float, nullptr);
    // Runs while the workload is being set up, so the conversion is no part of the launches that
    // half_workload returns for timing.
    PassKernel(probe_queue(), floats, frame, true, "").process();
    return frame;
}

// A stage from one half-float frame into another, launched once per run.
std::function<void()> half_workload(const MakeStage& make) {
    // The frame, the destination and the stage are made once, outside the returned function. Each
    // run then reads the same source and overwrites the same destination, so no upload or
    // construction is repeated between runs.
    auto kernel = make(half_frame(), make_test_texture(1920, 1080, 1, TextureDesc::rgba16float, nullptr));
    // The shared pointer held by this closure keeps the kernel alive after half_workload has
    // returned.
    return [kernel] { kernel->process(); };
}

// ---- Chromatic-aberration reduction, halation, bloom, the optical resolution.

std::shared_ptr<TextureHolder> glow_source() {
    // The named picture owns the pixels handed over on the next line. They have to fill a 64 x 36
    // RGBA texture, that is 64 * 36 * 4 = 9216 floats.
    const auto picture = glow_reference::highlights();
    return make_test_texture(64, 36, 1, TextureDesc::rgba32float, picture.rgba.data());
}

// A multi-pass film kernel from the test picture into a float texture of its
// size; the state is the whole look state or the part of it the kernel takes.
template <class K, class S>
std::vector<float> glow_case(const S& state) {
    auto destination = make_test_texture(64, 36, 1, TextureDesc::rgba32float, nullptr);
    // These kernels are built with null textures and receive the real ones through process(source,
    // destination). glow_workload instead binds them with setters and calls process() without
    // arguments.
    std::make_shared<K>(probe_queue(), state, nullptr, nullptr, true, "")->process(glow_source(), destination);
    return floats_of(destination);
}

// Runs the emitter pass of the bloom by itself, so that a difference between backends in this step
// shows up apart from the rest of film_bloom.
std::vector<float> emitter_case() {
    auto destination = make_test_texture(64, 36, 1, TextureDesc::rgba32float, nullptr);
    // The options come from the bloom kernel's own derivation and not from numbers written here,
    // so this case follows any change to that mapping. They are kept as a value because the state
    // they are derived from is a temporary.
    const auto options = processor::FilmBloomKernel::emitter_options(glow_reference::case_state().bloom_options);
    processor::FilmBloomEmitterKernel(probe_queue(), options, nullptr, nullptr, true, "")
        .process(glow_source(), destination);
    return floats_of(destination);
}

std::vector<float> optical_resolution_case() {
    // Size and seed are written out here and not taken from film_cases, so a change to the shared
    // constants does not reach this case. The same holds for the overlay cases further down.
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
template <class K, class S>
Workload glow_workload(const char* name, S state) {
    // Setup is put off until the workload is invoked, so filling the table creates no textures.
    // The state is copied, but only the pointer of the name is, so the name has to be a string
    // literal or live equally long.
    return [name, state] {
        TextureDesc desc;
        desc.width = 1920;
        desc.height = 1080;
        desc.pixel_format = TextureDesc::rgba16float;
        auto data = test_image(1920, 1080, 3);
        auto floats = make_test_texture(1920, 1080, 1, TextureDesc::rgba32float, data.data());
        auto source = TextureHolder::Make(probe_queue(), desc);
        // Fills the half-float source. It has to come before the launch counter is read, or this
        // copy would be counted among the kernel's passes.
        PassKernel(probe_queue(), floats, source, true, "").process();
        auto destination = TextureHolder::Make(probe_queue(), desc);
        auto kernel = std::make_shared<K>(probe_queue(), state, nullptr, nullptr, true, "");
        // The kernel was built with null textures, so both have to be set before the first
        // process() call, which takes no arguments here.
        kernel->set_source(source);
        kernel->set_destination(destination);
        // The counter is a running total, so the passes of one run are a difference: a count of 10
        // before and 17 after would print 7. Any launch placed between the two reads would be
        // added to the result.
        const uint64_t before = launch_count();
        kernel->process();
        // The cast matches the %llu format on platforms where uint64_t is unsigned long and not
        // unsigned long long.
        std::printf("passes %s: %llu\n", name, static_cast<unsigned long long>(launch_count() - before));
        // The counted run above is over by now, so the measured runs neither count nor print
        // anything, and work done only by a first run falls outside them.
        return std::function<void()>([kernel] { kernel->process(); });
    };
}

// ---- Film damage.

// One launch of the overlay kernel for n patches: records 0 .. n - 1 of
// DamageInputs.h, patch k with the speck of seed 40 + k.
std::vector<float> patch_overlay(int n) {
    auto frame = damage_frame();
    auto source = make_test_texture(damage_frame_width, damage_frame_height, 1, TextureDesc::rgba32float, frame.data());
    auto destination = make_test_texture(damage_frame_width, damage_frame_height, 1, TextureDesc::rgba32float, nullptr);
    // Textures and buffers are collected in vectors that live to the end of the function, because
    // the setup handler reaches them by reference when the kernel is launched.
    std::vector<std::shared_ptr<TextureHolder>> images;
    std::vector<std::shared_ptr<MemoryHolder>> buffers;
    for (int k = 0; k < n; ++k) {
        auto speck = damage_speck(40 + k);
        images.push_back(
            make_test_texture(damage_patch_size, damage_patch_size, 1, TextureDesc::rgba32float, speck.data()));
        // Each patch gets a parameter buffer of its own, filled from its record in byte form,
        // since the kernel binds one buffer per patch and not one array for all.
        const auto bytes = patch_params_bytes(damage_record(k));
        buffers.push_back(MemoryHolder::Make(probe_queue(), bytes.data(), bytes.size()));
    }
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // A one-texel mask, two-dimensional as the kernel's argument is.
    TextureDesc mask_desc;
    // Width and type are set by hand; the height and the pixel format stay at the descriptor's
    // defaults.
    mask_desc.width = 1;
    mask_desc.type = TextureDesc::i2d;
    auto mask = mask_desc.make(probe_queue(), one);
    // The patch count is part of the kernel's name: n = 3 selects kernel_vorlance_patch03_overlay.
    // The zero is fixed text, so the name has two digits only for n from 1 to 9; the table uses 1
    // to 6.
    Kernel kernel(probe_queue(), "kernel_vorlance_patch0" + std::to_string(n) + "_overlay", source, destination, true,
                  "");
    // The handler captures the local vectors, the mask and n by reference, so the kernel may only
    // be processed while this function is running, as it is below.
    kernel.setup_handler = [&](CommandEncoder& encoder) {
        for (int k = 0; k < n; ++k) {
            // Patch arguments alternate from slot 2 on, texture then buffer. For n = 3 the
            // textures take slots 2, 4 and 6, the buffers 3, 5 and 7, and the mask follows in slot
            // 2 * 3 + 2 = 8. The numbers have to agree with the kernel's argument order.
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
    // The source is always 32 x 32. The resampled case writes 40 x 24, which stretches the width
    // by 1.25 and shrinks the height by 0.75, so mixing up the two axes shows in the result.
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
    // The argument decides only whether the pass is enabled; the opacity is 0 either way. True
    // gives an enabled pass with zero opacity, false a disabled one, so the two cases reach the
    // kernel by different settings.
    state.film_damage.enabled = opacity_zero;
    state.film_damage.opacity.value = 0.0f;
    // The engines are seeded through a free function and not through the kernel, so their state
    // lives outside it. Seeding comes before construction so that draws made there or in process()
    // start from the same point in every run of the case.
    processor::seed_patch_engines(7);
    auto frame = damage_frame();
    auto source = make_test_texture(damage_frame_width, damage_frame_height, 1, TextureDesc::rgba32float, frame.data());
    auto destination = make_test_texture(damage_frame_width, damage_frame_height, 1, TextureDesc::rgba32float, nullptr);
    processor::FilmDamageKernel(probe_queue(), state.film_damage, source, destination, true, "").process();
    return floats_of(destination);
}

// Size and seed fully name an input, so a host reference can make the same picture from the three
// numbers. A case with several inputs gives each its own seed, so that swapping two of them
// changes the result.
std::shared_ptr<TextureHolder> input(size_t width, size_t height, uint32_t seed) {
    auto data = test_image(width, height, seed);
    return make_test_texture(width, height, 1, TextureDesc::rgba32float, data.data());
}

// No pixels are supplied, so a case should rely only on what its pass writes here.
std::shared_ptr<TextureHolder> output(size_t width, size_t height) {
    return make_test_texture(width, height, 1, TextureDesc::rgba32float, nullptr);
}

// --- viewer overlays and the overscan's gate layer ---------------------------

std::vector<float> overlay_image() {
    auto destination = output(37, 23);
    // The base picture and the overlay have the same size but different seeds, 21 and 22. The
    // destination stands between them in the argument list, so the order matters when editing this
    // call.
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
    // Places a strip 5 texels wide flush with the right edge of the 37-texel layer: 1 - 5 / 37 is
    // 32 / 37, so it covers texels 32 to 36. The vertical offsets of the two strips have opposite
    // signs, which tells left from right.
    params.perforation.r_offset = {1.0f - 5.0f / 37.0f, -0.1f};
    params.perforation.right_opacity = 0.8f;
    params.perforation.exposure = exposure;
    auto layer = output(37, 23);
    // The input sizes are chosen against the layer: 10 + 17 + 10 = 37 across, with full-height
    // pieces of 23 rows, and the 5-texel strips match the offset computed above. Changing one size
    // means changing the others. Seeds 31 to 36 make all six inputs differ.
    OverscanAssembleKernel kernel(probe_queue(), layer, layer, input(10, 23, 31), input(10, 23, 32), input(17, 6, 33),
                                  input(17, 6, 34), input(5, 23, 35), input(5, 23, 36), params, true, "");
    kernel.process();
    auto out = floats_of(layer);
    // The mask belongs to the kernel and is asked for after process(), which is why the kernel is
    // a named object here and not a temporary as in the neighbouring cases.
    const auto mask = floats_of(kernel.get_damage_mask());
    // Both results are compared as one list, so a reference has to append the mask after the layer
    // in the same way.
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}

std::vector<float> overscan_overlay() {
    auto destination = output(37, 23);
    // The overlaid picture has the frame's width but only 13 rows against 23, so the two do not
    // match in height or aspect ratio.
    OverscanOverlayKernel(probe_queue(), input(37, 23, 25), destination, input(37, 13, 26), 1.0f, true, "").process();
    return floats_of(destination);
}

std::vector<float> overscan_fill() {
    auto destination = output(37, 23);
    // One component is negative and one is above 1, so a backend that clamped the fill colour to
    // the range 0 to 1 would give different floats.
    fill_texture(destination, math::float4{0.25f, -0.5f, 1.5f, 0.75f});
    return floats_of(destination);
}

}  // namespace

const std::map<std::string, CaseBody>& case_bodies() {
    using namespace film_cases;
    // Built once, on the first call, and kept to the end of the program, so the returned reference
    // stays valid. The entries are functions, so a case does its device work only when it is run.
    // A repeated name would not be reported: the map keeps a single entry for each key.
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
        {"color_deep_transform_with_specials",
         [] { return profile_cases::run_deep_transform("color_deep_transform_with_specials"); }},
        {"color_deep_transform_resampled",
         [] { return profile_cases::run_deep_transform("color_deep_transform_resampled"); }},
        {"film_compression",
         [] { return run_case(with_state<processor::FilmCompression>(compression().film_compression), 37, 23); }},
        {"film_compression_resampled",
         [] { return run_case(with_state<processor::FilmCompression>(compression().film_compression), 61, 40); }},
        {"source_boost", [] { return run_case(with_state<processor::SourceBoost>(source_boost().input), 37, 23); }},
        {"source_boost_resampled",
         [] { return run_case(with_state<processor::SourceBoost>(source_boost().input), 50, 31); }},
        {"white_balance", [] { return run_case(with_state<processor::WBKernel>(white_balance().input), 37, 23); }},
        {"film_saturation",
         [] { return run_case(with_state<processor::FilmSaturationKernel>(saturation().print_options), 37, 23); }},
        {"film_expand_overlay",
         [] { return run_case(with_state<processor::FilmExpandKernel>(expand().expand), 37, 23); }},
        {"output_blend", [] { return run_case(output_blend_stage(unprocessed_frame()), 37, 23); }},
        {"gate_weave_none",
         [] { return run_case(with_state<processor::GateWeaveKernel>(gate_weave(weave_none).gate_weave), 37, 23); }},
        {"gate_weave_shift",
         [] { return run_case(with_state<processor::GateWeaveKernel>(gate_weave(weave_shift).gate_weave), 37, 23); }},
        {"vignette",
         [] { return run_case(with_state<processor::VignetteKernel>(vignette().vignette_options), 37, 23); }},
        {"vignette_resampled",
         [] { return run_case(with_state<processor::VignetteKernel>(vignette().vignette_options), 50, 28); }},
        {"color_head",
         [] { return run_case(with_state<processor::ColorHeadKernel>(color_head().print_options), 37, 23); }},
        {"color_head_resampled",
         [] { return run_case(with_state<processor::ColorHeadKernel>(color_head().print_options), 30, 19); }},
        {"stream_function_forward",
         [] { return run_case(stream_stage(stream_function_space(), VRLN_Forward), 37, 23); }},
        {"stream_function_inverse",
         [] { return run_case(stream_stage(stream_function_space(), VRLN_Inverse), 37, 23); }},
        {"stream_aces_cct_forward", [] { return run_case(stream_stage(stream_aces_space(), VRLN_Forward), 37, 23); }},
        {"stream_aces_cct_inverse", [] { return run_case(stream_stage(stream_aces_space(), VRLN_Inverse), 37, 23); }},
        {"stream_aces_cct_resampled", [] { return run_case(stream_stage(stream_aces_space(), VRLN_Inverse), 50, 30); }},
        // Chromatic-aberration reduction, halation, bloom, the optical resolution.
        {"ca_reduction", [] { return glow_case<processor::CAReductionKernel>(glow_reference::case_state().input); }},
        {"halation",
         [] { return glow_case<processor::HalationKernel>(glow_reference::case_state().halation_options); }},
        {"halation_mask_view",
         [] { return glow_case<processor::HalationKernel>(glow_reference::case_state(true).halation_options); }},
        {"film_bloom",
         [] { return glow_case<processor::FilmBloomKernel>(glow_reference::case_state().bloom_options); }},
        {"film_bloom_mask_view",
         [] { return glow_case<processor::FilmBloomKernel>(glow_reference::case_state(true).bloom_options); }},
        {"film_bloom_emitter", emitter_case},
        {"halation_bloom_mixer", [] { return glow_case<processor::HalationBloomMixer>(glow_reference::case_state()); }},
        {"optical_resolution", optical_resolution_case},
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
        // The grain stages and the print (GrainPrintCases.h).
        {"film_print_lut_emulation", [] { return grain_print_cases::run("film_print_lut_emulation"); }},
        {"film_print_lut_contrast_model", [] { return grain_print_cases::run("film_print_lut_contrast_model"); }},
        {"film_print_lut_beyond_the_tables", [] { return grain_print_cases::run("film_print_lut_beyond_the_tables"); }},
        {"film_print_apply", [] { return grain_print_cases::run("film_print_apply"); }},
        {"film_grain_resampler", [] { return grain_print_cases::run("film_grain_resampler"); }},
        {"film_grain_resampler_masked", [] { return grain_print_cases::run("film_grain_resampler_masked"); }},
        {"film_grain_generator_statistics", [] { return grain_print_cases::run("film_grain_generator_statistics"); }},
        {"scan_grain_statistics", [] { return grain_print_cases::run("scan_grain_statistics"); }},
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
    using namespace film_cases;
    // A workload differs from a case body in returning a function: calling the entry does the
    // setup, and calling its result does one run. The glow_workload entries compute their state
    // while this map is being built, but still create their textures and kernels only when
    // invoked.
    static const std::map<std::string, Workload> all = {
        {"film_pass_copy_half_1920x1080",
         [] {
             // A plain copy with the same size, format and setup as the other half-float
             // workloads, so its time can be set against theirs.
             return half_workload([](const Texture& s, const Texture& d) {
                 return std::make_shared<PassKernel>(probe_queue(), s, d, true, "");
             });
         }},
        {"film_normalize_1920x1080",
         [] {
             auto data = test_image(1920, 1080, 3);
             auto source = make_test_texture(1920, 1080, 1, TextureDesc::rgba32float, data.data());
             // Source and destination are 32-bit float here, not half float, so this time is not
             // directly comparable with the half-float entries.
             auto destination = make_test_texture(1920, 1080, 1, TextureDesc::rgba32float, nullptr);
             auto kernel =
                 std::make_shared<processor::FilmNormalizeKernel>(probe_queue(), source, destination, false, true, "");
             return std::function<void()>([kernel] { kernel->process(); });
         }},
        // The profile stages (ProfileCases.h).
        {"film_profile_1920x1080", [] { return profile_cases::workload(false); }},
        {"camera_profile_1920x1080", [] { return profile_cases::workload(true); }},
        {"film_compression_half_1920x1080",
         [] { return half_workload(with_state<processor::FilmCompression>(compression().film_compression)); }},
        {"source_boost_half_1920x1080",
         [] { return half_workload(with_state<processor::SourceBoost>(source_boost().input)); }},
        {"white_balance_half_1920x1080",
         [] { return half_workload(with_state<processor::WBKernel>(white_balance().input)); }},
        {"film_saturation_half_1920x1080",
         [] { return half_workload(with_state<processor::FilmSaturationKernel>(saturation().print_options)); }},
        {"film_expand_half_1920x1080",
         [] { return half_workload(with_state<processor::FilmExpandKernel>(expand().expand)); }},
        {"output_blend_half_1920x1080", [] { return half_workload(output_blend_stage(half_frame())); }},
        {"stream_aces_cct_inverse_half_1920x1080",
         [] { return half_workload(stream_stage(stream_aces_space(), VRLN_Inverse)); }},
        {"color_head_half_1920x1080",
         [] { return half_workload(with_state<processor::ColorHeadKernel>(color_head().print_options)); }},
        {"gate_weave_half_1920x1080",
         [] {
             // Scale, shift and angle are all away from neutral, so reads fall between texels,
             // unlike in the gate weave cases. With shifts as fractions of the frame, as in
             // weave_shift, 0.002 is 3.84 texels of 1920 and -0.001 is -1.08 of 1080.
             return half_workload(
                 with_state<processor::GateWeaveKernel>(gate_weave({1.01f, 0.002f, -0.001f, 0.003f}).gate_weave));
         }},
        {"vignette_half_1920x1080",
         [] { return half_workload(with_state<processor::VignetteKernel>(vignette().vignette_options)); }},
        // Halation and bloom with the default settings, switched on.
        {"halation_1920x1080", glow_workload<processor::HalationKernel>(
                                   "halation_1920x1080", glow_reference::bench_state().halation_options)},
        {"film_bloom_1920x1080", glow_workload<processor::FilmBloomKernel>(
                                     "film_bloom_1920x1080", glow_reference::bench_state().bloom_options)},
        {"halation_bloom_mixer_1920x1080",
         glow_workload<processor::HalationBloomMixer>("halation_bloom_mixer_1920x1080", glow_reference::bench_state())},
        {"ca_reduction_1920x1080",
         glow_workload<processor::CAReductionKernel>("ca_reduction_1920x1080", glow_reference::bench_state().input)},
        // The default dust, hairs and scratches layers with their jitter.
        {"film_damage_1920x1080",
         [] {
             State state;
             state.film_damage.enabled = true;
             // Seeded once during setup and not before each run, so the sequence of runs starts
             // from a fixed point without every run being reset to it.
             processor::seed_patch_engines(11);
             auto data = test_image(1920, 1080, 3);
             auto source = make_test_texture(1920, 1080, 1, TextureDesc::rgba32float, data.data());
             auto destination = make_test_texture(1920, 1080, 1, TextureDesc::rgba32float, nullptr);
             auto kernel = std::make_shared<processor::FilmDamageKernel>(probe_queue(), state.film_damage, source,
                                                                         destination, true, "");
             return std::function<void()>([kernel] { kernel->process(); });
         }},
        // The grain stages and the print (GrainPrintCases.h).
        {"film_grain_1920x1080", [] { return grain_print_cases::workload("film_grain_1920x1080"); }},
        {"film_grain_960x540", [] { return grain_print_cases::workload("film_grain_960x540"); }},
        {"film_grain_generator_1920x1080",
         [] { return grain_print_cases::workload("film_grain_generator_1920x1080"); }},
        {"scan_grain_1920x1080", [] { return grain_print_cases::workload("scan_grain_1920x1080"); }},
        {"film_print_1920x1080", [] { return grain_print_cases::workload("film_print_1920x1080"); }},
        {"film_print_lut_bake", [] { return grain_print_cases::workload("film_print_lut_bake"); }},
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
                 // The flag is shared by the whole library, so the old value is kept and put back
                 // after the run; otherwise later workloads in the same process would inherit the
                 // waiting.
                 const bool previous = default_wait_until_completed.exchange(true);
                 kernel->process();
                 default_wait_until_completed = previous;
             };
             // These runs belong to the setup and go through the same function as the measured
             // ones, so the gate cache is filled under the same conditions.
             for (int i = 0; i < 30; ++i) run();
             // Copying the lambda copies its shared pointer, so the returned function drives the
             // very kernel that was warmed up above and not a fresh one.
             return std::function<void()>(run);
         }},
    };
    return all;
}

}  // namespace vorlance::cross_backend
