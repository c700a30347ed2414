#pragma once
// Writing a look state as the JSON document the LUT generator reads back
// (vorlance/state/StateReader.h): the root object's one member "state" holds
// the State object, every record an object of named members in a fixed order,
// and the first object of each versioned record class in the document starts
// with its "cereal_class_version". The text is pretty-printed with 4 blanks per
// level; floats are written widened to double in their shortest exact decimal
// form (0.8f gives 0.800000011920929, 100.0f gives 100.0; NaN and the
// infinities as the bare tokens NaN, Infinity and -Infinity, which the state
// reader accepts).
//
// Each profile reference ("profile" of the camera, the film and the print
// medium) also carries the FNV-1a 64-bit hashes of its three paths, which only
// the file holds.

#include <functional>
#include <ostream>

#include "vorlance/foundation/Error.h"
#include "vorlance/state/State.h"

namespace vorlance::platform {
class User;
}

namespace vorlance::plugin {

// Fills the profile references of a copy of the state before it is written
// (the user's storages: folders, relative path, id hash and whether the file
// is readable). Its Error is not examined: what it filled is written, and a
// reference it did not reach keeps the state's values.
using StateProfileResolver = std::function<Error(State&)>;

// Writes the document for `state` (which is not changed) to `stream` and
// flushes it. Error 0 with an empty message, or 400: with the exception's text
// when writing threw (what was written stays in the stream), or when the
// stream refused the text (a file that could not be opened, a full disk), so a
// caller never hands on an empty or cut document as a good one.
Error write_state_json(const State& state, std::ostream& stream, const StateProfileResolver& resolve_profiles = {});

// The same with the references resolved against the user's storages (film,
// then print medium, then the camera for the camera input, up to the first
// that cannot be resolved).
Error write_state_json(const State& state, std::ostream& stream, platform::User& user);

}  // namespace vorlance::plugin
