#pragma once
// JSON and MessagePack documents from outside read with a nesting limit.
//
// The JSON library parses without recursion, but the value it builds is
// copied, compared and written out recursively: a reply or a file of 100000
// nested arrays parses, and the first copy of it exhausts the stack. These
// readers stop at the first array or object that would go deeper than the
// limit, before it is built.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorlance {

// No document the system reads from outside nests deeper than a few levels.
inline constexpr std::size_t default_json_nesting = 64;

// Thrown for a document nested deeper than the limit; its text is
// "document nested deeper than <limit> levels".
class json_nesting_error : public std::runtime_error {
public:
    explicit json_nesting_error(std::size_t limit);
};

// The value of a JSON text. `whole`: nothing but white space may follow the
// value (else text after the first value is not looked at). Throws the JSON
// library's parse_error for text that is not JSON (a number beyond a double's
// range included), json_nesting_error for a value nested deeper than
// max_nesting.
nlohmann::json parse_json_bounded(std::string_view text, std::size_t max_nesting = default_json_nesting,
                                  bool whole = true);

// Thrown for an object that names a member twice; its text is
// "member <name> appears twice in one object".
class json_duplicate_key_error : public std::runtime_error {
public:
    explicit json_duplicate_key_error(const std::string& key);
};

// parse_json_bounded of a whole text that also refuses an object naming a
// member twice (json_duplicate_key_error). The library keeps the last of
// them, so a reader that looked at the first would trust another value than
// the one used.
nlohmann::json parse_json_bounded_unique(std::string_view text, std::size_t max_nesting = default_json_nesting);

// The same for MessagePack bytes, which must hold exactly one value.
nlohmann::json parse_msgpack_bounded(const std::vector<uint8_t>& bytes, std::size_t max_nesting = default_json_nesting);

}  // namespace vorlance
