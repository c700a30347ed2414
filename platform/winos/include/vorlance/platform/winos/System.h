#pragma once
// What the per-user code asks of the operating system. The system was written
// against Windows (the display and login names, the NetBIOS computer name, the
// system version, the local application data folder); on this platform each
// question is answered through its POSIX counterpart, and callers see only
// these functions.

#include <cstdint>
#include <string>

#include "vorlance/foundation/Error.h"

namespace vorlance::platform::winos {

// The folder below which per-user application data lives: $XDG_DATA_HOME when
// it is an absolute path, else $HOME/.local/share when HOME is an absolute
// path, else the home folder of the password database followed by
// /.local/share. Empty when none of them gives a folder, so that no caller puts
// its data below the file-system root by accident.
std::string local_app_data_dir();

// The logged-on user's name for display: the full name from the password
// database (its GECOS field up to the first comma), else the login name, else
// the environment variable USERNAME, else USER; empty when none is known.
std::string user_display_name();

// The computer's name: gethostname up to its first dot ("build-7.example.org"
// gives "build-7"); empty when the call fails.
std::string computer_name();

struct os_version_t {
    uint32_t major = 0;
    uint32_t minor = 0;
};

// The leading "major.minor" of a release text: "6.1.0-18-amd64" gives 6.1,
// "10.0" gives 10.0. Error 400 when the text does not begin with two numbers
// joined by a dot.
Result<os_version_t> parse_os_release(const std::string& release);

// The running system's version, from uname's release text; Error 400 when
// uname fails or its release cannot be read.
Result<os_version_t> probe_os_version();

// The short name of a Windows version: 6.2 "Windows 8", 6.3 "Windows 8.1",
// 10 with any minor "Windows 10/11", everything else (6.0 and 6.1 included)
// "Unknown Windows Version".
std::string os_version_name(const os_version_t& version);

// os_version_name of the probed version, or "Failed to get OS version" when
// the probe fails. On this platform the probe reads the kernel's release, so
// the name says which Windows version has the same numbers.
std::string os_version();

}  // namespace vorlance::platform::winos
