#pragma once
// What the image kernels' host classes share.

#include <stdexcept>

#include "vorlance/gpu/Command.h"

namespace vorlance::image_support {

// A kernel that reads a source and writes a destination refuses to run
// without either, before it launches or writes anything.
inline void require_textures(const Kernel& kernel) {
    if (!kernel.get_source()) throw std::runtime_error("Kernel " + kernel.get_name() + " has no source texture");
    if (!kernel.get_destination()) {
        throw std::runtime_error("Kernel " + kernel.get_name() + " has no destination texture");
    }
}

}  // namespace vorlance::image_support
