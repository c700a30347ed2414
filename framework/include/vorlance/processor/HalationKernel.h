#pragma once
// Halation: the red-orange glow that light scattered back through the film
// base leaves around bright highlights, strongest in red, weaker in green,
// none in blue. The frame is analysed on a copy of at most `basic_size`
// lines (1080 by default): its highlights are isolated, dilated and spread by
// wide Gaussian blurs in an exponential exposure domain (red wider than
// green), and the layer kernel composites the glow over the full-resolution
// source with scattering, blue compensation, the gate mask and the opacity.
//
//   auto halation = std::make_shared<HalationKernel>(queue, state.halation_options, nullptr, nullptr, false, "");
//   halation->process(frame, frame);  // in place: only the last pass writes the frame
//
// The kernel is a bilinear multi-pass kernel (its own launch makes the
// working copy) and an OverscanMask (carried for the film chain, not read by
// its passes); the gate mask it reads is the one given to set_overscan_mask.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/image/BlendKernel.h"
#include "vorlance/processor/MultiPassKernel.h"
#include "vorlance/state/State.h"

namespace vorlance::processor {

class HalationKernel : public GatedMultiPassKernel {
public:
    // The textures may be empty and set before the first process().
    HalationKernel(const void* command_queue, const states::Halation& state,
                   const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                   bool wait_until_completed, const std::string& library_path);
    ~HalationKernel() override;

    // Replaces the held copy of the halation part.
    void update(const states::Halation& state);
    const states::Halation& get_state() const { return state_; }

    // The working copy of a source: at most basic_size lines, the other fields
    // the source's with memory flags 8 and the process-wide working pixel format.
    static TextureDesc working_texture_desc(const std::shared_ptr<TextureHolder>& source, float basic_size);

    using Kernel::process;
    // The passes from the source into the destination; they may be one
    // texture. Without either it throws std::runtime_error.
    void process() override;

private:
    states::Halation state_;
    std::shared_ptr<TextureHolder> resampled_;  // R: the working copy
    std::shared_ptr<TextureHolder> mask_;       // K: the highlight mask
    std::shared_ptr<TextureHolder> halation_;   // H: the halation layer
    std::shared_ptr<Kernel> layer_;
    std::shared_ptr<Kernel> mask_kernel_;
    std::shared_ptr<Kernel> contrast_;
    std::shared_ptr<BlendKernel> blend_;
};

}  // namespace vorlance::processor
