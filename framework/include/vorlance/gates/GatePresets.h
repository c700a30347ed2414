#pragma once
// The seven film gate formats the system offers, and the two tables they are
// assembled from: the frame size and gate opening of each format's frame
// images, and the PatchState that names each format's perforation strip. The
// eighth entry of each table (a Polaroid frame) belongs to no format.
//
// Each table is built on first use (a function-local static), so a reader
// during another file's static initialisation never sees it half made.

#include <array>
#include <cstddef>
#include <vector>

#include "vorlance/gates/GateCatalogue.h"
#include "vorlance/state/PatchState.h"

namespace vorlance {

// Entries of gate_geometries() and perforation_descriptors().
enum GateFormat : std::size_t {
    gate_super_8mm = 0,
    gate_standard_16mm,
    gate_super_16mm,
    gate_ultra_16mm,
    gate_academy_super_35mm,
    gate_widescreen_35mm,
    gate_ultra_panavision_65mm,
    gate_polaroid,
    gate_format_count
};

const std::array<GateGeometry, gate_format_count>& gate_geometries();
const std::array<states::PatchState, gate_format_count>& perforation_descriptors();

// The seven formats, in the order of the Gate Type list; the fifth,
// "film_gates_academy_super_35mm_137", is the default.
const std::vector<OverscanBundleDefinition>& overscan_bundle_definitions();

}  // namespace vorlance
