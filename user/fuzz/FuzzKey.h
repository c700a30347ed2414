#pragma once
// The profile LUT key of the fuzz targets and their seeds: bytes 0 to 31.

#include <cstdint>
#include <vector>

namespace vorlance::fuzz {

inline std::vector<uint8_t> profile_test_key() {
    std::vector<uint8_t> key(32);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
    return key;
}

}  // namespace vorlance::fuzz
