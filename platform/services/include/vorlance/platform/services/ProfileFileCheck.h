#pragma once
// Whether a file that is about to be installed is a profile of its kind: the
// one rule for a downloaded profile and for every profile of a bundle, so
// that nothing is installed that the verification of installed profiles would
// remove again. The file is parsed with the profile LUT key and no cache
// folder (nothing is written for a file that may never be installed).
//
// The Error's text says why, for a message that names the file:
//   "it cannot be read as a profile (<the reader's text>)"
//   "it carries no LUT"
//   "a LUT of it does not decipher with the profile LUT key"

#include <cstdint>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/user/camera/ClutXmpFile.h"
#include "vorlance/user/film/MlutXmpFile.h"

namespace vorlance::platform {

// A film or print-media profile file: at least one LUT, every one deciphered.
Error check_film_profile_file(const std::string& path, const std::vector<uint8_t>& lut_key);

// A camera profile file: its LUT deciphered.
Error check_camera_profile_file(const std::string& path, const std::vector<uint8_t>& lut_key);

// The same rules for a file read already (through the reader's cache, say),
// with the same texts but the first.
Error check_film_profile(const MlutXmpFile& file);
Error check_camera_profile(const ClutXmpFile& file);

}  // namespace vorlance::platform
