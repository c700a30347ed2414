#pragma once
// The overscan pass: the whole film frame instead of the picture alone. The
// picture is shrunk and placed inside the opening of the chosen film gate,
// vignetted there, the gate frame and its perforations are laid over it, and a
// perforation mask is published through the OverscanMask side to the film
// kernels that must respect the holes. The film stage chain makes one, hands
// it the look state before every frame (update) and runs it while the
// overscan is enabled; with the overscan off, an unknown gate or no gate
// frame it runs the vignette alone, or copies.
//
// The vignette belongs to the film kernels: the chain that owns both gives
// this pass its vignette through set_vignette. Without one, the pass
// places and frames the picture unvignetted.

#include <functional>
#include <memory>
#include <string>

#include "vorlance/gates/GateCatalogue.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/image/OverscanMask.h"
#include "vorlance/state/State.h"

namespace vorlance {

// Where the picture goes in the working texture, from the gate's geometry and
// the overscan settings.
struct OverscanPlacement {
    float scale = 1.0f;         // S: the zoom at which the opening covers the picture
    float zoom = 1.0f;          // Z: the overscan scale mapped onto 1 .. S
    float inverse_zoom = 1.0f;  // IZ: the lens zoom mapped inverted onto 1 .. 1 / S
    float weight = 1.0f;        // t = (S - Z) / (S - 1): 1 at the smallest scale, 0 at the largest; 1 when S <= 1
    float dx = 0.0f;            // the opening's offset from the frame centre, mirrored by flip
    float dy = 0.0f;
    float x = 0.0f;  // the picture's centre lands at (0.5 + x, 0.5 + y), in working-texture fractions
    float y = 0.0f;
};

// picture: the working texture's size (after the quarter turn, when there is one).
OverscanPlacement compute_overscan_placement(const OverscanBundleDefinition& bundle, const states::Overscan& overscan,
                                             ImageSize picture);

class OverscanKernel : public PassKernel, public OverscanMask {
public:
    // Runs the vignette of a state from a source into a destination (they may be one texture).
    using VignetteRunner = std::function<void(const State& state, const std::shared_ptr<TextureHolder>& source,
                                              const std::shared_ptr<TextureHolder>& destination)>;

    OverscanKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path);
    ~OverscanKernel() override;

    // Replaces the kernel's copy of the look state (and forgets a prepared
    // gate, which was made for the previous one).
    void update(const State& state);
    void set_vignette(VignetteRunner vignette);

    // Makes the gate of the next frame, a frame of `frame`'s size, and
    // publishes its mask, before any pass of the frame runs: the passes that
    // run ahead of this one (halation, bloom) are then limited by the gate of
    // the frame they render, not by that of the frame before. The next
    // process() of a frame of that size frames it with this very gate (the
    // gate cache's pick of a frame image is made once per frame). With the
    // overscan off, or without a gate to draw, the published mask is empty.
    void prepare(const TextureDesc& frame);

    using Kernel::process;
    // One frame from the source into the destination; with a gate, the mask
    // is published (stored, then every observer called), also when prepare
    // published it already. Without a source or a destination it throws
    // std::runtime_error.
    void process() override;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace vorlance
