#pragma once
// Decoding the MessagePack "data" of a profile database row. A row can come
// from anyone who can write the user's files, so the decoder takes nothing on
// trust: the whole blob must be one value (nothing before or after it), and a
// value nested deeper than max_record_nesting arrays and maps is refused
// before it is built (a blob of 100000 one-element arrays would otherwise
// exhaust the stack of the program that reads it).

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <vector>

namespace vorlance::profile_json {

// No record of the profile databases nests deeper than a few levels.
inline constexpr std::size_t max_record_nesting = 64;

// The value the blob holds. Throws the JSON library's parse error for a blob
// that is not exactly one MessagePack value, and std::runtime_error "record
// nested deeper than 64 levels" for one nested deeper than that.
nlohmann::json record_from_msgpack(const std::vector<uint8_t>& blob);

}  // namespace vorlance::profile_json
