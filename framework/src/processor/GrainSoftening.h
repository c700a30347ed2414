#pragma once
// The softening both grain passes run before their grain: the frame blurred
// by the stock's resolution.

#include <memory>

#include "vorlance/gpu/Command.h"

namespace vorlance::processor::impl {

// Blurs source into destination by `radius` texels on the owner's queue, with
// its wait flag and library path: with resolution_type 0 the optical
// (piecewise quadratic) blur of red, green and blue, alpha copied; with any
// other type the Gaussian fast blur of all four channels.
void soften_for_grain(const Kernel& owner, int resolution_type, float radius,
                      const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination);

}  // namespace vorlance::processor::impl
