/*
 * Stamps film damage onto a frame, with one PatchKernel for each enabled layer whose patches the
 * repository holds. The first such layer reads the source and later ones read the destination, so
 * the marks accumulate there. The layers share one mask for the run, and when nothing was stamped
 * the base pass runs instead.
 */
#include "vorlance/processor/FilmDamageKernel.h"

#include <vector>

#include "vorlance/damage/PatchRepository.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/processor/PatchKernel.h"

namespace vorlance::processor {

FilmDamageKernel::FilmDamageKernel(const void* command_queue, const states::FilmDamage& state,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                   const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path), state_(state) {}

FilmDamageKernel::~FilmDamageKernel() = default;

// Works on a copy, so state_ keeps its values and repeated runs do not compound the factors. A
// layer opacity of 80 under a mapped factor of 0.5 becomes 40.
states::PatchState FilmDamageKernel::scaled_layer(const states::FilmDamage& damage, const states::PatchState& layer) {
    states::PatchState scaled = layer;
    scaled.opacity.value *= damage.opacity.mapped();
    scaled.chromaticity.value *= damage.chromaticity.mapped();
    scaled.amount.value *= damage.total_amount.mapped();
    return scaled;
}

void FilmDamageKernel::process() {
    const auto& damage = state_;
    bool stamped = false;
    const std::vector<states::PatchState> layers =
        damage.enabled ? damage.damage_types() : std::vector<states::PatchState>{};
    // Without both textures the base pass below refuses the run.
    if (!layers.empty() && get_source() && get_destination()) {
        auto input = get_source();
        const auto& repository = patch_repo();
        // A placeholder of one texel leaves the patches unmasked; the gate mask,
        // when the overscan made one, masks them for this run.
        const bool had_mask = damage_mask_ != nullptr;
        if (!had_mask) {
            if (overscan_mask_) {
                damage_mask_ = overscan_mask_;
            } else {
                TextureDesc desc = get_source()->get_desc();
                desc.width = 1;
                desc.height = 1;
                damage_mask_ = desc.make(get_command_queue());
            }
        }
        const patch_options_t options{damage.amount_jitter, damage.freeze, damage_mask_};
        for (const auto& layer : layers) {
            if (!layer.enabled) continue;
            // The repository is keyed by the 64-bit FNV-1a hash of the layer id. An id it does not
            // hold is skipped and does not count as stamped.
            const auto bundle = repository->find(fnv1a64(layer.id));
            if (!bundle) continue;
            auto patches =
                std::make_shared<PatchKernel>(get_command_queue(), scaled_layer(damage, layer), bundle, options, input,
                                              get_destination(), get_wait_completed(), get_library_path());
            patches->set_mask(get_mask());
            patches->process();
            input = get_destination();
            stamped = true;
        }
        // Only a mask this run put in place is dropped, so the next run looks at overscan_mask_
        // again; one set beforehand stays.
        if (!had_mask) damage_mask_.reset();
    }
    if (!stamped) Kernel::process();
}

}  // namespace vorlance::processor
