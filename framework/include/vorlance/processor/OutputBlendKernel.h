#pragma once
// The output blend pass ("kernel_vorlance_output_blend"): the processed frame
// (the pass's source) mixed with the unprocessed frame (the blend source) by
// output.opacity, the alpha taken from the unprocessed frame. The post chain
// runs it first, always enabled, hands it every new state through update,
// and the film processor gives it the frame as it entered the pipeline through
// set_blend_source.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/processor/KernelState.h"

namespace vorlance::processor {

class OutputBlendKernel : public Kernel, public KernelState<states::Output> {
public:
    static const std::string kernel_name;

    // blend_source is the unprocessed frame and may be empty; source and
    // destination are the pass's textures.
    OutputBlendKernel(const void* command_queue, const states::Output& state,
                      const std::shared_ptr<TextureHolder>& blend_source, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                      const std::string& library_path);
    ~OutputBlendKernel() override;

    // Replaces the unprocessed frame. It has a name of its own so that it is
    // never taken for Kernel::set_source, through which a filter hands the
    // pass its source.
    void set_blend_source(const std::shared_ptr<TextureHolder>& blend_source);
    const std::shared_ptr<TextureHolder>& get_blend_source() const { return blend_source_; }

    // Binds the unprocessed frame and the mapped opacity. Without an
    // unprocessed frame there is nothing to fade to: the pass's own source is
    // bound in its place, so the processed frame passes through.
    void setup(CommandEncoder& encoder) override;

private:
    std::shared_ptr<TextureHolder> blend_source_;
};

}  // namespace vorlance::processor
