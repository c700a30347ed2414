#include "vorlance/data/InputSpaceTables.h"

#include <array>
#include <stdexcept>
#include <string>

// Each pair's file holds the forward table and then the inverse table, as
// native floats; embedded 64-byte aligned by InputSpaceTablesData.cpp
// (generated).
extern "C" {
#define VORLANCE_EMBEDDED(name)                                                              \
    __attribute__((visibility("hidden"))) extern const float vorlance_data_##name##_begin[]; \
    __attribute__((visibility("hidden"))) extern const float vorlance_data_##name##_end[];
VORLANCE_EMBEDDED(input_space_pair1)
VORLANCE_EMBEDDED(input_space_pair2)
VORLANCE_EMBEDDED(input_space_pair3)
VORLANCE_EMBEDDED(input_space_pair4)
#undef VORLANCE_EMBEDDED
}

namespace vorlance::data {

namespace {

InputSpaceTablePair make_pair(const float* begin, const float* end, int k) {
    // A file of another size would make every lookup read the wrong entries
    // (or past the end); it can only come from a broken build.
    if (static_cast<std::size_t>(end - begin) != 2 * input_space_table_floats)
        throw std::runtime_error("compiled-in input space table pair " + std::to_string(k) + " is damaged");
    return {begin, begin + input_space_table_floats};
}

}  // namespace

const InputSpaceTablePair& input_space_table_pair(std::size_t k) {
    static const std::array<InputSpaceTablePair, input_space_table_pair_count> pairs{{
        make_pair(vorlance_data_input_space_pair1_begin, vorlance_data_input_space_pair1_end, 1),
        make_pair(vorlance_data_input_space_pair2_begin, vorlance_data_input_space_pair2_end, 2),
        make_pair(vorlance_data_input_space_pair3_begin, vorlance_data_input_space_pair3_end, 3),
        make_pair(vorlance_data_input_space_pair4_begin, vorlance_data_input_space_pair4_end, 4),
    }};
    if (k < 1 || k > pairs.size()) throw std::out_of_range("input space table pair must be 1 to 4");
    return pairs[k - 1];
}

}  // namespace vorlance::data
