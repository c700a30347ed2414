#pragma once
// The copy of a look state that the film chains work with.

#include "vorlance/state/State.h"

namespace vorlance {

// The copy of `state` the chains work with: every slider back inside the
// bounds of its record's defaults (those bounds, not the file's, which could
// make a range empty), every non-finite number replaced by its default, the
// sizes and counts that set texture sizes or loop lengths bounded. A state
// that needs none of it comes back equal.
State sanitized_state(const State& state);

}  // namespace vorlance
