/*
 * Answers questions about the running user and machine from environment variables, the password
 * database, gethostname and uname. The folder and name lookups try their sources in a fixed order
 * and fall back when one gives nothing usable. The version path runs from probe_os_version through
 * parse_os_release to os_version_name, with os_version turning a failure into a fixed text.
 */
#include "vorlance/platform/winos/System.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "vorlance/foundation/Files.h"

namespace vorlance::platform::winos {
namespace {

bool is_absolute(const std::string& path) {
    return !path.empty() && path.front() == path_separator;
}

// The password database's entry of the running user, read into `buffer`;
// null when there is none.
const passwd* own_password_entry(passwd& entry, std::vector<char>& buffer) {
    // sysconf gives -1 when the system states no limit, so 16384 bytes is the first guess then.
    // The strings of the entry point into the buffer, so the caller must keep both alive while
    // reading them.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    buffer.resize(size > 0 ? static_cast<std::size_t>(size) : 16384);
    for (;;) {
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small. It doubles until it reaches 1 MiB, so from 16384
        // there are at most six retries before the lookup gives up with null.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return rc == 0 ? found : nullptr;
    }
}

}  // namespace

std::string local_app_data_dir() {
    const std::string xdg = getenv_utf8("XDG_DATA_HOME");
    // A relative value would depend on the current folder, so it is passed over as if unset, here
    // and for the home folder below.
    if (is_absolute(xdg)) return xdg;
    const std::string home = getenv_utf8("HOME");
    if (is_absolute(home)) return home + path_separator + ".local" + path_separator + "share";
    passwd entry{};
    std::vector<char> buffer;
    if (const passwd* own = own_password_entry(entry, buffer); own && own->pw_dir && is_absolute(own->pw_dir)) {
        return std::string(own->pw_dir) + path_separator + ".local" + path_separator + "share";
    }
    return std::string();
}

std::string user_display_name() {
    passwd entry{};
    std::vector<char> buffer;
    if (const passwd* own = own_password_entry(entry, buffer)) {
        // The GECOS field holds the full name first, then comma-separated
        // office and telephone entries.
        std::string full_name = own->pw_gecos ? own->pw_gecos : "";
        // Without a comma find gives npos and the whole text stays; "Ann Lee,Room 4" gives "Ann
        // Lee", and ",Room 4" gives an empty name, which moves on to the login name.
        full_name = full_name.substr(0, full_name.find(','));
        if (!full_name.empty()) return full_name;
        if (own->pw_name && *own->pw_name) return own->pw_name;
    }
    if (std::string name = getenv_utf8("USERNAME"); !name.empty()) return name;
    return getenv_utf8("USER");
}

std::string computer_name() {
    // The array starts zeroed and gethostname is told of one byte less, so the text stays
    // terminated even if the name is cut.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0) return std::string();
    std::string host(name);
    return host.substr(0, host.find('.'));
}

Result<os_version_t> parse_os_release(const std::string& release) {
    os_version_t version;
    std::size_t pos = 0;
    auto read_number = [&](uint32_t& out) {
        const std::size_t start = pos;
        uint64_t value = 0;
        // Nine digits at most, so the value (up to 999999999) fits uint32_t. A ten-digit major
        // leaves a digit where the dot must be and is refused.
        while (pos < release.size() && release[pos] >= '0' && release[pos] <= '9' && pos - start < 9) {
            value = value * 10 + static_cast<uint64_t>(release[pos] - '0');
            ++pos;
        }
        out = static_cast<uint32_t>(value);
        return pos > start;
    };
    if (!read_number(version.major) || pos >= release.size() || release[pos] != '.') {
        return fail(400, format_error("system release %s has no version number", release.c_str()));
    }
    ++pos;
    // Whatever follows the minor number is ignored: "6.1.0-18-amd64" gives 6 and 1.
    if (!read_number(version.minor)) {
        return fail(400, format_error("system release %s has no version number", release.c_str()));
    }
    return version;
}

Result<os_version_t> probe_os_version() {
    utsname names{};
    if (::uname(&names) != 0) return fail(400, format_error("uname failed"));
    return parse_os_release(names.release);
}

std::string os_version_name(const os_version_t& version) {
    if (version.major == 6 && version.minor == 2) return "Windows 8";
    if (version.major == 6 && version.minor == 3) return "Windows 8.1";
    if (version.major == 10) return "Windows 10/11";
    return "Unknown Windows Version";
}

std::string os_version() {
    const auto version = probe_os_version();
    if (!version) return "Failed to get OS version";
    return os_version_name(*version);
}

}  // namespace vorlance::platform::winos
