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
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "CrossBackend.h"
#include "CrossBackendInputs.h"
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
    };
    const auto found = references.find(case_name);
    if (found == references.end()) throw std::runtime_error("no host reference for " + case_name);
    return found->second();
}

}  // namespace vorlance::cross_backend
