#pragma once
// The vignette pass ("kernel_vignette"): the frame darkened (or brightened)
// outside an ellipse by vignette_options.exposure stops with a soft edge, and
// the result laid over the frame by the vignette's opacity. The film stage
// chain hands it every new state through update and enables it with
// vignette_options.enabled while the overscan is off; the overscan runs its
// own vignette over the composed gate.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/processor/KernelState.h"

namespace vorlance::processor {

class VignetteKernel : public Kernel, public KernelState<states::Vignette> {
public:
    static const std::string kernel_name;

    VignetteKernel(const void* command_queue, const states::Vignette& state,
                   const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                   bool wait_until_completed, const std::string& library_path);
    ~VignetteKernel() override;

    // Binds the centre, the start and end of the soft edge from the gradient's
    // size and feather, the exposure, the ellipse ratio and the opacity; while
    // the mask view is on or the centre is being dragged, a hard-edged edge at
    // -3 stops and full opacity. The gate arguments are 0 (gate_right the
    // source's width) and the region the full frame.
    void setup(CommandEncoder& encoder) override;
};

}  // namespace vorlance::processor
