/*
 * Feeds the input state's exposure compensation and developer settings to its GPU function.
 * Textures and launch options go to the base Kernel at construction, so setup() has only the
 * arguments to bind.
 */
#include "vorlance/processor/SourceBoost.h"

#include "vorlance/framework/shaders/shared/SourceBoostParams"

namespace vorlance::processor {

const std::string SourceBoost::kernel_name = "kernel_vorlance_source_boost";

SourceBoost::SourceBoost(const void* command_queue, const states::Input& state,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path), KernelState(state) {}

SourceBoost::~SourceBoost() = default;

void SourceBoost::setup(CommandEncoder& encoder) {
    const states::Developer& developer = state_.developer;
    // The compensation is bound as stored, while the four developer sliders below go through
    // mapped() first.
    encoder.set(state_.camera.exposure.compensation, VRLN_SourceBoost_exposure);
    encoder.set(developer.contrast.mapped(), VRLN_SourceBoost_gain);
    encoder.set(developer.midtone_point.mapped(), VRLN_SourceBoost_base_line_in);
    encoder.set(developer.color_contrast.mapped(), VRLN_SourceBoost_gain_color);
    encoder.set(developer.color_boost.mapped(), VRLN_SourceBoost_color_boost);
    // The developer values above are bound whether or not the developer is on; this flag is what
    // tells the kernel.
    encoder.set(developer.enabled, VRLN_SourceBoost_developer_enabled);
}

}  // namespace vorlance::processor
