#pragma once
// The packed table file that a generator writes and the build embeds: a
// little-endian 32-bit entry count, then one little-endian 32-bit byte count
// per entry, then the entries back to back. framework/src/data reads the same
// layout (PackedTable.cpp); keep the two in step.

#include <cstdint>
#include <string>
#include <vector>

namespace vorlance::gen {

// Writes the entries to `path` through a temporary file that is renamed into
// place, so an interrupted generator never leaves a half-written output that a
// later build would take as complete. Throws std::runtime_error on failure.
void write_pack_file(const std::string& path, const std::vector<std::vector<std::uint8_t>>& entries);

// Writes raw bytes the same way (used for the float tables).
void write_file_atomically(const std::string& path, const void* data, std::size_t size);

}  // namespace vorlance::gen
