#pragma once
// The compiled-in list of the kinds of film damage the damage pass can stamp:
// Dust, Hairs and Scratches, in this order. Each entry pairs the default layer
// of its kind (the look state's states::default_damage_types(), which are
// also a default State's `film_damage.damage_types()`) with the table of
// patch images drawn for it; the repository (PatchRepository.h) turns every
// entry into a patch bundle.

#include <cstdint>
#include <functional>
#include <vector>

#include "vorlance/data/ImageTable.h"
#include "vorlance/state/PatchState.h"

namespace vorlance {

struct PatchBundleDefinition {
    states::PatchState state;  // the default layer of this kind
    // The compiled-in images of this kind; the entry refers to the table and
    // never copies it.
    std::reference_wrapper<const data::ImageTable> images;
    int32_t tag = 0;             // stored in every image record of the bundle
    std::vector<int32_t> types;  // matched by patch_repo_impl::select
};

// The three entries. Built on first use, so a reader during another file's
// static initialisation still finds them complete; never changed afterwards.
const std::vector<PatchBundleDefinition>& patch_definitions();

}  // namespace vorlance
