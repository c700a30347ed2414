/*
 * Builds the fixed list of film gate presets from a table of rows, one for each format offered.
 * Each row names its format, and that value indexes two parallel arrays, one of opening geometries
 * and one of perforation descriptors, while the frame tables are referred to and not copied. The
 * arrays and the finished list are function-local statics, made on first use and then shared by
 * reference. The order of rows, arrays and shape parameters carries meaning, because entries are
 * matched by position alone.
 */
#include "vorlance/gates/GatePresets.h"

#include <string>

#include "vorlance/data/GateFrames.h"

namespace vorlance {

namespace {

// The corners run from top left down, across and up: 0 is top left, 1 bottom left, 2 bottom right
// and 3 top right. GateGeometry takes its width from corners 3 and 0 and its height from 1 and 0,
// so another order would give wrong or negative extents. The last four arguments are edge
// positions, not sizes.
GateGeometry geometry(float width, float height, float left, float top, float right, float bottom) {
    GateGeometry g;
    g.frame_size = {width, height};
    g.corner0 = {left, top};
    g.corner1 = {left, bottom};
    g.corner2 = {right, bottom};
    g.corner3 = {right, top};
    return g;
}

// Both arguments have the same type, so swapping them compiles; the id is the one find_gate()
// compares.
states::PatchState named(const char* name, const char* id) {
    states::PatchState state;
    state.enabled = true;
    state.name = name;
    state.id = id;
    return state;
}

// The gate only refers to the frame table, so the table must outlive it; a temporary must not be
// passed.
GateItem item(states::PatchState state, const data::FrameTable& frames, bool left, bool right, float parameter) {
    GateItem gate;
    gate.state = std::move(state);
    gate.frames = compiled_in_frames(frames);
    gate.left = left;
    gate.right = right;
    gate.parameter = parameter;
    return gate;
}

// The frame tables of one format, in the order of its items.
struct FormatFrames {
    // Filled by position with six references of one type, so a swapped pair in a row compiles and
    // shows the wrong frames.
    const data::FrameTable& neat_normal;
    const data::FrameTable& neat_sharp;
    const data::FrameTable& neat_rounded;
    const data::FrameTable& empty;
    const data::FrameTable& perforation_a;
    const data::FrameTable& perforation_b;
};

struct FormatRow {
    const char* id;
    const char* caption;
    float aspect_ratio;
    // Used as an unchecked index into both arrays, so it must stay below gate_format_count.
    GateFormat format;  // its geometry and perforation descriptor
    // These two flags go to the perforations only; build() sets both to true for the four gate
    // shapes.
    bool left;
    bool right;
    float perforation_exposure;
    float shape_parameters[4];  // Neat Normal, Neat Sharp, Neat Rounded, OFF
    FormatFrames frames;
};

OverscanBundleDefinition build(const FormatRow& row) {
    OverscanBundleDefinition definition;
    definition.id = row.id;
    definition.caption = row.caption;
    definition.tags = {0, 1};
    definition.aspect_ratio = row.aspect_ratio;
    definition.geometry = gate_geometries()[row.format];
    // The order must match shape_parameters. OFF is a shape like the others, with its own frame
    // table and parameter, so find_gate() finds it by its id.
    definition.shapes = {
        item(named("Neat Normal", "film_gate_neat_normal"), row.frames.neat_normal, true, true,
             row.shape_parameters[0]),
        item(named("Neat Sharp", "film_gate_neat_sharp"), row.frames.neat_sharp, true, true, row.shape_parameters[1]),
        item(named("Neat Rounded", "film_gate_neat_rounded"), row.frames.neat_rounded, true, true,
             row.shape_parameters[2]),
        item(named("OFF", "film_gate_empty"), row.frames.empty, true, true, row.shape_parameters[3]),
    };
    // Both perforation items copy this one descriptor, so they share a name and an id and differ
    // only in their frames.
    const states::PatchState& perforation = perforation_descriptors()[row.format];
    definition.perforation_a = item(perforation, row.frames.perforation_a, row.left, row.right, 0.f);
    definition.perforation_b = item(perforation, row.frames.perforation_b, row.left, row.right, 0.f);
    definition.perforation_exposure = row.perforation_exposure;
    return definition;
}

std::vector<OverscanBundleDefinition> build_presets() {
    using namespace data;
    // The Polaroid format has a geometry and a descriptor but no row, so it never becomes a
    // preset. In the last row Neat Normal has parameter 0 and OFF has 250, whereas OFF is 0 in the
    // other rows.
    const FormatRow rows[] = {
        {"film_gates_super_8mm_133",
         "Super 8mm 1.33:1",
         1.33f,
         gate_super_8mm,
         true,
         false,
         0.f,
         {100.f, 25.f, 300.f, 0.f},
         {gate_frames_super_8mm_133_neat_normal(), gate_frames_super_8mm_133_neat_sharp(),
          gate_frames_super_8mm_133_neat_rounded(), gate_frames_super_8mm_133_empty(),
          perforation_frames_super_8mm_133_a(), perforation_frames_super_8mm_133_b()}},
        {"film_gates_standard_16mm_137",
         "Standard 16mm 1.37:1",
         1.37f,
         gate_standard_16mm,
         true,
         true,
         0.f,
         {50.f, 25.f, 175.f, 0.f},
         {gate_frames_standard_16mm_137_neat_normal(), gate_frames_standard_16mm_137_neat_sharp(),
          gate_frames_standard_16mm_137_neat_rounded(), gate_frames_standard_16mm_137_empty(),
          perforation_frames_standard_16mm_137_a(), perforation_frames_standard_16mm_137_b()}},
        {"film_gates_super_16mm_166",
         "Super 16mm 1.66:1",
         1.66f,
         gate_super_16mm,
         true,
         false,
         0.f,
         {75.f, 25.f, 200.f, 0.f},
         {gate_frames_super_16mm_166_neat_normal(), gate_frames_super_16mm_166_neat_sharp(),
          gate_frames_super_16mm_166_neat_rounded(), gate_frames_super_16mm_166_empty(),
          perforation_frames_super_16mm_166_a(), perforation_frames_super_16mm_166_b()}},
        {"film_gates_ultra_16mm_185",
         "Ultra 16mm 1.85:1",
         1.85f,
         gate_ultra_16mm,
         false,
         true,
         0.f,
         {50.f, 25.f, 200.f, 0.f},
         {gate_frames_ultra_16mm_185_neat_normal(), gate_frames_ultra_16mm_185_neat_sharp(),
          gate_frames_ultra_16mm_185_neat_rounded(), gate_frames_ultra_16mm_185_empty(),
          perforation_frames_ultra_16mm_185_a(), perforation_frames_ultra_16mm_185_b()}},
        {"film_gates_academy_super_35mm_137",
         "Super 35mm 1.37:1",
         1.37f,
         gate_academy_super_35mm,
         true,
         true,
         1.f,
         {50.f, 25.f, 175.f, 0.f},
         {gate_frames_academy_super_35mm_137_neat_normal(), gate_frames_academy_super_35mm_137_neat_sharp(),
          gate_frames_academy_super_35mm_137_neat_rounded(), gate_frames_academy_super_35mm_137_empty(),
          perforation_frames_academy_super_35mm_137_a(), perforation_frames_academy_super_35mm_137_b()}},
        {"film_gates_widescreen_35mm_185",
         "Widescreen 35mm 1.85:1",
         1.85f,
         gate_widescreen_35mm,
         true,
         true,
         1.f,
         {50.f, 25.f, 175.f, 0.f},
         {gate_frames_widescreen_35mm_185_neat_normal(), gate_frames_widescreen_35mm_185_neat_sharp(),
          gate_frames_widescreen_35mm_185_neat_rounded(), gate_frames_widescreen_35mm_185_empty(),
          perforation_frames_widescreen_35mm_185_a(), perforation_frames_widescreen_35mm_185_b()}},
        {"film_gates_ultra_panavision_65mm_276",
         "Ultra Panavision 65mm 2.76:1",
         2.76f,
         gate_ultra_panavision_65mm,
         true,
         true,
         1.f,
         {0.f, 25.f, 75.f, 250.f},
         {gate_frames_ultra_panavision_65mm_276_neat_normal(), gate_frames_ultra_panavision_65mm_276_neat_sharp(),
          gate_frames_ultra_panavision_65mm_276_neat_rounded(), gate_frames_ultra_panavision_65mm_276_empty(),
          perforation_frames_ultra_panavision_65mm_276_a(), perforation_frames_ultra_panavision_65mm_276_b()}},
    };
    std::vector<OverscanBundleDefinition> presets;
    presets.reserve(std::size(rows));
    // Row order becomes preset order, which gate_repo_impl::load() carries on into ids(). The rows
    // can go out of scope afterwards, as the ids and captions have been copied and the frame
    // tables live elsewhere.
    for (const auto& row : rows) presets.push_back(build(row));
    return presets;
}

}  // namespace

const std::array<GateGeometry, gate_format_count>& gate_geometries() {
    // Entries follow the GateFormat values, as do those of perforation_descriptors(), so a new
    // format needs an entry at the same place in both. A list that is too short still compiles and
    // leaves default entries at its end. Openings need not be centred: the Super 16mm one leaves
    // 580 on the left but 4420 - 4260 = 160 on the right.
    static const std::array<GateGeometry, gate_format_count> geometries = {
        geometry(4096, 2254, 780, 50, 3640, 2204),   // super_8mm
        geometry(4096, 2254, 620, 50, 3490, 2204),   // standard_16mm
        geometry(4420, 2254, 580, 50, 4260, 2204),   // super_16mm
        geometry(4096, 2254, 380, 200, 3740, 2050),  // ultra_16mm
        geometry(4096, 2254, 620, 50, 3490, 2204),   // academy_super_35mm
        geometry(4096, 1654, 624, 36, 3490, 1616),   // widescreen_35mm
        geometry(8400, 2808, 590, 50, 7800, 2750),   // ultra_panavision_65mm
        geometry(4096, 4096, 700, 880, 3450, 3790),  // polaroid
    };
    return geometries;
}

const std::array<states::PatchState, gate_format_count>& perforation_descriptors() {
    // The names are as shipped: entries 2 and 3 share one, and entries 1 to 3
    // say "Perforation" where the others say "Perforations".
    static const std::array<states::PatchState, gate_format_count> descriptors = {
        named("Film Perforations Super 8mm", "film_perforations_super_8mm_133"),
        named("Film Perforation Standard 16mm", "film_perforations_standard_16mm_137"),
        named("Film Perforation Ultra 16mm", "film_perforations_standard_16mm_166"),
        named("Film Perforation Ultra 16mm", "film_perforations_ultra_16mm_185"),
        named("Film Perforations Academy Super 35mm", "film_perforations_academy_super_35mm_137"),
        named("Film Perforations Widescreen 35mm", "film_perforations_widescreen_35mm_185"),
        named("Film Perforations Ultra Panavision 65mm", "film_perforations_ultra_panavision_65mm_276"),
        named("Polaroid Base", "film_perforations_polaroid_base"),
    };
    return descriptors;
}

// Built on the first call, which C++ makes safe for several threads at once. The reference stays
// valid until exit, and the repository stores copies of the definitions.
const std::vector<OverscanBundleDefinition>& overscan_bundle_definitions() {
    static const std::vector<OverscanBundleDefinition> presets = build_presets();
    return presets;
}

}  // namespace vorlance
