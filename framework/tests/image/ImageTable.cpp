// The image kernels' cross-backend table: every kernel gives the same image on
// the CUDA stand-in and on PoCL, and the image of its host reference
// (ImageReference.h), within the tolerances stated per case (between the
// backends, then against the reference). The case bodies are in
// ImageCases.cpp.
//
// Where a kernel reads through integer positions only (bilinear, bicubic and
// box samplers, the channel convolutions, morphology, the fast blur's passes)
// the backends differ only where PoCL contracts products into fused
// multiply-adds: a few units in the last place. Filtered reads (normalised
// coordinates: the smooth bicubic's taps, the transform, the edge
// detector's nine luma samples) differ more, because the stand-in's texture
// unit holds its interpolation weights with 8 fractional bits as the CUDA
// hardware does: up to 1/512 of the step between neighbours, which reach 1.5
// in these pseudo-random pictures. Half-float intermediates (fast blur,
// morphology, edges) round to 2^-11 relative, so a last-place difference
// before the rounding may become one half-float step after it. The
// saturation average goes through powers (sRGB curve, Lab cube roots): a few
// units in the last place, steepened by the way back. The edge case keeps
// its products well below the 0.02 mark, where a last-place difference would
// flip the blue channel between 0.06 and 1 before the post-blur spreads it.
#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "CrossBackend.h"
#include "CrossBackendInputs.h"
#include "ImageCaseInputs.h"
#include "ImageReference.h"
#include "vorlance/gpu/kernels/shared/image_kernels"

