/*
 * Sends the colour head's yellow, magenta and cyan values and the split toning tones to one GPU
 * kernel. The values come from the print state at each setup, while the gate mask comes separately
 * through set_overscan_mask and stays until replaced.
 */
#include "vorlance/processor/ColorHeadKernel.h"

#include <cstdint>

#include "vorlance/framework/shaders/shared/ColorHeadParams"
#include "vorlance/gpu/kernels/shared/image_kernels"

namespace vorlance::processor {

const std::string ColorHeadKernel::kernel_name = "kernel_color_head";

ColorHeadKernel::ColorHeadKernel(const void* command_queue, const states::Print& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path), KernelState(state) {}

ColorHeadKernel::~ColorHeadKernel() = default;

void ColorHeadKernel::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) {
    overscan_mask_ = mask;
}

void ColorHeadKernel::setup(CommandEncoder& encoder) {
    // The small mask made here is kept in the member, so later runs reuse it until
    // set_overscan_mask replaces it; handing null there makes the next setup allocate again.
    if (!overscan_mask_) {
        // Never read (the kernel reads only masks larger than 1 x 1), so its
        // contents may stay as the allocation leaves them.
        TextureDesc desc;
        if (const auto& source = get_source()) desc = source->get_desc();
        desc.width = 1;
        desc.height = 1;
        desc.depth = 1;
        desc.type = TextureDesc::i2d;
        overscan_mask_ = TextureHolder::Make(get_command_queue(), desc);
    }
    const states::ColorHead& head = state_.color_head;
    const states::SplitToning& toning = state_.toning;
    // Toning is switched off by multiplication: a shadow tone of 0.4 is sent as 0.4 * 1 = 0.4 when
    // enabled and as 0.4 * 0 = 0 when not.
    const float toned = toning.enabled ? 1.0f : 0.0f;
    encoder.set(overscan_mask_, VRLN_ColorHead_overscan_mask);
    encoder.set(head.yellow.mapped(), VRLN_ColorHead_yellow);
    encoder.set(head.magenta.mapped(), VRLN_ColorHead_magenta);
    encoder.set(head.cyan.mapped(), VRLN_ColorHead_cyan);
    encoder.set(1.0f, VRLN_ColorHead_compensation);
    encoder.set(head.preserve_exposure.mapped(), VRLN_ColorHead_preserve_exposure);
    encoder.set(toning.shadows.mapped() * toned, VRLN_ColorHead_shadows_tone);
    encoder.set(toning.midtones.mapped() * toned, VRLN_ColorHead_midtones_tone);
    encoder.set(toning.highlights.mapped() * toned, VRLN_ColorHead_highlights_tone);
    encoder.set(head.blending.opacity.mapped(), VRLN_ColorHead_opacity);
    // The explicit int32_t fixes the width of the value handed to the encoder, whatever type the
    // constants have.
    const int32_t mode = head.preserve_density ? VRLN_Color : VRLN_Normal;
    encoder.set(mode, VRLN_ColorHead_blending);
}

}  // namespace vorlance::processor
