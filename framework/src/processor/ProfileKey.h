#pragma once
// The key the profile passes hand to the profile caches.

#include <cstdint>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"

namespace vorlance::processor::detail {

// The profile LUT key `key` (the process's profile_lut_key) for a lookup of
// the profile at `path`, or null when there is nothing to look up: an empty
// path (silently, as the caches treat it), or no key (the "profile_lut_key"
// setting is missing, or its settings file was refused), which is logged as
// an error of the named cache, since no profile can be read without it: once
// in the process for each cache, path and reason.
const std::vector<uint8_t>* profile_key_for(const char* cache_name, const std::string& path,
                                            const Result<std::vector<uint8_t>>& key);

}  // namespace vorlance::processor::detail
