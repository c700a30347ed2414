#pragma once
// The gate weave pass ("kernel_gate_weave"): the frame scaled, turned and
// shifted by the gate_weave fields scale, translate_x, translate_y and angle
// of its state (raw values, which the plug-in's random time curves write
// before every frame). The post chain runs it after the output blend and
// enables it with gate_weave.enabled.
//
// Texels whose sample falls outside the frame are written transparent black,
// so the destination keeps nothing of an earlier frame. The state is taken
// at construction and by every update, so a processor that lives for more
// than one frame moves the frame with each new state.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/processor/KernelState.h"

namespace vorlance::processor {

class GateWeaveKernel : public Kernel, public KernelState<states::GateWeave> {
public:
    static const std::string kernel_name;

    GateWeaveKernel(const void* command_queue, const states::GateWeave& state,
                    const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                    bool wait_until_completed, const std::string& library_path);
    ~GateWeaveKernel() override;

    using Kernel::process;
    // Copies the source into a private 32-bit float texture of the
    // destination's size (resampled bilinearly when the sizes differ), then
    // samples that copy into the destination, so source and destination may
    // be the same texture. Throws std::runtime_error without a source or a
    // destination.
    void process() override;
};

}  // namespace vorlance::processor
