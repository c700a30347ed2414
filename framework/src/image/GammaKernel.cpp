/*
 * Runs the gamma kernel on a texture, with a parameter record and a direction that are stored at
 * construction and bound in setup().
 */
#include "vorlance/image/GammaKernel.h"

#include <cstdint>
#include <stdexcept>

#include "vorlance/gpu/kernels/shared/image_kernels"

namespace vorlance {

namespace {

// Called from the initializer list, so a bad direction throws out of the constructor and no kernel
// object exists with one. Returning the value lets the check sit inside the member's initializer.
int checked_direction(int direction) {
    // The values of VRLN_TransformDirection: forward, inverse, none.
    if (direction < 0 || direction > 2) {
        throw std::invalid_argument("GammaKernel: no direction " + std::to_string(direction));
    }
    return direction;
}

}  // namespace

GammaKernel::GammaKernel(const void* command_queue, const VRLN_GammaParameters& gamma, int direction,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, "kernel_gamma", source, destination, wait_until_completed, library_path),
      gamma_(gamma),
      direction_(checked_direction(direction)) {}

GammaKernel::~GammaKernel() = default;

void GammaKernel::setup(CommandEncoder& encoder) {
    // The record is passed as raw bytes, so its layout must match the one the device side
    // declares.
    encoder.set(&gamma_, sizeof gamma_, VRLN_Gamma_gamma_params);
    encoder.set(static_cast<int32_t>(direction_), VRLN_Gamma_direction);
}

}  // namespace vorlance
