#pragma once
// The film damage pass: dust, hairs and scratches stamped over the frame, one
// damage layer of film_damage.damage_types after the other, each by a
// PatchKernel of its own. The first layer reads the pass's source and writes
// its destination; later layers work on the destination in place. When no
// layer runs (the pass is off, or no layer is enabled and has patch images)
// the source is copied unchanged.
//
// The film stage chain makes it without textures, hands it every new state
// through update, its mask while the overscan is off, the gate mask
// whenever the overscan makes one, and enables it with film_damage.enabled.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/state/State.h"

namespace vorlance::processor {

class FilmDamageKernel : public PassKernel {
public:
    FilmDamageKernel(const void* command_queue, const states::FilmDamage& state,
                     const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                     bool wait_until_completed, const std::string& library_path);
    ~FilmDamageKernel() override;

    // Replaces the kept film damage part; the next process() reads it.
    void update(const states::FilmDamage& state) { state_ = state; }
    const states::FilmDamage& get_state() const { return state_; }

    // The gate mask the overscan makes: while one is set, every patch sample
    // is multiplied by it (read at the frame's size), so that no damage lands
    // outside the gate. An empty texture unmasks the patches.
    void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { overscan_mask_ = mask; }
    const std::shared_ptr<TextureHolder>& get_overscan_mask() const { return overscan_mask_; }

    // The damage mask of the current run; empty between runs.
    const std::shared_ptr<TextureHolder>& get_damage_mask() const { return damage_mask_; }

    // A layer as the pass stamps it: its amount, opacity and chromaticity
    // values multiplied by the mapped global total amount, opacity and
    // chromaticity of `damage`.
    static states::PatchState scaled_layer(const states::FilmDamage& damage, const states::PatchState& layer);

    using Kernel::process;
    void process() override;

private:
    states::FilmDamage state_;
    std::shared_ptr<TextureHolder> damage_mask_;
    std::shared_ptr<TextureHolder> overscan_mask_;
};

}  // namespace vorlance::processor
