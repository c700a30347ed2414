// Placeholder until the generated frames are embedded: empty tables.
#include "vorlance/data/GateFrames.h"

namespace vorlance::data {

// The accessors here share one pattern: a default-constructed table local to the function, built
// on the first call and returned by reference from then on. The language guarantees a single
// initialisation even when first calls run at the same time. No bytes are unpacked, so the
// damaged-table exception of the accessors in GateFrames.cpp has no counterpart here.
const FrameTable& gate_frames_super_8mm_133_neat_normal() { static const FrameTable t; return t; }
// Each static belongs to its own function, so two accessors return two different objects even
// though both tables are empty.
const FrameTable& gate_frames_super_8mm_133_neat_sharp() { static const FrameTable t; return t; }
const FrameTable& gate_frames_super_8mm_133_neat_rounded() { static const FrameTable t; return t; }
// The word empty belongs to the table's name and does not set it apart here: the neat tables
// beside it have no entries either.
const FrameTable& gate_frames_super_8mm_133_empty() { static const FrameTable t; return t; }
// Perforation accessors have the same signature as the gate ones, which lets a single array hold
// pointers to both kinds.
const FrameTable& perforation_frames_super_8mm_133_a() { static const FrameTable t; return t; }
const FrameTable& perforation_frames_super_8mm_133_b() { static const FrameTable t; return t; }
// The second format takes positions 6 to 11 of the array below, as each format fills six places.
// Moving these definitions around changes nothing; the order that callers see is set by the array
// rows alone.
const FrameTable& gate_frames_standard_16mm_137_neat_normal() { static const FrameTable t; return t; }
const FrameTable& gate_frames_standard_16mm_137_neat_sharp() { static const FrameTable t; return t; }
const FrameTable& gate_frames_standard_16mm_137_neat_rounded() { static const FrameTable t; return t; }
const FrameTable& gate_frames_standard_16mm_137_empty() { static const FrameTable t; return t; }
const FrameTable& perforation_frames_standard_16mm_137_a() { static const FrameTable t; return t; }
const FrameTable& perforation_frames_standard_16mm_137_b() { static const FrameTable t; return t; }
// Names are written out in full here, not pasted together from a format stem. Renaming a format
// therefore means changing its six functions and, in its six array rows, both the text and the
// pointer, along with the stem in the macro list of GateFrames.cpp.
const FrameTable& gate_frames_super_16mm_166_neat_normal() { static const FrameTable t; return t; }
const FrameTable& gate_frames_super_16mm_166_neat_sharp() { static const FrameTable t; return t; }
const FrameTable& gate_frames_super_16mm_166_neat_rounded() { static const FrameTable t; return t; }
const FrameTable& gate_frames_super_16mm_166_empty() { static const FrameTable t; return t; }
const FrameTable& perforation_frames_super_16mm_166_a() { static const FrameTable t; return t; }
const FrameTable& perforation_frames_super_16mm_166_b() { static const FrameTable t; return t; }
// Positions 18 to 23 in the array. Taking out one of these functions breaks the build, because its
// row below takes the function's address.
const FrameTable& gate_frames_ultra_16mm_185_neat_normal() { static const FrameTable t; return t; }
const FrameTable& gate_frames_ultra_16mm_185_neat_sharp() { static const FrameTable t; return t; }
const FrameTable& gate_frames_ultra_16mm_185_neat_rounded() { static const FrameTable t; return t; }
const FrameTable& gate_frames_ultra_16mm_185_empty() { static const FrameTable t; return t; }
const FrameTable& perforation_frames_ultra_16mm_185_a() { static const FrameTable t; return t; }
const FrameTable& perforation_frames_ultra_16mm_185_b() { static const FrameTable t; return t; }
const FrameTable& gate_frames_academy_super_35mm_137_neat_normal() { static const FrameTable t; return t; }
const FrameTable& gate_frames_academy_super_35mm_137_neat_sharp() { static const FrameTable t; return t; }
const FrameTable& gate_frames_academy_super_35mm_137_neat_rounded() { static const FrameTable t; return t; }
const FrameTable& gate_frames_academy_super_35mm_137_empty() { static const FrameTable t; return t; }
const FrameTable& perforation_frames_academy_super_35mm_137_a() { static const FrameTable t; return t; }
const FrameTable& perforation_frames_academy_super_35mm_137_b() { static const FrameTable t; return t; }
// As the sixth format this one starts at position (6 - 1) * 6 = 30, so its perforation table a
// sits at 34 and table b at 35.
const FrameTable& gate_frames_widescreen_35mm_185_neat_normal() { static const FrameTable t; return t; }
const FrameTable& gate_frames_widescreen_35mm_185_neat_sharp() { static const FrameTable t; return t; }
const FrameTable& gate_frames_widescreen_35mm_185_neat_rounded() { static const FrameTable t; return t; }
const FrameTable& gate_frames_widescreen_35mm_185_empty() { static const FrameTable t; return t; }
const FrameTable& perforation_frames_widescreen_35mm_185_a() { static const FrameTable t; return t; }
const FrameTable& perforation_frames_widescreen_35mm_185_b() { static const FrameTable t; return t; }
// The last format fills positions 36 to 41, which brings the list to 42 tables.
const FrameTable& gate_frames_ultra_panavision_65mm_276_neat_normal() { static const FrameTable t; return t; }
const FrameTable& gate_frames_ultra_panavision_65mm_276_neat_sharp() { static const FrameTable t; return t; }
const FrameTable& gate_frames_ultra_panavision_65mm_276_neat_rounded() { static const FrameTable t; return t; }
const FrameTable& gate_frames_ultra_panavision_65mm_276_empty() { static const FrameTable t; return t; }
const FrameTable& perforation_frames_ultra_panavision_65mm_276_a() { static const FrameTable t; return t; }
const FrameTable& perforation_frames_ultra_panavision_65mm_276_b() { static const FrameTable t; return t; }

// Has the same signature as the function in GateFrames.cpp, as do the accessors above, so a
// program can link one of the two files but not both. The order of the rows matches the macro
// expansion there, and a position means the same table in either build.
const std::array<GateFrameTableEntry, gate_frame_table_count>& gate_frame_tables() {
    // Rows store the accessor without calling it, so making the array builds no table. Text and
    // pointer are typed separately and the compiler does not compare them: a row with the wrong
    // pointer would still build and hand out one table under another's name. Too many rows fail to
    // compile, while too few leave value-initialised entries at the end.
    static const std::array<GateFrameTableEntry, gate_frame_table_count> tables{{
        {"gate_frames_super_8mm_133_neat_normal", &gate_frames_super_8mm_133_neat_normal},
        {"gate_frames_super_8mm_133_neat_sharp", &gate_frames_super_8mm_133_neat_sharp},
        {"gate_frames_super_8mm_133_neat_rounded", &gate_frames_super_8mm_133_neat_rounded},
        {"gate_frames_super_8mm_133_empty", &gate_frames_super_8mm_133_empty},
        {"perforation_frames_super_8mm_133_a", &perforation_frames_super_8mm_133_a},
        {"perforation_frames_super_8mm_133_b", &perforation_frames_super_8mm_133_b},
        {"gate_frames_standard_16mm_137_neat_normal", &gate_frames_standard_16mm_137_neat_normal},
        {"gate_frames_standard_16mm_137_neat_sharp", &gate_frames_standard_16mm_137_neat_sharp},
        {"gate_frames_standard_16mm_137_neat_rounded", &gate_frames_standard_16mm_137_neat_rounded},
        {"gate_frames_standard_16mm_137_empty", &gate_frames_standard_16mm_137_empty},
        {"perforation_frames_standard_16mm_137_a", &perforation_frames_standard_16mm_137_a},
        {"perforation_frames_standard_16mm_137_b", &perforation_frames_standard_16mm_137_b},
        {"gate_frames_super_16mm_166_neat_normal", &gate_frames_super_16mm_166_neat_normal},
        {"gate_frames_super_16mm_166_neat_sharp", &gate_frames_super_16mm_166_neat_sharp},
        {"gate_frames_super_16mm_166_neat_rounded", &gate_frames_super_16mm_166_neat_rounded},
        {"gate_frames_super_16mm_166_empty", &gate_frames_super_16mm_166_empty},
        {"perforation_frames_super_16mm_166_a", &perforation_frames_super_16mm_166_a},
        {"perforation_frames_super_16mm_166_b", &perforation_frames_super_16mm_166_b},
        {"gate_frames_ultra_16mm_185_neat_normal", &gate_frames_ultra_16mm_185_neat_normal},
        {"gate_frames_ultra_16mm_185_neat_sharp", &gate_frames_ultra_16mm_185_neat_sharp},
        {"gate_frames_ultra_16mm_185_neat_rounded", &gate_frames_ultra_16mm_185_neat_rounded},
        {"gate_frames_ultra_16mm_185_empty", &gate_frames_ultra_16mm_185_empty},
        {"perforation_frames_ultra_16mm_185_a", &perforation_frames_ultra_16mm_185_a},
        {"perforation_frames_ultra_16mm_185_b", &perforation_frames_ultra_16mm_185_b},
        {"gate_frames_academy_super_35mm_137_neat_normal", &gate_frames_academy_super_35mm_137_neat_normal},
        {"gate_frames_academy_super_35mm_137_neat_sharp", &gate_frames_academy_super_35mm_137_neat_sharp},
        {"gate_frames_academy_super_35mm_137_neat_rounded", &gate_frames_academy_super_35mm_137_neat_rounded},
        {"gate_frames_academy_super_35mm_137_empty", &gate_frames_academy_super_35mm_137_empty},
        {"perforation_frames_academy_super_35mm_137_a", &perforation_frames_academy_super_35mm_137_a},
        {"perforation_frames_academy_super_35mm_137_b", &perforation_frames_academy_super_35mm_137_b},
        {"gate_frames_widescreen_35mm_185_neat_normal", &gate_frames_widescreen_35mm_185_neat_normal},
        {"gate_frames_widescreen_35mm_185_neat_sharp", &gate_frames_widescreen_35mm_185_neat_sharp},
        {"gate_frames_widescreen_35mm_185_neat_rounded", &gate_frames_widescreen_35mm_185_neat_rounded},
        {"gate_frames_widescreen_35mm_185_empty", &gate_frames_widescreen_35mm_185_empty},
        {"perforation_frames_widescreen_35mm_185_a", &perforation_frames_widescreen_35mm_185_a},
        {"perforation_frames_widescreen_35mm_185_b", &perforation_frames_widescreen_35mm_185_b},
        {"gate_frames_ultra_panavision_65mm_276_neat_normal", &gate_frames_ultra_panavision_65mm_276_neat_normal},
        {"gate_frames_ultra_panavision_65mm_276_neat_sharp", &gate_frames_ultra_panavision_65mm_276_neat_sharp},
        {"gate_frames_ultra_panavision_65mm_276_neat_rounded", &gate_frames_ultra_panavision_65mm_276_neat_rounded},
        {"gate_frames_ultra_panavision_65mm_276_empty", &gate_frames_ultra_panavision_65mm_276_empty},
        {"perforation_frames_ultra_panavision_65mm_276_a", &perforation_frames_ultra_panavision_65mm_276_a},
        {"perforation_frames_ultra_panavision_65mm_276_b", &perforation_frames_ultra_panavision_65mm_276_b},
    }};
    // The array is static, so the reference stays good after the call and later calls return the
    // same one.
    return tables;
}

}  // namespace vorlance::data