namespace vorlance::cross_backend {

namespace {

namespace ir = image_reference;
using reference::HostImage;

HostImage input(int width, int height, uint32_t seed) {
    return {width, height, test_image(static_cast<size_t>(width), static_cast<size_t>(height), seed)};
}

HostImage source() {
    return input(37, 23, 21);
}

std::vector<float> floats(const std::vector<double>& values) {
    return std::vector<float>(values.begin(), values.end());
}

ir::GammaCurve curve_of(const VRLN_GammaParameters& g) {
    return {g.base, g.lin_side_break, g.lin_side_coeff, g.lin_side_offset, g.lin_side_slope, g.gamma_side_break};
}

// Each texel of a width x height frame (RGBA floats) through `convert`.
template <class Convert>
std::vector<float> each_texel(const std::vector<float>& texels, Convert convert) {
    std::vector<float> out;
    for (size_t i = 0; i < texels.size(); i += 4) {
        const auto t = convert(std::array<float, 4>{texels[i], texels[i + 1], texels[i + 2], texels[i + 3]});
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

// 8-bit channels as the texture holds them, and texels as 8-bit channels:
// the product with 255 saturated and truncated, NaN giving 0.
float from_byte(uint8_t b) {
    return float(b) * (1.0f / 255.0f);
}
float to_byte(float v) {
    const float saturated = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return float(int(saturated * 255.0f));
}

std::vector<float> blend(int mode, int interpolation, bool masked) {
    const HostImage mask = input(9, 7, 23);
    return floats(ir::blend(source(), input(17, 11, 22), masked ? &mask : nullptr, 0.7f, mode, interpolation, 37, 23));
}

}  // namespace

const std::vector<CaseInfo>& case_table() {
    static const std::vector<CaseInfo> table = {
        {"resample_bilinear_equal", 1e-5f, 1e-5f},
        {"resample_bilinear_scaled", 1e-5f, 1e-5f},
        {"resample_bicubic_equal", 1e-5f, 1e-5f},
        {"resample_bicubic_scaled", 1e-5f, 1e-5f},
        {"resample_smooth_bicubic_scaled", 4e-3f, 4e-3f},
        {"resample_box_average_scaled", 1e-5f, 1e-5f},
        {"resample_bilinear_one_texel", 1e-5f, 1e-5f},
        {"transform_identity", 1e-5f, 1e-5f},
        {"transform_moved_and_scaled", 4e-3f, 4e-3f},
        {"gaussian_blur_clamp", 1e-5f, 1e-5f},
        {"gaussian_blur_border", 1e-5f, 1e-5f},
        {"gaussian_blur_mirror", 1e-5f, 1e-5f},
        {"gaussian_blur_reduced", 1e-5f, 1e-5f},
        {"fast_blur_full", 1e-3f, 1e-3f},
        {"fast_blur_step_2", 1e-3f, 1e-3f},
        {"fast_blur_quadratic_step_4", 1e-3f, 1e-3f},
        {"dilate", 1e-3f, 1e-3f},
        {"erode", 1e-3f, 1e-3f},
        {"saturation_average", 1e-3f, 1e-3f},
        {"edges", 4e-3f, 4e-3f},
        {"blend_normal", 1e-5f, 1e-5f},
        {"blend_luminosity", 1e-5f, 1e-5f},
        {"blend_color", 1e-5f, 1e-5f},
        {"blend_mix", 1e-5f, 1e-5f},
        {"blend_overlay", 1e-5f, 1e-5f},
        {"blend_min", 1e-5f, 1e-5f},
        {"blend_max", 1e-5f, 1e-5f},
        {"blend_add", 1e-5f, 1e-5f},
        {"blend_subtract", 1e-5f, 1e-5f},
        {"blend_masked_bicubic", 1e-5f, 1e-5f},
        {"blend_masked_box_average", 1e-5f, 1e-5f},
        // The resize filters read at integer positions and sum up to 55 x 67
        // weighted taps in single precision.
        {"resize_gauss_equal", 1e-5f, 2e-5f},
        {"resize_gauss_reduced", 1e-5f, 2e-5f},
        {"resize_lanczos_enlarged", 1e-5f, 2e-5f},
        {"resize_lanczos_reduced", 1e-5f, 2e-5f},
        // Powers as exp2(e log2 x), which PoCL builds with unsafe math: a
        // few units in the 16th bit of the logarithm.
        {"gamma_srgb_forward", 3e-5f, 3e-5f},
        {"gamma_rec709_inverse_scaled", 3e-5f, 3e-5f},
        // Bytes times 1 / 255 and texels saturated to bytes are exact.
        {"rgba_stream_rgba8_in", 0.0f, 0.0f},
        {"rgba_stream_bgr8_in", 0.0f, 0.0f},
        {"rgba_stream_rgba8_out", 0.0f, 0.0f},
        // The ACEScct logarithm (divided by 17.52), and its exponential
        // (steepened by 17.52 ln 2 on values up to 2.3), under unsafe math.
        {"rgba_stream_aces_in", 2e-5f, 2e-5f},
        {"rgba_stream_aces_out", 2e-4f, 2e-4f},
    };
    return table;
}

std::vector<float> reference_image(const std::string& case_name) {
    using Reference = std::vector<float> (*)();
    static const std::map<std::string, Reference> references = {
        {"resample_bilinear_equal", [] { return floats(ir::resample(source(), 37, 23, VRLN_Bilinear)); }},
        {"resample_bilinear_scaled", [] { return floats(ir::resample(source(), 80, 50, VRLN_Bilinear)); }},
        {"resample_bicubic_equal", [] { return floats(ir::resample(source(), 37, 23, VRLN_Bicubic)); }},
        {"resample_bicubic_scaled", [] { return floats(ir::resample(source(), 80, 50, VRLN_Bicubic)); }},
        {"resample_smooth_bicubic_scaled", [] { return floats(ir::resample(source(), 80, 50, VRLN_Smooth_Bicubic)); }},
        {"resample_box_average_scaled", [] { return floats(ir::resample(source(), 13, 9, VRLN_BoxAverage)); }},
        {"resample_bilinear_one_texel", [] { return floats(ir::resample(source(), 1, 7, VRLN_Bilinear)); }},
        {"transform_identity", [] { return floats(ir::transform(source(), 37, 23, {})); }},
        {"transform_moved_and_scaled",
         [] {
             return floats(ir::transform(source(), 37, 23, {0.1f, -0.05f, 0.0f, 1.25f, 0.8f}));
         }},
        {"gaussian_blur_clamp",
         [] {
             return floats(ir::gaussian_blur(source(), 37, 23, {3, 3, 3, 0}, VRLN_ADDRESS_CLAMP));
         }},
        {"gaussian_blur_border",
         [] {
             return floats(ir::gaussian_blur(source(), 37, 23, {3, 1, 5, 2}, VRLN_ADDRESS_BORDER));
         }},
        {"gaussian_blur_mirror",
         [] {
             return floats(ir::gaussian_blur(source(), 37, 23, {3, 3, 3, 3}, VRLN_ADDRESS_WRAP));
         }},
        {"gaussian_blur_reduced",
         [] {
             return floats(ir::gaussian_blur(source(), 37, 23, {20, 17.5f, 17, 0}, VRLN_ADDRESS_CLAMP));
         }},
        {"fast_blur_full", [] { return floats(ir::fast_blur(input(61, 45, 21), 5, 0)); }},
        {"fast_blur_step_2", [] { return floats(ir::fast_blur(input(61, 45, 21), 30, 0)); }},
        {"fast_blur_quadratic_step_4", [] { return floats(ir::fast_blur(input(61, 45, 21), 70, 1)); }},
        {"dilate", [] { return floats(ir::morph(source(), 37, 23, 2, 2, ir::Morph::dilate)); }},
        {"erode", [] { return floats(ir::morph(source(), 37, 23, 1, 1, ir::Morph::erode)); }},
        {"saturation_average", [] { return floats(ir::morph(source(), 37, 23, 2, 1, ir::Morph::saturation_average)); }},
        {"edges", [] { return floats(ir::edges(source(), 0.8f, 2.0f, 1.5f, 0.5f)); }},
        {"blend_normal", [] { return blend(VRLN_Normal, VRLN_Bilinear, false); }},
        {"blend_luminosity", [] { return blend(VRLN_Luminosity, VRLN_Bilinear, false); }},
        {"blend_color", [] { return blend(VRLN_Color, VRLN_Bilinear, false); }},
        {"blend_mix", [] { return blend(VRLN_Mix, VRLN_Bilinear, false); }},
        {"blend_overlay", [] { return blend(VRLN_Overlay, VRLN_Bilinear, false); }},
        {"blend_min", [] { return blend(VRLN_Min, VRLN_Bilinear, false); }},
        {"blend_max", [] { return blend(VRLN_Max, VRLN_Bilinear, false); }},
        {"blend_add", [] { return blend(VRLN_Add, VRLN_Bilinear, false); }},
        {"blend_subtract", [] { return blend(VRLN_Subtract, VRLN_Bilinear, false); }},
        {"blend_masked_bicubic", [] { return blend(VRLN_Normal, VRLN_Bicubic, true); }},
        {"blend_masked_box_average", [] { return blend(VRLN_Overlay, VRLN_BoxAverage, true); }},
        {"resize_gauss_equal", [] { return floats(ir::resize(source(), 37, 23, false)); }},
        {"resize_gauss_reduced", [] { return floats(ir::resize(source(), 13, 9, false)); }},
        {"resize_lanczos_enlarged", [] { return floats(ir::resize(source(), 80, 50, true)); }},
        {"resize_lanczos_reduced", [] { return floats(ir::resize(source(), 5, 3, true)); }},
        {"gamma_srgb_forward", [] { return floats(ir::gamma(source(), 37, 23, curve_of(srgb_curve), true, 0)); }},
        {"gamma_rec709_inverse_scaled",
         [] { return floats(ir::gamma(source(), 80, 50, curve_of(rec709_curve), true, 1)); }},
        {"rgba_stream_rgba8_in",
         [] {
             const auto bytes = rgba8_bytes();
             std::vector<float> out;
             for (const uint8_t b : bytes) out.push_back(from_byte(b));
             return out;
         }},
        {"rgba_stream_bgr8_in",
         [] {
             // 44 x 12 pixels of 3 bytes in rows of 133 bytes.
             const auto bytes = rgba8_bytes();
             std::vector<float> out;
             for (size_t y = 0; y < 12; ++y)
                 for (size_t x = 0; x < 44; ++x) {
                     const uint8_t* p = &bytes[y * 133 + x * 3];
                     out.insert(out.end(), {from_byte(p[2]), from_byte(p[1]), from_byte(p[0]), 1.0f});
                 }
             return out;
         }},
        {"rgba_stream_aces_in",
         [] {
             return each_texel(aces_image(), [](const std::array<float, 4>& t) {
                 const auto c = ir::acescct_from_ap0(t);
                 return std::array<float, 4>{float(c[0]), float(c[1]), float(c[2]), float(c[3])};
             });
         }},
        {"rgba_stream_rgba8_out",
         [] {
             std::vector<float> out;
             for (const float v : image_with_specials()) out.push_back(to_byte(v));
             return out;
         }},
        {"rgba_stream_aces_out",
         [] {
             return each_texel(acescct_image(), [](const std::array<float, 4>& t) {
                 const auto c = ir::acescct_to_ap0(t);
                 return std::array<float, 4>{float(c[0]), float(c[1]), float(c[2]), float(c[3])};
             });
         }},
    };
    const auto found = references.find(case_name);
    if (found == references.end()) throw std::runtime_error("no host reference for " + case_name);
    return found->second();
}

}  // namespace vorlance::cross_backend
