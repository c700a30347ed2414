/*
 * Builds, once and on first use, the list that pairs each default damage layer with its built-in
 * images.
 */
#include "vorlance/damage/PatchCatalogue.h"

#include "vorlance/data/DamageTextures.h"

namespace vorlance {

namespace {

std::vector<PatchBundleDefinition> build_definitions() {
    // The look state's default layers, in their order, each with its images.
    const std::vector<states::PatchState>& layers = states::default_damage_types();
    std::vector<PatchBundleDefinition> definitions;
    definitions.reserve(3);
    // Layers are matched to images by position, and at() throws if the default list is shorter.
    // The tables are held by reference and must outlive the definitions.
    definitions.push_back({layers.at(0), std::cref(data::dust_images()), 0, {0, 1}});
    definitions.push_back({layers.at(1), std::cref(data::hair_images()), 0, {0, 1}});
    definitions.push_back({layers.at(2), std::cref(data::scratch_images()), 0, {0, 1}});
    return definitions;
}

}  // namespace

const std::vector<PatchBundleDefinition>& patch_definitions() {
    static const std::vector<PatchBundleDefinition> definitions = build_definitions();
    return definitions;
}

}  // namespace vorlance
