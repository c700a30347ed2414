/*
 * Hands the expand settings to the GPU kernel that works from the source to the destination
 * texture. The base class runs the pass, and setup supplies its four parameters from state_.
 */
#include "vorlance/processor/FilmExpandKernel.h"

#include <cstdint>

#include "vorlance/framework/shaders/shared/FilmExpandParams"

namespace vorlance::processor {

const std::string FilmExpandKernel::kernel_name = "kernel_film_expand";

FilmExpandKernel::FilmExpandKernel(const void* command_queue, const states::Expand& state,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                   const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path), KernelState(state) {}

FilmExpandKernel::~FilmExpandKernel() = default;

void FilmExpandKernel::setup(CommandEncoder& encoder) {
    const states::Expand& expand = state_;
    // Blacks and whites are held in hundredths, so a value of 25 reaches the shader as 0.25; the
    // impact and the mode go without scaling.
    encoder.set(expand.blacks.value / 100.0f, VRLN_FilmExpand_black_point);
    encoder.set(expand.whites.value / 100.0f, VRLN_FilmExpand_white_point);
    encoder.set(expand.value.impact, VRLN_FilmExpand_impact);
    encoder.set(static_cast<int32_t>(expand.value.mode), VRLN_FilmExpand_mode);
}

}  // namespace vorlance::processor
