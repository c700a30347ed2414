#include "vorlance/processor/OutputBlendKernel.h"

#include "vorlance/framework/shaders/shared/OutputBlendParams"

namespace vorlance::processor {

const std::string OutputBlendKernel::kernel_name = "kernel_vorlance_output_blend";

OutputBlendKernel::OutputBlendKernel(const void* command_queue, const states::Output& state,
                                     const std::shared_ptr<TextureHolder>& blend_source,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      KernelState(state),
      blend_source_(blend_source) {}

OutputBlendKernel::~OutputBlendKernel() = default;

void OutputBlendKernel::set_blend_source(const std::shared_ptr<TextureHolder>& blend_source) {
    blend_source_ = blend_source;
}

void OutputBlendKernel::setup(CommandEncoder& encoder) {
    // Without an unprocessed frame the pass source stands in for it (an empty
    // one is refused by the encoder, as for any missing texture).
    encoder.set(blend_source_ ? blend_source_ : get_source(), VRLN_OutputBlend_source);
    encoder.set(state_.opacity.mapped(), VRLN_OutputBlend_opacity);
}

}  // namespace vorlance::processor
