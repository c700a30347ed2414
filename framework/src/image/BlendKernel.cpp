/*
 * Blends an overlay texture over a source into a destination through the "kernel_blend" GPU
 * kernel. The constructor fills in a white mask when none is given, process() chooses between
 * blending and a plain copy, and setup() binds the arguments of the blend. The overlay and the
 * opacity can be changed between runs.
 */
#include "vorlance/image/BlendKernel.h"

#include <cstdint>
#include <stdexcept>

#include "ImageKernelSupport.h"
#include "vorlance/gpu/kernels/shared/image_kernels"

namespace vorlance {

namespace {

// The mask of a kernel without one: one opaque white texel.
std::shared_ptr<TextureHolder> no_mask(const void* command_queue) {
    // The four-channel float format has to agree with the four floats of white that are uploaded
    // below.
    TextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    desc.depth = 1;
    desc.channels = 4;
    desc.pixel_format = TextureDesc::rgba32float;
    desc.type = TextureDesc::i2d;
    desc.mem_flags = TextureDesc::mem_read_write;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    return TextureHolder::Make(command_queue, desc, white);
}

}  // namespace

BlendKernel::BlendKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         const std::shared_ptr<TextureHolder>& overlay, const std::shared_ptr<TextureHolder>& mask,
                         float opacity, int blending_mode, int interpolation, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, "kernel_blend", source, destination, wait_until_completed, library_path),
      overlay_(overlay),
      mask_(mask ? mask : no_mask(command_queue)),
      opacity_(opacity),
      blending_mode_(blending_mode),
      interpolation_(interpolation) {
    // A range test, so it relies on the modes being consecutive numbers from VRLN_Bilinear to
    // VRLN_BoxAverage.
    if (interpolation < VRLN_Bilinear || interpolation > VRLN_BoxAverage) {
        throw std::invalid_argument("BlendKernel: no interpolation mode " + std::to_string(interpolation));
    }
}

BlendKernel::~BlendKernel() = default;

void BlendKernel::set_opacity(float opacity) {
    opacity_ = opacity;
}

// Null is allowed and turns process() into a copy.
void BlendKernel::set_overlay(const std::shared_ptr<TextureHolder>& overlay) {
    overlay_ = overlay;
}

void BlendKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    image_support::require_textures(*this);
    if (overlay_) {
        Kernel::process();
    } else if (source != destination) {
        PassKernel(get_command_queue(), source, destination, get_wait_completed(), get_library_path()).process();
    }
}

void BlendKernel::setup(CommandEncoder& encoder) {
    encoder.set(overlay_, VRLN_Blend_overlay);
    // Constant, because the constructor replaces an absent mask with the white texel.
    encoder.set(true, VRLN_Blend_has_mask);
    encoder.set(opacity_, VRLN_Blend_opacity);
    encoder.set(blending_mode_, VRLN_Blend_mode);
    encoder.set(interpolation_, VRLN_Blend_int_mode);
    encoder.set(mask_, VRLN_Blend_mask);
}

}  // namespace vorlance
