/*
 * Turns the vignette state into the kernel's geometry and look: a centre, the start and end of the
 * fall-off, exposure, ratio and opacity. setup() first decides whether this is a preview, because
 * that choice overrides the feather, exposure and opacity. The gate and region arguments get fixed
 * full-frame values, apart from the right edge, which follows the source width.
 */
#include "vorlance/processor/VignetteKernel.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "vorlance/foundation/Math.h"
#include "vorlance/framework/shaders/shared/VignetteParams"

namespace vorlance::processor {

const std::string VignetteKernel::kernel_name = "kernel_vignette";

VignetteKernel::VignetteKernel(const void* command_queue, const states::Vignette& state,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                               const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path), KernelState(state) {}

VignetteKernel::~VignetteKernel() = default;

void VignetteKernel::setup(CommandEncoder& encoder) {
    const states::Vignette& vignette = state_;
    // The preview shows a dark, hard-edged vignette at full strength.
    const bool preview = vignette.mask_view.mode || vignette.position.in_progress;
    const float size = vignette.gradient[0].mapped();
    states::Range feather_range = vignette.gradient[1];
    // feather_range is a copy, so the preview's override does not reach the stored state.
    if (preview) feather_range.value = feather_range.min;
    const float feather = feather_range.mapped();
    const bool soft = std::fabs(feather) > FLT_EPSILON;

    // Moves the position from -1..1 to 0..1 on each axis: 0 becomes 0.5, the middle of the frame,
    // and -1 becomes 0.
    const math::float2 center{(vignette.position.coord[0] + 1.0f) * 0.5f, (vignette.position.coord[1] + 1.0f) * 0.5f};
    encoder.set(center, VRLN_Vignette_center_point);
    // The fall-off spans size minus feather to size plus feather: 0.5 with a feather of 0.2 runs
    // from 0.3 to 0.7. A feather of about 0 would make the two points meet, so fixed offsets keep
    // them apart.
    encoder.set(size - (soft ? feather : VRLN_VIGNETTE_HARD_EDGE_BELOW), VRLN_Vignette_start_point);
    encoder.set(size + (soft ? feather : VRLN_VIGNETTE_HARD_EDGE_ABOVE), VRLN_Vignette_end_point);
    encoder.set(preview ? VRLN_VIGNETTE_PREVIEW_EXPOSURE : vignette.exposure.value, VRLN_Vignette_exposure);
    // Recentres the mapped ratio on zero: 0.5 gives 0, 0 gives -1 and 1 gives 1.
    encoder.set((vignette.ratio.mapped() - 0.5f) * 2.0f, VRLN_Vignette_ratio);
    encoder.set(preview ? 1.0f : vignette.opacity.mapped(), VRLN_Vignette_opacity);
    // A frame outside a film gate: nothing moves the centre.
    const auto& source = get_source();
    encoder.set(int32_t{0}, VRLN_Vignette_gate_height);
    encoder.set(int32_t{0}, VRLN_Vignette_gate_offset_y);
    encoder.set(int32_t{0}, VRLN_Vignette_gate_border_y);
    encoder.set(int32_t{0}, VRLN_Vignette_gate_left);
    encoder.set(static_cast<int32_t>(source ? source->get_width() : 0), VRLN_Vignette_gate_right);
    // The kernel's mask is a texture, not a region record, so the region is
    // always the full frame.
    encoder.set(math::float2{0.0f, 0.0f}, VRLN_Vignette_roi_min);
    encoder.set(math::float2{1.0f, 1.0f}, VRLN_Vignette_roi_max);
}

}  // namespace vorlance::processor
