#pragma once
// Resizing a picture through a filter whose footprint follows the reduction:
// unlike ResampleKernel, whose samplers read at most 4 x 4 texels, a
// destination texel of a picture made n times smaller averages every source
// texel within n filter widths, so fine detail turns grey instead of
// aliasing. Lanczos (three lobes) keeps edges sharp and copies a picture of
// its own size exactly; the Gaussian is softer and never rings.
//
//   ResizeKernel(queue, frame, thumbnail, ResizeKernel::lanczos, false, "").process();

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"

namespace vorlance {

class ResizeKernel : public Kernel {
public:
    enum Filter : int { gauss = 0, lanczos = 1 };

    // The device kernel of a filter: "kernel_gauss" or "kernel_lanczos".
    // Another value throws std::invalid_argument.
    static const std::string& kernel_name(int filter);

    // The textures may be empty and set before the first process().
    ResizeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, int filter, bool wait_until_completed,
                 const std::string& library_path);
    ~ResizeKernel() override;

    using Kernel::process;
    // One launch per destination texel. A texel's filter reads its
    // neighbours, so when source and destination are one texture the source
    // is first copied aside and the launch reads the copy. Without a source
    // or a destination it throws std::runtime_error.
    void process() override;
};

}  // namespace vorlance
