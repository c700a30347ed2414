#pragma once
// Halation and bloom in one pass: for each run a HalationKernel and a
// FilmBloomKernel (whichever the state enables) write their results from the
// same source into textures of their own, and "kernel_halation_bloom_mixer"
// combines the source with them by which effects are on and which is shown
// as a mask only. The two kernels and their textures are made on first use
// and kept for the next frames (made anew for another size or format); each
// run hands them the mixer's state, so they draw what fresh ones would.
//
// The mixer's copy of the state always asks the bloom for its glow alone and
// the halation for its full composite; the user's two mask views are kept
// apart and are what the device kernel receives.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/state/State.h"

namespace vorlance::processor {

class HalationKernel;
class FilmBloomKernel;

class HalationBloomMixer : public Kernel {
public:
    HalationBloomMixer(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path);
    ~HalationBloomMixer() override;

    // Replaces the state copy and the user's mask views as the constructor does.
    void update(const State& state);
    // The copy the sub-kernels are built from (mask views rewritten).
    const State& get_state() const { return state_; }
    bool get_bloom_mask_mode() const { return bloom_mask_mode_; }
    bool get_halation_mask_mode() const { return halation_mask_mode_; }

    // The gate mask handed to both sub-kernels.
    void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask);
    const std::shared_ptr<TextureHolder>& get_overscan_mask() const { return gate_mask_; }

    using Kernel::process;
    // The enabled sub-kernels, then the mix, from the source into the
    // destination; they may be one texture. Without either it throws
    // std::runtime_error.
    void process() override;
    void setup(CommandEncoder& encoder) override;
    void set_source(const std::shared_ptr<TextureHolder>& source) override;

private:
    State state_;
    bool bloom_mask_mode_ = false;
    bool halation_mask_mode_ = false;
    std::shared_ptr<TextureHolder> bloom_;     // BL
    std::shared_ptr<TextureHolder> halation_;  // HL
    std::shared_ptr<TextureHolder> gate_mask_;
    std::shared_ptr<HalationKernel> halation_kernel_;
    std::shared_ptr<FilmBloomKernel> bloom_kernel_;
};

}  // namespace vorlance::processor
