/*
 * Runs a GPU pass that adjusts the saturation of a frame. The base class drives the pass, and
 * setup supplies the parameters, using the print settings held in state_.
 */
#include "vorlance/processor/FilmSaturationKernel.h"

#include "vorlance/framework/shaders/shared/FilmSaturationParams"

namespace vorlance::processor {

const std::string FilmSaturationKernel::kernel_name = "kernel_film_saturation";

FilmSaturationKernel::FilmSaturationKernel(const void* command_queue, const states::Print& state,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                           const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path), KernelState(state) {}

FilmSaturationKernel::~FilmSaturationKernel() = default;

void FilmSaturationKernel::setup(CommandEncoder& encoder) {
    // The level is a constant zero here, so saturation is the only print setting that setup passes
    // to the shader.
    encoder.set(0.0f, VRLN_FilmSaturation_level);
    encoder.set(state_.saturation.mapped(), VRLN_FilmSaturation_saturation);
}

}  // namespace vorlance::processor
