#pragma once
// The effect's two buttons that start the companion programs, each on the
// host's thread, which stays blocked until the program has exited:
// - "Export LUT" writes the look of the current parameters to a temporary
//   state file, starts the LUT generator on it and deletes the file once the
//   generator has exited (or could not be started);
// - "Check Profiles" starts the profile fetcher for the user's container.
// Neither changes a parameter, and neither reports anything to the host: a
// failure is logged.
//
// The state file is made in TMPDIR (else /tmp) as
// "<container id>_<seconds since 1970>_<six random characters>.vlpreset",
// created exclusively and readable by its owner alone: no other user can
// plant a file or a link under its name beforehand, or read the look, and two
// exports in one second get two files. A file that cannot be made or written
// whole starts nothing; it is deleted and "LUT Generator: <reason>" logged.
// A hang-up, interrupt, quit or termination signal that ends the host while
// the generator runs removes the file too; a host's own handling of these
// signals is kept.

#include <memory>

#include "video_host/host_interface.h"

namespace vorlance::platform {
class User;
}

namespace vorlance::plugin {

inline constexpr const char* lut_generator_title = "Vorlance LUT Generator";
inline constexpr const char* profile_fetcher_title = "Tavrel Ae/Pr";

// "Export LUT": the look of the parameter array (a State filled from it) to
// the LUT generator with its ten arguments: --profile-state-file <the file>
// --container <id> --title "Vorlance LUT Generator" --gpu-lib-path <the GPU
// module path, empty in the OpenCL build> --installation-path <the plug-in
// folder>. The profile references are resolved against the user's storages;
// without a user the container id is the plug-in's own and they stay as
// the parameters left them.
void export_lut(PF_ParamDef* const* params, const std::shared_ptr<platform::User>& user);

// "Check Profiles": the profile fetcher with --container <id> --title
// "Tavrel Ae/Pr".
void check_profiles(const std::shared_ptr<platform::User>& user);

}  // namespace vorlance::plugin
