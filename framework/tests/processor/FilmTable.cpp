// The film cross-backend table: every film stage's cases give the same image
// on the CUDA stand-in and on PoCL, and the image of the stage's host
// reference (FilmReference.h), within the tolerances stated per case. A stage
// adds its rows here and its case bodies in FilmCases.cpp.
//
// PoCL builds the program with -cl-unsafe-math-optimizations and the stand-in
// calls the host's libm, so every power, exponential and logarithm may differ
// by a few units in the last place between the two; the tolerances below are
// that, grown by how much each stage's math steepens it:
// - film normalize runs two powers per channel (values reach about 3.5); a
//   resampled read may differ by 1e-5 before the curves (the pass kernel's
//   bound), which they steepen by up to 12.92 / 4.5;
// - film compression runs one power, two blends and a bell: 2e-5;
// - source boost runs exponentials and a logarithm whose slope grows towards
//   the ends of the inverse sigmoid, and the five-digit YUV matrices: 1e-4
//   against the host, 5e-5 between the backends;
// - white balance is two 3 x 3 products in single precision: 1e-5;
// - film saturation and film expand (in the Overlay mode) divide by the
//   blend's alpha: 1e-5;
// - output blend resamples its unprocessed frame, which may differ by 1e-5
//   (the pass kernel's bound);
// - gate weave reads its copy bilinearly; its cases keep every read halfway
//   between texels or on one, where the 8-bit weights of CUDA hardware mix
//   as exact ones do, up to the float rounding of the sample position: 1e-5;
// - the vignette runs a distance, a smoothstep and a power: 2e-5;
// - the colour head runs two CIE L*a*b* round trips (cube roots, powers) and
//   three white balances: 1e-4;
// - the stream transform's function stages run a power and an exponential or
//   a logarithm: 2e-5; its LUT step reads a 65^3 table, where the CUDA
//   stand-in holds the filter weights with 8 fractional bits as the hardware
//   does (the host reference and PoCL do not): up to 1/512 of the step
//   between neighbouring entries on each of three axes; the ACEScct tables'
//   largest step is 0.38, so 2.2e-3 (PoCL meets the host within 2e-5).
#include <functional>
// Film normalize runs two powers per channel in single precision; PoCL builds
// the program with -cl-unsafe-math-optimizations and the stand-in calls the
// host's powf, so results differ by a few units in the last place (values
// here reach about 3.5). A resampled read may differ by 1e-5 before the
// curves (the pass kernel's bound), which they steepen by up to 12.92 / 4.5.
//
// The patch overlay runs a square root of two powers per patch texel, a sine
// and a cosine per patch, in single precision: a few units in the last place
// per patch, up to 2e-5 after six patches over values up to 1.25. The image
// positions are truncated to texels; the records put no position on a texel
// border, so no texel is read from another place on one side than on the
// other. The texture warp reads texels unchanged (equal size) or bilinearly
// (resampled, the pass kernel's bound). The damage pass off, and at opacity
// 0, copies its source exactly.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "CrossBackend.h"
#include "CrossBackendInputs.h"
#include "DamageInputs.h"
#include "DamageReference.h"
#include "FilmCaseSettings.h"
#include "FilmReference.h"
#include "GlowReference.h"
#include "GrainPrintCases.h"
#include "ImageReference.h"
#include "OverlayReference.h"
#include "ProfileCases.h"
#include "vorlance/foundation/BuiltinData.h"

