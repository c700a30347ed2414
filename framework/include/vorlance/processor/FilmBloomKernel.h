#pragma once
// Bloom: a soft glow of the brightest lights spreading over the frame, limited
// to emitting areas near edges and kept off the lights themselves by a luma
// mask. On a copy of at most `basic_size` lines (1080 by default) it finds the
// edges, lets the emitter extract and spread the light, masks it by the
// edges, blurs it widely, and the blender composites the glow over the
// full-resolution source with impact and saturation.
//
//   auto bloom = std::make_shared<FilmBloomKernel>(queue, state.bloom_options, nullptr, nullptr, false, "");
//   bloom->process(frame, frame);  // in place: only the last pass writes the frame
//
// The kernel is a box-average multi-pass kernel (its own launch makes the
// working copy) and an OverscanMask (carried for the film chain, not read by
// its passes); the gate mask it reads is the one given to set_overscan_mask.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/processor/FilmBloomEmitterKernel.h"
#include "vorlance/processor/MultiPassKernel.h"
#include "vorlance/state/State.h"

namespace vorlance::processor {

class FilmBloomKernel : public GatedMultiPassKernel {
public:
    // The process-wide names of the two composite kernels.
    static const std::string mask_blender_name;  // "kernel_glowMaskBlender"
    static const std::string blender_name;       // "kernel_glowBlender"

    // The textures may be empty and set before the first process().
    FilmBloomKernel(const void* command_queue, const states::Bloom& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~FilmBloomKernel() override;

    // Replaces the held copy of the bloom part.
    void update(const states::Bloom& state);
    const states::Bloom& get_state() const { return state_; }

    // 0.5 + 0.5 (1 - (value - min) / (max - min)): 0.6 for the default
    // thresholds {80, 0, 100}, 0.5 at the maximum, 1 at the minimum.
    static float threshold_level(const states::Bloom::Thresholds& thresholds);
    // The emitter's settings from the state's bloom part.
    static FilmBloomEmitterKernel::Options emitter_options(const states::Bloom& bloom);
    // The working copy of the current source: at most basic_size lines, the
    // other fields the source's with memory flags 8.
    TextureDesc working_texture_desc() const;
    // Empties the four working textures; process() ends with it.
    void release_working_textures();

    using Kernel::process;
    // The passes from the source into the destination; they may be one
    // texture. Without either it throws std::runtime_error.
    void process() override;

private:
    states::Bloom state_;
    std::shared_ptr<TextureHolder> working_;   // R: the downscaled source, then the masked emission
    std::shared_ptr<TextureHolder> blurred_;   // B: the glow
    std::shared_ptr<TextureHolder> edges_;     // E
    std::shared_ptr<TextureHolder> emission_;  // G
    std::shared_ptr<Kernel> mask_blender_;
    std::shared_ptr<Kernel> blender_;
};

}  // namespace vorlance::processor
