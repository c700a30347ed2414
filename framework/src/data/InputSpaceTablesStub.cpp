// Placeholder until the generated tables are embedded: all zeros.
#include <array>
#include <stdexcept>

#include "vorlance/data/InputSpaceTables.h"

namespace vorlance::data {

namespace {
float zeros[input_space_table_floats];
}

const InputSpaceTablePair& input_space_table_pair(std::size_t k) {
    static const std::array<InputSpaceTablePair, input_space_table_pair_count> pairs{{
        {zeros, zeros}, {zeros, zeros}, {zeros, zeros}, {zeros, zeros}}};
    if (k < 1 || k > pairs.size()) throw std::out_of_range("input space table pair out of range");
    return pairs[k - 1];
}

}  // namespace vorlance::data
