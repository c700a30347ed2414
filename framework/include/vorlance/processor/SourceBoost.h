#pragma once
// The source boost pass, the camera developer at the head of the film chain
// ("kernel_vorlance_source_boost"): the camera's exposure compensation in
// stops, always applied, and, while the developer is on, its contrast curve
// around the midtone, its colour contrast and its colour boost. The result is
// clamped to 0 .. 1; alpha is kept. The film stage chain hands it every new
// state through update and enables it with input.enabled.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/processor/KernelState.h"

namespace vorlance::processor {

class SourceBoost : public Kernel, public KernelState<states::Input> {
public:
    static const std::string kernel_name;

    SourceBoost(const void* command_queue, const states::Input& state, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                const std::string& library_path);
    ~SourceBoost() override;

    // Binds input.camera.exposure.compensation as it is and the developer's
    // contrast, midtone point, colour contrast and colour boost mapped, with
    // its enabled flag (the exposure's own flag is not read).
    void setup(CommandEncoder& encoder) override;
};

}  // namespace vorlance::processor
