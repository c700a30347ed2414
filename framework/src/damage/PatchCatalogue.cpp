#include "vorlance/damage/PatchCatalogue.h"

#include "vorlance/data/DamageTextures.h"

namespace vorlance {

namespace {

states::PatchState layer(const char* name, const char* id) {
    states::PatchState state;
    state.enabled = true;
    state.name = name;
    state.id = id;
    return state;
}

std::vector<PatchBundleDefinition> build_definitions() {
    // Dust and Hairs carry the defaults of a PatchState. Scratches are long and
    // straight: no random warp or rotation, fewer of them, smaller on average
    // and scaled onto 0..1 instead of 0..2.
    states::PatchState scratches = layer("Scratches", "scratches");
    scratches.options.random_warp = false;
    scratches.options.random_rotation = false;
    scratches.amount.value = 2.f;
    scratches.size_balance.value = 25.f;
    scratches.scale.value = 20.f;
    scratches.scale.out_max = 1.f;

    std::vector<PatchBundleDefinition> definitions;
    definitions.reserve(3);
    definitions.push_back({layer("Dust", "dust"), std::cref(data::dust_images()), 0, {0, 1}});
    definitions.push_back({layer("Hairs", "hairs"), std::cref(data::hair_images()), 0, {0, 1}});
    definitions.push_back({scratches, std::cref(data::scratch_images()), 0, {0, 1}});
    return definitions;
}

}  // namespace

const std::vector<PatchBundleDefinition>& patch_definitions() {
    static const std::vector<PatchBundleDefinition> definitions = build_definitions();
    return definitions;
}

}  // namespace vorlance
