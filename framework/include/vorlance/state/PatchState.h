#pragma once
// One film damage layer (dust, hairs, scratches), also the record of every gate
// shape and perforation strip of the gate catalogue.
//
// amount_factor, reference_size and the four option flags are not part of a
// state file: they come from the default layers below (or the gate
// catalogue) and survive a load in every layer a default State held.

#include <string>
#include <vector>

#include "vorlance/state/Range.h"

namespace vorlance::states {

struct PatchOptions {
    bool random_scale_y = true;   // vertical patch scale is random times the mapped scale
    bool random_scale_x = true;   // horizontal patch scale likewise
    bool random_warp = true;      // every patch gets a random perspective warp
    bool random_rotation = true;  // every patch is turned by a random angle

    bool operator==(const PatchOptions&) const = default;
};

struct PatchState {
    bool enabled = true;
    std::string name;
    std::string id;
    float amount_factor = 1.f;  // per-frame multiplier of the mapped amount
    int reference_size = 3840;  // frame size, in pixels, the patch images are drawn for
    PatchOptions options;
    Range amount{4.f, 0.f, 128.f, 0.f, 128.f};
    Range negative_balance{0.f, 0.f, 100.f, 0.f, 1.f};
    Range size_balance{50.f, 0.f, 100.f, 0.f, 1.f};
    Range opacity{100.f, 0.f, 100.f, 0.f, 1.f};
    Range scale{50.f, 0.f, 100.f, 0.f, 2.f};
    Range chromaticity{100.f, 0.f, 100.f, 0.f, 1.f};

    bool operator==(const PatchState&) const = default;
};

// The default layer of each kind of film damage, in the order of the damage
// catalogue, which pairs each with its patch images: Dust, Hairs, Scratches.
// Dust and Hairs carry the defaults of a PatchState. Scratches are long and
// straight: no random warp or rotation, fewer of them, smaller on average and
// scaled onto 0..1 instead of 0..2. Built on first use.
const std::vector<PatchState>& default_damage_types();

}  // namespace vorlance::states
