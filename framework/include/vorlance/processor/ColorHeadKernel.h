#pragma once
// The colour head pass ("kernel_color_head"): the yellow, magenta and cyan
// filtration of print_options.color_head with its lightness repair, the split
// toning of print_options.toning, limited to the picture by the gate mask and
// blended with the input in the Normal mode, or in the Color mode (the input's
// luminance kept) when preserve_density is set. Alpha is kept.
//
// The film stage chain hands it every new state through update, the gate
// mask whenever the overscan makes one, and enables it with
// print_options.color_head.enabled or film_breath.enabled.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/processor/KernelState.h"

namespace vorlance::processor {

class ColorHeadKernel : public Kernel, public KernelState<states::Print> {
public:
    static const std::string kernel_name;

    ColorHeadKernel(const void* command_queue, const states::Print& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~ColorHeadKernel() override;

    // The gate mask the toning is limited by (its colour channels, read at
    // the destination's size). A mask of width or height 1 limits nothing.
    void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask);
    const std::shared_ptr<TextureHolder>& get_overscan_mask() const { return overscan_mask_; }

    // Without a gate mask, first makes a 1 x 1 placeholder (the source's
    // format, or 32-bit float without a source) and keeps it as the mask until
    // a real one is handed in. Binds the mask, the three mapped filters,
    // compensation 1, the mapped exposure preservation, the three mapped tones
    // (0 while toning is off), the mapped opacity and the blend mode.
    void setup(CommandEncoder& encoder) override;

private:
    std::shared_ptr<TextureHolder> overscan_mask_;
};

}  // namespace vorlance::processor
