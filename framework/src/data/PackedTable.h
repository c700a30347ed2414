#pragma once
// Reading the packed table files that the generators write and the build
// embeds: a little-endian 32-bit entry count, one little-endian 32-bit byte
// count per entry, then the entries back to back (tools/gen_common/PackFile.h
// writes the same layout).

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "vorlance/data/ImageTable.h"

namespace vorlance::data::detail {

inline std::uint32_t read_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Copies every entry of the packed bytes [begin, end) into its own byte
// vector. The embedded data is written by our own generators at build time,
// so a layout that does not add up means a broken build; it is refused with
// std::runtime_error rather than read past its end.
inline ImageTable unpack_table(const std::uint8_t* begin, const std::uint8_t* end, const char* name) {
    const auto size = static_cast<std::size_t>(end - begin);
    auto broken = [&] { return std::runtime_error(std::string("compiled-in table ") + name + " is damaged"); };
    if (size < 4) throw broken();
    const std::size_t count = read_le32(begin);
    if (count > (size - 4) / 4) throw broken();
    std::size_t offset = 4 + 4 * count;
    ImageTable table;
    table.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = read_le32(begin + 4 + 4 * i);
        if (length > size - offset) throw broken();
        table.emplace_back(begin + offset, begin + offset + length);
        offset += length;
    }
    if (offset != size) throw broken();
    return table;
}

}  // namespace vorlance::data::detail
