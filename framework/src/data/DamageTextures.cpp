/*
 * Serves three damage picture tables from packed bytes linked into the binary, each unpacked when
 * its accessor is first called.
 */
#include "vorlance/data/DamageTextures.h"

#include "PackedTable.h"

// The packed tables, embedded by DamageTexturesData.cpp (generated).
extern "C" {
// The begin and end symbols bracket one table; their distance is its only size record.
#define VORLANCE_EMBEDDED(name)                                                                     \
    __attribute__((visibility("hidden"))) extern const std::uint8_t vorlance_data_##name##_begin[]; \
    __attribute__((visibility("hidden"))) extern const std::uint8_t vorlance_data_##name##_end[];
VORLANCE_EMBEDDED(dust_images)
VORLANCE_EMBEDDED(hair_images)
VORLANCE_EMBEDDED(scratch_images)
#undef VORLANCE_EMBEDDED
}

namespace vorlance::data {

// A function-local static is initialised once even under concurrent first calls. If unpack_table
// throws, it stays unset and the next call tries again.
#define VORLANCE_TABLE(name)                                                                       \
    const ImageTable& name() {                                                                     \
        static const ImageTable table =                                                            \
            detail::unpack_table(vorlance_data_##name##_begin, vorlance_data_##name##_end, #name); \
        return table;                                                                              \
    }
VORLANCE_TABLE(dust_images)
VORLANCE_TABLE(hair_images)
VORLANCE_TABLE(scratch_images)
#undef VORLANCE_TABLE

}  // namespace vorlance::data
