/*
 * Runs a texture through an interpolating resample or through a placement by scale, offset and
 * angle, each as one launch sized by the texture it writes. The resampler picks its kernel from
 * the mode at construction, while the transform has one kernel and passes its options with each
 * launch. When source and destination are the same texture, the resampler reads from a copy made
 * beforehand, and the transform writes a temporary that is copied back.
 */
#include "vorlance/image/ResampleKernel.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include "ImageKernelSupport.h"
#include "vorlance/gpu/kernels/shared/image_kernels"

namespace vorlance {

namespace {

// Copies a texture into a new one of its own description.
std::shared_ptr<TextureHolder> copy_of(const Kernel& kernel, const std::shared_ptr<TextureHolder>& texture) {
    auto copy = TextureHolder::Make(kernel.get_command_queue(), texture->get_desc());
    PassKernel(kernel.get_command_queue(), texture, copy, kernel.get_wait_completed(), kernel.get_library_path())
        .process();
    return copy;
}

}  // namespace

const std::string& ResampleKernel::kernel_name(int mode) {
    static const std::array<std::string, 4> names = {"kernel_bilinear", "kernel_bicubic", "kernel_smooth_bicubic",
                                                     "kernel_box_average"};
    // The mode indexes the array directly, so the names must stand in the order of the enum's
    // values and the range check must come before the lookup.
    if (mode < VRLN_Bilinear || mode > VRLN_BoxAverage) {
        throw std::invalid_argument("ResampleKernel: no interpolation mode " + std::to_string(mode));
    }
    return names[static_cast<size_t>(mode)];
}

// kernel_name runs while the base is being initialised, so an unknown mode throws before a kernel
// is set up.
ResampleKernel::ResampleKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, int mode, bool wait_until_completed,
                               const std::string& library_path)
    : Kernel(command_queue, kernel_name(mode), source, destination, wait_until_completed, library_path) {}

ResampleKernel::~ResampleKernel() = default;

void ResampleKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    // A missing source takes this branch too. Past it, source and destination are one texture that
    // is not null, so the code below can use both.
    if (!source || source != destination) {
        Kernel::process();
        return;
    }
    const auto copy = copy_of(*this, source);
    execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
        encoder.set(copy, VRLN_Resample_source);
        encoder.set(destination, VRLN_Resample_destination);
        return {destination->get_width(), destination->get_height(), destination->get_depth()};
    });
}

TransformKernel::TransformKernel(const void* command_queue, const Options& options,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_transformation", source, destination, wait_until_completed, library_path),
      options_(options) {}

TransformKernel::~TransformKernel() = default;

void TransformKernel::process() {
    image_support::require_textures(*this);
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    // A zero scale makes the aspect ratio of the placement 0 or unbounded.
    const bool placeable = options_.scale_x != 0.0f && options_.scale_y != 0.0f && std::isfinite(options_.scale_x) &&
                           std::isfinite(options_.scale_y);
    // Without a usable scale the source is passed on unplaced. In place the destination already
    // holds it and nothing is launched.
    if (!placeable) {
        if (source != destination) {
            PassKernel(get_command_queue(), source, destination, get_wait_completed(), get_library_path()).process();
        }
        return;
    }
    // The launch reads the source at other texels than it writes: in place it
    // writes an intermediate first.
    const std::shared_ptr<TextureHolder> target =
        source == destination ? TextureHolder::Make(get_command_queue(), destination->get_desc()) : destination;
    execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
        encoder.set(source, VRLN_Transform_source);
        encoder.set(target, VRLN_Transform_destination);
        encoder.set(options_.scale_x, VRLN_Transform_scale_x);
        encoder.set(options_.scale_y, VRLN_Transform_scale_y);
        encoder.set(options_.x, VRLN_Transform_x);
        encoder.set(options_.y, VRLN_Transform_y);
        encoder.set(options_.angle, VRLN_Transform_angle);
        return {target->get_width(), target->get_height(), target->get_depth()};
    });
    // The two differ only in the in-place case, where the caller's texture still holds the
    // unplaced picture until this copy.
    if (target != destination) {
        PassKernel(get_command_queue(), target, destination, get_wait_completed(), get_library_path()).process();
    }
}

}  // namespace vorlance