namespace vorlance::cross_backend {

namespace {

std::vector<float> patch_overlay_reference(int n) {
    const reference::HostImage frame{damage_frame_width, damage_frame_height, damage_frame()};
    std::vector<damage_reference::Patch> patches;
    for (int k = 0; k < n; ++k) {
        patches.push_back({{damage_patch_size, damage_patch_size, damage_speck(40 + k)}, damage_record(k)});
    }
    return damage_reference::stamp(frame, patches);
}

std::vector<float> texture_warp_reference(int width, int height) {
    return damage_reference::warp_image({32, 32, test_image(32, 32, 33)}, width, height, damage_warp());
}

}  // namespace

const std::vector<CaseInfo>& case_table() {
    static const std::vector<CaseInfo> table = {
        // name, between the backends, against the host reference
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
        // The plain LUT kernel reads as the camera profile does; its mix
        // with the input at an impact of 1 or less adds nothing to the
        // read's bound.
        {"color_deep_transform_with_specials", profile_test::camera_tolerance(true),
         profile_test::camera_tolerance(true)},
        {"color_deep_transform_resampled", profile_test::camera_tolerance(true) + 3e-5f,
         profile_test::camera_tolerance(true) + 3e-5f},
        {"film_compression", 2e-5f, 2e-5f},
        {"film_compression_resampled", 2e-5f, 2e-5f},
        {"source_boost", 5e-5f, 1e-4f},
        {"source_boost_resampled", 5e-5f, 1e-4f},
        {"white_balance", 1e-5f, 1e-5f},
        {"film_saturation", 1e-5f, 1e-5f},
        {"film_expand_overlay", 1e-5f, 1e-5f},
        {"output_blend", 1.5e-5f, 1.5e-5f},
        {"color_head", 1e-4f, 1e-4f},
        {"gate_weave_none", 1e-5f, 1e-5f},
        {"gate_weave_shift", 1e-5f, 1e-5f},
        {"vignette", 2e-5f, 2e-5f},
        {"vignette_resampled", 2e-5f, 2e-5f},
        {"color_head_resampled", 1e-4f, 1e-4f},
        {"stream_function_forward", 2e-5f, 2e-5f},
        {"stream_function_inverse", 2e-5f, 2e-5f},
        {"stream_aces_cct_forward", 2.2e-3f, 2.2e-3f},
        {"stream_aces_cct_inverse", 2.2e-3f, 2.2e-3f},
        {"stream_aces_cct_resampled", 2.2e-3f, 2.2e-3f},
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
        {"patch01_overlay", 2e-5f, 2e-5f},
        {"patch02_overlay", 2e-5f, 2e-5f},
        {"patch03_overlay", 2e-5f, 2e-5f},
        {"patch04_overlay", 2e-5f, 2e-5f},
        {"patch05_overlay", 2e-5f, 2e-5f},
        {"patch06_overlay", 2e-5f, 2e-5f},
        {"texture_warp", 0.0f, 0.0f},
        {"texture_warp_resampled", 1e-5f, 1e-5f},
        {"film_damage_off", 0.0f, 0.0f},
        {"film_damage_opacity_0", 0.0f, 0.0f},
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
        // Overlays and the overscan's gate layer: products and sums of a few
        // floats (mix, the over operator, one exp2 for the exposure), which
        // PoCL may fuse; the zone and clipping choices are exact.
        {"overlay_image", 2e-6f, 2e-6f},
        {"false_color", 0.0f, 0.0f},
        {"clipping_colors", 0.0f, 0.0f},
        {"viewport_overlay", 2e-6f, 2e-6f},
        {"overscan_assemble", 2e-6f, 2e-6f},
        {"overscan_assemble_darker", 2e-6f, 2e-6f},
        {"overscan_overlay", 2e-6f, 2e-6f},
        {"overscan_fill", 0.0f, 0.0f},
    };
    return table;
}

std::vector<float> reference_image(const std::string& case_name) {
    using namespace film_cases;
    using film_reference::texel;
    using reference::HostImage;
    const HostImage source{width, height, test_image(width, height, seed)};
    auto pixels = [&source](int w, int h, const std::function<texel(const texel&)>& pixel) {
        return film_reference::apply(source, w, h, pixel);
    };
    namespace ovr = overlay_reference;
    auto image = [](size_t w, size_t h, uint32_t seed) {
        return reference::HostImage{int(w), int(h), test_image(w, h, seed)};
    };
    auto assembled = [&](float exposure) {
        ovr::AssembleParams p;
        p.left_shift = 0.1f;
        p.right_x = 1.0f - 5.0f / 37.0f;
        p.right_shift = -0.1f;
        p.right_opacity = 0.8f;
        p.exposure = exposure;
        auto r = ovr::overscan_assemble(37, 23, image(10, 23, 31), image(10, 23, 32), image(17, 6, 33),
                                        image(17, 6, 34), image(5, 23, 35), image(5, 23, 36), p);
        r.layer.insert(r.layer.end(), r.mask.begin(), r.mask.end());
        return r.layer;
    };
    if (case_name == "overlay_image") {
        // The overlay is first fitted by a bilinear resample (which maps and
        // samples even at equal sizes), stored as floats.
        const auto fitted = image_reference::resample(image(37, 23, 22), 37, 23, 0);
        const reference::HostImage overlay{37, 23, std::vector<float>(fitted.begin(), fitted.end())};
        return ovr::overlay_image(image(37, 23, 21), overlay, 0.7f, true, false, 0.0f, 0.0f);
    }
    if (case_name == "false_color") return ovr::false_color(image(37, 23, 23), false_color_palette());
    if (case_name == "clipping_colors") return ovr::clipping_colors(image(37, 23, 21), 0.2f, 0.8f);
    if (case_name == "viewport_overlay") return ovr::viewport_overlay(image(20, 11, 24), 37, 23, 5.6f, 3.2f);
    if (case_name == "overscan_assemble") return assembled(0.5f);
    if (case_name == "overscan_assemble_darker") return assembled(-1.0f);
    if (case_name == "overscan_overlay") return ovr::overscan_overlay(image(37, 23, 25), image(37, 13, 26));
    if (case_name == "overscan_fill") {
        std::vector<float> out;
        for (int i = 0; i < 37 * 23; ++i) out.insert(out.end(), {0.25f, -0.5f, 1.5f, 0.75f});
        return out;
    }
    // The stream transform of a space: its stages, and its table when the
    // direction has one, read with exact weights.
    auto stream = [&pixels](const StreamSpace& space, VRLN_TransformDirection direction, int w, int h) {
        const bool forward = direction == VRLN_Forward;
        const LutParams& table = forward ? space.transform_lut.forward : space.transform_lut.inverse;
        const int n = static_cast<int>(table.size);
        const reference::HostVolume lut{n, n, n, std::vector<float>(table.data, table.data + table.float_count())};
        const auto& g = space.transform_func.cs_params.gamma;
        const auto& l = space.transform_func.cs_params.log;
        const film_reference::StreamArgs args{
            {g.enabled != 0, g.base, g.lin_side_break, g.lin_side_coeff, g.lin_side_offset, g.lin_side_slope,
             g.gamma_side_break},
            {l.enabled != 0, l.base, l.log_side_slope, l.log_side_offset, l.lin_side_slope, l.lin_side_offset,
             l.lin_side_break, l.log_side_break, l.linear_slope, l.linear_offset, l.log2_base},
            forward,
            table.enabled != 0 && (!forward || !space.transform_lut.is_identity),
            !space.transform_func.is_identity,
            space.id == "aces_cct_ap1",
            stream_impact,
            &lut};
        return pixels(w, h, [&args](const texel& c) { return film_reference::stream_transform(c, args); });
    };
    const std::map<std::string, std::function<std::vector<float>()>> references = {
        {"film_normalize_direction_0", [&] { return film_reference::film_normalize(source, 37, 23, false); }},
        {"film_normalize_direction_1", [&] { return film_reference::film_normalize(source, 37, 23, true); }},
        {"film_normalize_resampled", [&] { return film_reference::film_normalize(source, 80, 50, false); }},
        {"film_compression",
         [&] {
             return pixels(37, 23,
                           [](const texel& c) { return film_reference::film_compression(c, compression_args()); });
         }},
        {"film_compression_resampled",
         [&] {
             return pixels(61, 40,
                           [](const texel& c) { return film_reference::film_compression(c, compression_args()); });
         }},
        {"source_boost",
         [&] {
             return pixels(37, 23, [](const texel& c) { return film_reference::source_boost(c, source_boost_args()); });
         }},
        {"source_boost_resampled",
         [&] {
             return pixels(50, 31, [](const texel& c) { return film_reference::source_boost(c, source_boost_args()); });
         }},
        {"white_balance",
         [&] {
             const auto [t1, t2] = white_balance_args();
             return pixels(37, 23, [t1, t2](const texel& c) { return film_reference::white_balance(c, t1, t2); });
         }},
        {"stream_function_forward", [&] { return stream(stream_function_space(), VRLN_Forward, 37, 23); }},
        {"stream_function_inverse", [&] { return stream(stream_function_space(), VRLN_Inverse, 37, 23); }},
        {"stream_aces_cct_forward", [&] { return stream(stream_aces_space(), VRLN_Forward, 37, 23); }},
        {"stream_aces_cct_inverse", [&] { return stream(stream_aces_space(), VRLN_Inverse, 37, 23); }},
        {"stream_aces_cct_resampled", [&] { return stream(stream_aces_space(), VRLN_Inverse, 50, 30); }},
        {"gate_weave_none",
         [&] {
             return film_reference::gate_weave(source, weave_none.scale, weave_none.x, weave_none.y, weave_none.angle,
                                               false);
         }},
        {"gate_weave_shift",
         [&] {
             return film_reference::gate_weave(source, weave_shift.scale, weave_shift.x, weave_shift.y,
                                               weave_shift.angle, false);
         }},
        {"vignette", [&] { return film_reference::vignette(source, 37, 23, vignette_args()); }},
        {"vignette_resampled", [&] { return film_reference::vignette(source, 50, 28, vignette_args()); }},
        {"color_head",
         [&] {
             return pixels(37, 23, [](const texel& c) { return film_reference::color_head(c, color_head_args()); });
         }},
        {"color_head_resampled",
         [&] {
             return pixels(30, 19, [](const texel& c) { return film_reference::color_head(c, color_head_args()); });
         }},
        {"film_saturation",
         [&] {
             return pixels(37, 23,
                           [](const texel& c) { return film_reference::film_saturation(c, 0, saturation_arg); });
         }},
        {"film_expand_overlay",
         [&] {
             return pixels(37, 23, [](const texel& c) {
                 return film_reference::film_expand(c, expand_args.black_point, expand_args.white_point,
                                                    expand_args.impact, expand_args.mode);
             });
         }},
        {"output_blend",
         [&] {
             const HostImage unprocessed{19, 13, test_image(19, 13, unprocessed_seed)};
             return film_reference::output_blend(source, unprocessed, 37, 23, output_blend_arg);
         }},
        // The profile stages: each case has its own source (ProfileCases.h).
        {"film_profile_normal", [] { return profile_cases::reference_image("film_profile_normal"); }},
        {"film_profile_under_compressed",
         [] { return profile_cases::reference_image("film_profile_under_compressed"); }},
        {"film_profile_over_paper", [] { return profile_cases::reference_image("film_profile_over_paper"); }},
        {"film_profile_with_specials", [] { return profile_cases::reference_image("film_profile_with_specials"); }},
        {"film_profile_resampled", [] { return profile_cases::reference_image("film_profile_resampled"); }},
        {"film_profile_missing_copies", [] { return profile_cases::reference_image("film_profile_missing_copies"); }},
        {"camera_profile", [] { return profile_cases::reference_image("camera_profile"); }},
        {"camera_profile_with_specials", [] { return profile_cases::reference_image("camera_profile_with_specials"); }},
        {"camera_profile_resampled", [] { return profile_cases::reference_image("camera_profile_resampled"); }},
        {"color_deep_transform_with_specials",
         [] { return profile_cases::deep_transform_reference("color_deep_transform_with_specials"); }},
        {"color_deep_transform_resampled",
         [] { return profile_cases::deep_transform_reference("color_deep_transform_resampled"); }},
        // The grain stages and the print: each case has its own inputs.
        {"film_print_lut_emulation", [] { return grain_print_cases::reference_image("film_print_lut_emulation"); }},
        {"film_print_lut_contrast_model",
         [] { return grain_print_cases::reference_image("film_print_lut_contrast_model"); }},
        {"film_print_lut_beyond_the_tables",
         [] { return grain_print_cases::reference_image("film_print_lut_beyond_the_tables"); }},
        {"film_print_apply", [] { return grain_print_cases::reference_image("film_print_apply"); }},
        {"film_grain_resampler", [] { return grain_print_cases::reference_image("film_grain_resampler"); }},
        {"film_grain_resampler_masked",
         [] { return grain_print_cases::reference_image("film_grain_resampler_masked"); }},
        {"film_grain_generator_statistics",
         [] { return grain_print_cases::reference_image("film_grain_generator_statistics"); }},
        {"scan_grain_statistics", [] { return grain_print_cases::reference_image("scan_grain_statistics"); }},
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
    if (case_name.rfind("patch0", 0) == 0) return patch_overlay_reference(case_name[6] - '0');
    if (case_name == "texture_warp") return texture_warp_reference(32, 32);
    if (case_name == "texture_warp_resampled") return texture_warp_reference(40, 24);
    if (case_name.rfind("film_damage_", 0) == 0) return damage_frame();
    const auto found = references.find(case_name);
    if (found == references.end()) throw std::runtime_error("no host reference for " + case_name);
    return found->second();
}

}  // namespace vorlance::cross_backend
