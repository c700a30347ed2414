#pragma once
// The softening both grain passes run before their grain: the frame blurred
// by the stock's resolution.

#include <memory>

#include "vorlance/gpu/Command.h"

namespace vorlance {
class UnaryKernel;
}

namespace vorlance::processor::impl {

// What a grain pass keeps of its softening from one frame to the next: the
// optical blur, with the textures between its passes.
struct GrainSoftening {
    std::shared_ptr<UnaryKernel> optical;
};

// Blurs source into destination by `radius` texels on the owner's queue, with
// its wait flag and library path: with resolution_type 0 the optical
// (piecewise quadratic) blur of red, green and blue, alpha copied; with any
// other type the Gaussian fast blur of all four channels.
// With `kept`, the optical blur of the last frame runs again.
void soften_for_grain(const Kernel& owner, int resolution_type, float radius,
                      const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                      GrainSoftening* kept = nullptr);

}  // namespace vorlance::processor::impl
