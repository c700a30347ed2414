/*
 * Serves the gate and perforation frame tables from packed bytes linked into the binary. One macro
 * list drives the symbol declarations, the accessors and the lookup array, so the three cannot
 * drift apart. An accessor unpacks its table on first call, while the array holds only names and
 * function pointers.
 */
#include "vorlance/data/GateFrames.h"

#include "PackedTable.h"

// The list of the 42 tables in order; every use below expands it.
// clang-format off
#define VORLANCE_GATE_FORMAT(f, X)     \
    X(gate_frames_##f##_neat_normal)   \
    X(gate_frames_##f##_neat_sharp)    \
    X(gate_frames_##f##_neat_rounded)  \
    X(gate_frames_##f##_empty)         \
    X(perforation_frames_##f##_a)      \
    X(perforation_frames_##f##_b)
// clang-format on
#define VORLANCE_GATE_TABLES(X)                     \
    VORLANCE_GATE_FORMAT(super_8mm_133, X)          \
    VORLANCE_GATE_FORMAT(standard_16mm_137, X)      \
    VORLANCE_GATE_FORMAT(super_16mm_166, X)         \
    VORLANCE_GATE_FORMAT(ultra_16mm_185, X)         \
    VORLANCE_GATE_FORMAT(academy_super_35mm_137, X) \
    VORLANCE_GATE_FORMAT(widescreen_35mm_185, X)    \
    VORLANCE_GATE_FORMAT(ultra_panavision_65mm_276, X)

// The packed tables, embedded by GateFramesData.cpp (generated).
extern "C" {
#define VORLANCE_EMBEDDED(name)                                                                     \
    __attribute__((visibility("hidden"))) extern const std::uint8_t vorlance_data_##name##_begin[]; \
    __attribute__((visibility("hidden"))) extern const std::uint8_t vorlance_data_##name##_end[];
VORLANCE_GATE_TABLES(VORLANCE_EMBEDDED)
#undef VORLANCE_EMBEDDED
}

namespace vorlance::data {

// The name is also passed as text, so the exception for a damaged table says which one it was.
#define VORLANCE_TABLE(name)                                                                       \
    const FrameTable& name() {                                                                     \
        static const FrameTable table =                                                            \
            detail::unpack_table(vorlance_data_##name##_begin, vorlance_data_##name##_end, #name); \
        return table;                                                                              \
    }
VORLANCE_GATE_TABLES(VORLANCE_TABLE)
#undef VORLANCE_TABLE

const std::array<GateFrameTableEntry, gate_frame_table_count>& gate_frame_tables() {
// The trailing comma belongs to the macro: the expansions stand side by side and need it to form
// one initialiser list.
#define VORLANCE_ENTRY(name) GateFrameTableEntry{#name, &name},
    // Taking an accessor's address does not call it, so listing the tables unpacks none. Seven
    // formats of six names give 42 entries; more than gate_frame_table_count would not compile.
    static const std::array<GateFrameTableEntry, gate_frame_table_count> tables{{VORLANCE_GATE_TABLES(VORLANCE_ENTRY)}};
#undef VORLANCE_ENTRY
    return tables;
}

}  // namespace vorlance::data
