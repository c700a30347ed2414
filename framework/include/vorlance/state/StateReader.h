#pragma once
// Reading a look state from its JSON document: the class-versioned form that
// the plug-in writes to a temporary `.vlpreset` file for the LUT generator.
//
// The document is a JSON object (an array is accepted too) whose first member,
// whatever its name, is the State object. Every record type states its class
// version once, in the first object of that type the reader meets; that number
// holds for the rest of the document and decides which keys are read. Members
// are found by name wherever they stand; members the reader does not ask for
// are ignored; a member it asks for that is missing fails the load.
//
// The file comes from another program, so nothing in it is trusted: profile
// references lose every path and get the hash of their id, documents nested
// deeper than max_state_nesting or larger than max_state_document_bytes are
// refused before they are parsed, and "damage_types" may hold at most
// max_damage_types layers.

#include <cstddef>
#include <istream>
#include <memory>
#include <system_error>

#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/foundation/Error.h"
#include "vorlance/state/State.h"

namespace vorlance {

inline constexpr std::size_t max_state_document_bytes = 16u << 20;
inline constexpr std::size_t max_state_nesting = 64;
inline constexpr std::size_t max_damage_types = 256;

// The code-and-category pair of an Error of the system's category.
inline std::error_code to_error_code(int code) noexcept {
    return make_error_code(code);
}

// Reads the document from the stream into `state` (pass a default State), then
// replaces the input space by the catalogue's entry for the id just read (the
// catalogue's default entry for an id it does not list), so only the file's
// id decides the space. Any failure is Error 400 with the reader's text, for
// example "JSON Parsing failed - provided NVP (enabled) not found"; on failure
// the state holds whatever was read before the failing key and is not to be
// used.
//
// The profile library adds the form that takes the user container
// (vorlance/user/StateProfiles.h): it runs this one and then resolves the film,
// print-media and camera references against the user's own storages
// (resolve_state_profiles), which is what fills their paths.
Error load_state(State& state, std::istream& in, const std::shared_ptr<const processor::StreamInput>& spaces);

}  // namespace vorlance
