#pragma once
// The compiled-in film gate and perforation frames that the overscan mode draws
// around the picture: 42 tables of RGBA PNG files (8 bits per channel), one
// table for each of the four gate shapes and the two perforation strips of each
// of the seven gate formats, in the order of the formats and their items.
//
// Gate tables (Neat Normal, Neat Sharp, Neat Rounded) hold ten variants of a
// frame of the format's frame size: opaque black outside the gate opening,
// transparent inside, with a soft, slightly wandering edge and rounded corners.
// The "empty" tables hold one fully transparent frame. Perforation tables hold
// ten variants of a vertical strip as high as the frame, transparent except for
// the holes: black holes in the "_a" tables (negative), white in the "_b"
// tables (positive), with the same hole layout in both.
//
// Each accessor builds its table from the constant data the first time it is
// called (a function-local static) and returns the same table afterwards; the
// gate items of the formats keep the table's address.

#include <array>
#include <cstddef>
#include <string_view>

#include "vorlance/data/ImageTable.h"

namespace vorlance::data {

// A table of gate or perforation frames: every frame of one table has the
// same width and height.
using FrameTable = ImageTable;

const FrameTable& gate_frames_super_8mm_133_neat_normal();
const FrameTable& gate_frames_super_8mm_133_neat_sharp();
const FrameTable& gate_frames_super_8mm_133_neat_rounded();
const FrameTable& gate_frames_super_8mm_133_empty();
const FrameTable& perforation_frames_super_8mm_133_a();
const FrameTable& perforation_frames_super_8mm_133_b();

const FrameTable& gate_frames_standard_16mm_137_neat_normal();
const FrameTable& gate_frames_standard_16mm_137_neat_sharp();
const FrameTable& gate_frames_standard_16mm_137_neat_rounded();
const FrameTable& gate_frames_standard_16mm_137_empty();
const FrameTable& perforation_frames_standard_16mm_137_a();
const FrameTable& perforation_frames_standard_16mm_137_b();

const FrameTable& gate_frames_super_16mm_166_neat_normal();
const FrameTable& gate_frames_super_16mm_166_neat_sharp();
const FrameTable& gate_frames_super_16mm_166_neat_rounded();
const FrameTable& gate_frames_super_16mm_166_empty();
const FrameTable& perforation_frames_super_16mm_166_a();
const FrameTable& perforation_frames_super_16mm_166_b();

const FrameTable& gate_frames_ultra_16mm_185_neat_normal();
const FrameTable& gate_frames_ultra_16mm_185_neat_sharp();
const FrameTable& gate_frames_ultra_16mm_185_neat_rounded();
const FrameTable& gate_frames_ultra_16mm_185_empty();
const FrameTable& perforation_frames_ultra_16mm_185_a();
const FrameTable& perforation_frames_ultra_16mm_185_b();

const FrameTable& gate_frames_academy_super_35mm_137_neat_normal();
const FrameTable& gate_frames_academy_super_35mm_137_neat_sharp();
const FrameTable& gate_frames_academy_super_35mm_137_neat_rounded();
const FrameTable& gate_frames_academy_super_35mm_137_empty();
const FrameTable& perforation_frames_academy_super_35mm_137_a();
const FrameTable& perforation_frames_academy_super_35mm_137_b();

const FrameTable& gate_frames_widescreen_35mm_185_neat_normal();
const FrameTable& gate_frames_widescreen_35mm_185_neat_sharp();
const FrameTable& gate_frames_widescreen_35mm_185_neat_rounded();
const FrameTable& gate_frames_widescreen_35mm_185_empty();
const FrameTable& perforation_frames_widescreen_35mm_185_a();
const FrameTable& perforation_frames_widescreen_35mm_185_b();

const FrameTable& gate_frames_ultra_panavision_65mm_276_neat_normal();
const FrameTable& gate_frames_ultra_panavision_65mm_276_neat_sharp();
const FrameTable& gate_frames_ultra_panavision_65mm_276_neat_rounded();
const FrameTable& gate_frames_ultra_panavision_65mm_276_empty();
const FrameTable& perforation_frames_ultra_panavision_65mm_276_a();
const FrameTable& perforation_frames_ultra_panavision_65mm_276_b();

inline constexpr std::size_t gate_frame_table_count = 42;

// One of the 42 tables under its name, for walking all of them in order.
struct GateFrameTableEntry {
    std::string_view name;         // e.g. "gate_frames_super_8mm_133_neat_normal"
    const FrameTable& (*table)();  // the accessor above; builds the table on first call
};

// All 42 tables, in the order above. Calling an entry's accessor builds only
// that table.
const std::array<GateFrameTableEntry, gate_frame_table_count>& gate_frame_tables();

}  // namespace vorlance::data
