#pragma once
// Resolving a look state's profile references against the user's own
// container: the film reference through the film storage, the print-media
// reference through the print-media list, the camera reference through the
// camera storage (only with the camera input space, type 30). A resolved
// reference gets the container's folders, the profile's local path and id
// hash, and whether its file can be read; a reference that is not resolved
// keeps only its id and carries no path and no claim that its file exists.
//
// What must resolve:
// - the film profile while the film stage is on (film.enabled): the
//   storage's Error (602 when it has no such profile) ends the resolution;
//   with the film stage off a missing film profile is no error;
// - the camera profile while the camera input is chosen: its storage's Error
//   ends the resolution;
// - a print-media id that the list does not hold is no error.
// A record whose local_path would leave the container counts as missing.

#include <istream>
#include <memory>

#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/foundation/Error.h"
#include "vorlance/state/State.h"

namespace vorlance {

namespace platform {
class User;
}

// Any exception becomes Error 400 with its text; what the steps changed
// before a failure stays in the state.
Error resolve_state_profiles(State& state, platform::User& user,
                             const std::shared_ptr<const processor::StreamInput>& stream_input);

Error resolve_film_profile(State& state, const std::string& id, platform::User& user);
Error resolve_print_media(State& state, const std::string& id, platform::User& user);
Error resolve_camera_profile(State& state, const std::string& id, platform::User& user,
                             const std::shared_ptr<const processor::StreamInput>& stream_input);

// Reads a look state (StateReader.h) and resolves its profile references
// against the user's container; the first failure of either is the result.
Error load_state(State& state, std::istream& in, platform::User& user,
                 const std::shared_ptr<const processor::StreamInput>& spaces);

}  // namespace vorlance
