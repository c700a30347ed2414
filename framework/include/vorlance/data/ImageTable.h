#pragma once
// The form in which compiled-in pictures reach the rest of the system: each
// picture is one complete encoded PNG file (signature through IEND), and a
// table is a vector of such files in a fixed order. The index of a file in its
// table is the index that the damage repository and the gate cache draw.

#include <cstdint>
#include <vector>

namespace vorlance::data {

// One encoded PNG file, byte for byte as it was generated.
using EncodedImage = std::vector<std::uint8_t>;

// A compiled-in table of encoded PNG files. Tables are built from the
// constant data on first use and then only read, so any number of threads may
// read them at once.
using ImageTable = std::vector<EncodedImage>;

}  // namespace vorlance::data
