#pragma once
// Layer blending: an overlay laid over the source by one of the nine modes of
// VRLN_BlendingMode with an opacity and an optional mask, the inputs of
// another size read with one of the four interpolations of
// VRLN_InterpolationMode. Per destination texel the overlay is first mixed
// towards the base by its own alpha, then blended with the opacity times the
// mask (read bicubically).
//
//   BlendKernel(queue, frame, frame, grain, nullptr, 0.5f, VRLN_Luminosity, VRLN_Bilinear, false, "").process();

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"

namespace vorlance {

class BlendKernel : public Kernel {
public:
    // Without a mask the kernel keeps a 1 x 1 mask of (1, 1, 1, 1), which
    // blends as no mask. An interpolation outside 0 .. 3 throws
    // std::invalid_argument; a blend mode outside 0 .. 8 gives the overlay at
    // the opacity's alpha.
    BlendKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& overlay,
                const std::shared_ptr<TextureHolder>& mask, float opacity, int blending_mode, int interpolation,
                bool wait_until_completed, const std::string& library_path);
    ~BlendKernel() override;

    void set_opacity(float opacity);
    void set_overlay(const std::shared_ptr<TextureHolder>& overlay);
    const std::shared_ptr<TextureHolder>& get_overlay() const { return overlay_; }

    using Kernel::process;
    // Without an overlay there is nothing to lay over the source: it is copied
    // into the destination unchanged.
    void process() override;
    // Binds the overlay, the mask and the settings after the textures.
    void setup(CommandEncoder& encoder) override;

private:
    std::shared_ptr<TextureHolder> overlay_;
    std::shared_ptr<TextureHolder> mask_;
    float opacity_;
    int blending_mode_;
    int interpolation_;
};

}  // namespace vorlance
