#pragma once
// The white balance pass ("kernel_white_balance"): the colour adapted in CAT02
// LMS from the illuminant that input.wb's temperature and tint pick on the
// daylight locus to the D65 white, clamped to 0 .. 1; alpha is kept. The film
// stage chain hands it every new state through update and enables it with
// input.enabled.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/processor/KernelState.h"

namespace vorlance::processor {

class WBKernel : public Kernel, public KernelState<states::Input> {
public:
    static const std::string kernel_name;

    WBKernel(const void* command_queue, const states::Input& state, const std::shared_ptr<TextureHolder>& source,
             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
             const std::string& library_path);
    ~WBKernel() override;

    // Binds the mapped temperature and tint (each -0.8 .. 0.8).
    void setup(CommandEncoder& encoder) override;
};

}  // namespace vorlance::processor
