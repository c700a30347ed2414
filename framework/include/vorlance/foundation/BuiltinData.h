#pragma once
// Data every deliverable carries from start-up, and the process-wide settings
// through which a program tells shared code how it runs.

#include <cstdint>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/foundation/Math.h"

namespace vorlance {

// The 16 RGB colours (0 to 1) of the false-colour levels, darkest luminance
// level first.
const std::vector<math::float3>& false_color_levels();

// The levels flattened into 48 floats: red, green, blue of entry 0, then of
// entry 1, and so on.
std::vector<float> false_color_palette();

// "kodak-vision3-250d", the film profile the film profile list offers first.
const std::string& default_film_profile_id();

// The 32-byte key of the cipher of profile LUT payloads and their caches. It is
// the "profile_lut_key" setting (Settings.h), read once per process: empty when
// the setting is not there, an Error when the settings file is refused or the
// key is not 32 bytes. The key is never logged or shown.
const Result<std::vector<uint8_t>>& profile_lut_key();

// The LUT generator's main sets this before it builds the input-space
// catalogue; the catalogue then also offers the generator's own input spaces.
bool lut_generator_mode();
void set_lut_generator_mode(bool enabled);

// The installation folder (the plug-in's folder), below which built-in
// transform files lie in Contents/Resources/mlut; empty until the program that
// knows it (the LUT generator, from --installation-path) sets it.
std::string installation_path();
void set_installation_path(const std::string& path);

// Whether the input-space catalogue offers the camera input entry; always true.
bool camera_input_enabled();

// The input-space catalogue's entry set; always 0.
int host_color_mode();

// The false-colour legend orientation: 999 would flip the legend horizontally,
// 1000 vertically, anything else not at all. Always 0, so legends are unflipped.
int legend_orientation_code();

}  // namespace vorlance
