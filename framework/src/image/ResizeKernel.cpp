/*
 * Resizes a texture with the Gaussian or the Lanczos kernel in one launch over the destination's
 * size, reading from a copy when source and destination are the same texture.
 */
#include "vorlance/image/ResizeKernel.h"

#include <array>
#include <stdexcept>

#include "ImageKernelSupport.h"
#include "vorlance/gpu/kernels/shared/image_kernels"

namespace vorlance {

const std::string& ResizeKernel::kernel_name(int filter) {
    static const std::array<std::string, 2> names = {"kernel_gauss", "kernel_lanczos"};
    // The filter is also the index into the names, so gauss and lanczos must keep the values 0 and
    // 1 in that order.
    if (filter != gauss && filter != lanczos) {
        throw std::invalid_argument("ResizeKernel: no filter " + std::to_string(filter));
    }
    return names[static_cast<size_t>(filter)];
}

ResizeKernel::ResizeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, int filter, bool wait_until_completed,
                           const std::string& library_path)
    : Kernel(command_queue, kernel_name(filter), source, destination, wait_until_completed, library_path) {}

ResizeKernel::~ResizeKernel() = default;

void ResizeKernel::process() {
    image_support::require_textures(*this);
    const std::shared_ptr<TextureHolder> destination = get_destination();
    std::shared_ptr<TextureHolder> source = get_source();
    // The copy gives the launch a source that its own writes cannot change. Only the local pointer
    // is redirected; the kernel's stored source stays as it was for the next run.
    if (source == destination) {
        auto copy = TextureHolder::Make(get_command_queue(), source->get_desc());
        PassKernel(get_command_queue(), source, copy, get_wait_completed(), get_library_path()).process();
        source = std::move(copy);
    }
    execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
        encoder.set(source, VRLN_Resize_source);
        encoder.set(destination, VRLN_Resize_destination);
        return {destination->get_width(), destination->get_height(), destination->get_depth()};
    });
}

}  // namespace vorlance
