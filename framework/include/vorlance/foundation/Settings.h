#pragma once
// Process settings that are configuration rather than code: secrets such as the
// profile LUT key and the service client's signing key, and site values such as
// the service address. All three programs read them through this one mechanism.
//
// Where the file is:
//   1. the file named by the environment variable VORLANCE_SETTINGS, when it is
//      set and not empty; the file must then exist;
//   2. otherwise the per-user file $XDG_CONFIG_HOME/vorlance/settings.json, or
//      $HOME/.config/vorlance/settings.json when XDG_CONFIG_HOME is unset or not
//      an absolute path; a missing per-user file simply means "no settings".
// The plug-in's children inherit the host's environment, so the plug-in and the
// programs it starts always read the same file.
//
// What it holds: one JSON object whose members are texts, for example
//   { "profile_lut_key": "00112233...eeff" }     (32 bytes as 64 hex digits)
// Members this version does not know are kept and ignored.
//
// Refused, with an Error and no settings at all:
//   605  the named file is missing or cannot be opened, is not a regular file
//        (a link is not followed, even to a private file), is not owned by the
//        user running the program, or can be read or written by its group or
//        by others (it must be mode 600 or stricter; checked on the opened
//        descriptor, so the file checked is the file read);
//   604  the file is larger than 1 MiB, is not valid JSON, is not an object,
//        names a member twice (in any object), or has a member name that
//        holds a zero byte.
// A member of the wrong kind or form (not a text, a text holding a zero byte,
// a key or an address not as its accessor requires) is an Error (604) of that
// key alone.
//
// Values are never logged or shown: no message here carries a value or any
// text of the file, and the copies this code makes are wiped when released.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"

namespace vorlance {

// Environment variable that names the settings file.
inline constexpr const char* settings_file_variable = "VORLANCE_SETTINGS";

// Keys in use.
namespace setting_key {
inline constexpr const char* profile_lut_key = "profile_lut_key";
// The profile service: its address (scheme and host; https only), the identity
// the service knows the client by, the base58check text of the client's 64-byte
// expanded Ed25519 private key, the session text signed with the client id (may
// be empty), and a PEM file of the certificate authorities to trust in place of
// the system's (optional; without it the system's authorities are trusted).
inline constexpr const char* service_url = "service_url";
inline constexpr const char* client_id = "client_id";
inline constexpr const char* client_private_key = "client_private_key";
inline constexpr const char* client_session = "client_session";
inline constexpr const char* service_ca_file = "service_ca_file";
// Sondrel: "true" for a production installation, which updates from the
// profile bundle; anything but "true" or "false" is refused, unset is false.
inline constexpr const char* production_mode = "production_mode";
// Sondrel: the service key text and the client name handed to the service client.
inline constexpr const char* service_key = "service_key";
inline constexpr const char* client_name = "client_name";
// Sondrel, production installations: where the profile bundle is downloaded
// from, and the bearer token sent with that download.
inline constexpr const char* bundle_base_url = "bundle_base_url";
inline constexpr const char* bundle_access_token = "bundle_access_token";
// Sondrel: the maker's web site, linked from the window's header.
inline constexpr const char* site_url = "site_url";
}  // namespace setting_key

class Settings {
public:
    // No settings: every key reads as unset.
    Settings() = default;
    Settings(const Settings&) = default;
    Settings(Settings&&) = default;
    Settings& operator=(const Settings&) = default;
    Settings& operator=(Settings&&) = default;
    ~Settings();

    // Reads one settings file with the checks above.
    static Result<Settings> load_file(const std::string& path);
    // Finds the file as described above and reads it; no file gives no settings.
    static Result<Settings> load_from_environment();
    // The per-user file's path, or empty when neither XDG_CONFIG_HOME nor HOME
    // gives a folder.
    static std::string default_path();

    // The text of a key; empty when the key is not set. 604 when the member is
    // not a JSON text.
    Result<std::string> get_string(const std::string& key) const;
    // The text of a key that holds an https address ("https://" in any case,
    // then at least a host); empty when the key is not set. 604 for any other
    // text, as for get_string.
    Result<std::string> get_https_address(const std::string& key) const;
    // The bytes of a key written as hexadecimal digits (either case); empty
    // when the key is not set. 604 when the text is not exactly 2 * size digits.
    Result<std::vector<uint8_t>> get_hex_bytes(const std::string& key, std::size_t size) const;

    // The file the settings were read from; empty when there was none.
    const std::string& source() const { return source_; }

private:
    static Result<Settings> read(const std::string& path, bool missing_is_empty);
    // Why the key's member cannot be used as a text, if it cannot.
    Error refused(const std::string& key) const;

    std::string source_;                         // the file read, for messages
    std::map<std::string, std::string> values_;  // members that are texts
    std::set<std::string> not_text_;             // members of another JSON kind
    std::set<std::string> zero_byte_;            // texts holding a zero byte
};

// The settings of this process, found and read once on first use (thread-safe)
// and kept until exit. A refused file is kept as its Error, which every typed
// accessor then reports.
const Result<Settings>& process_settings();

}  // namespace vorlance
