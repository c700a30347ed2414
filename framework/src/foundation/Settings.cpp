/*
 * Reads one JSON object of text settings from a private file and hands its values out by name as
 * text, as an https address or as decoded bytes. A load picks the path, reads the file through one
 * checked descriptor, then sorts the members into usable texts, members that are not text and
 * texts holding a zero byte. Lookups ask the two refusal sets first, so a bad member fails only
 * when it is wanted, while an absent one gives an empty result. Values may be secrets, so the raw
 * text, the parsed strings and the stored values are overwritten before they are freed.
 */
#include "vorlance/foundation/Settings.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "vorlance/foundation/BoundedJson.h"
#include "vorlance/foundation/Files.h"

namespace vorlance {

namespace {

// 1048576 bytes. The size is checked before the buffer is allocated, so it bounds memory as well
// as parsing; a file of exactly this size still passes.
constexpr std::size_t max_settings_size = 1u << 20;

// Overwrites the bytes in place and keeps the length. sodium_memzero is used because a compiler
// may drop a plain memset on memory that is about to be freed.
void wipe(std::string& text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Owns the raw file text and wipes it when done.
struct WipedText {
    std::string text;
    ~WipedText() { wipe(text); }
};

// Gives 0 to 15, or -1 for any other character: '7' gives 7, 'b' gives 11 and 'F' gives 15.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Opens the file without following a link (a link to a private file is not
// the regular file the owner keeps private) and without waiting in a FIFO's
// open, then checks the opened descriptor itself, so no other file can be
// swapped in between the check and the read.
Result<std::string> read_private_file(const std::string& path, bool& missing) {
    missing = false;
    Descriptor file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (file.fd < 0) {
        // Saved at once, since the calls that build the message may change errno.
        const int error = errno;
        if (error == ELOOP) {
            return fail(error_codes::not_accessible,
                        format_error("settings file %s is not a regular file but a link", path.c_str()));
        }
        // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist
        // either. Other failures, such as a denied permission, leave the flag false and are
        // reported even where a missing file is allowed.
        missing = (error == ENOENT || error == ENOTDIR);
        return fail(error_codes::not_accessible,
                    format_error("settings file %s could not be opened: %s", path.c_str(), std::strerror(error)));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        return fail(error_codes::not_accessible,
                    format_error("settings file %s could not be examined: %s", path.c_str(), std::strerror(errno)));
    }
    if (!S_ISREG(info.st_mode)) {
        return fail(error_codes::not_accessible, format_error("settings file %s is not a regular file", path.c_str()));
    }
    if (info.st_uid != ::geteuid()) {
        return fail(error_codes::not_accessible,
                    format_error("settings file %s is not owned by the user running this program", path.c_str()));
    }
    // Any group or other bit refuses the file: mode 0640 leaves 0040 under the mask, while 0600
    // leaves 0.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return fail(error_codes::not_accessible,
                    format_error("settings file %s can be accessed by its group or by others; "
                                 "allow its owner alone (chmod 600)",
                                 path.c_str()));
    }
    if (static_cast<std::size_t>(info.st_size) > max_settings_size) {
        return fail(error_codes::unreadable,
                    format_error("settings file %s is larger than %zu bytes", path.c_str(), max_settings_size));
    }
    // Allocated once at full size, so the text never moves to a larger buffer and leaves an
    // unwiped copy behind. Bytes appended to the file after fstat are not read.
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(file.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            wipe(text);
            return fail(error_codes::not_accessible,
                        format_error("settings file %s could not be read: %s", path.c_str(), std::strerror(error)));
        }
        if (n == 0) break;  // the file shrank meanwhile; parse what is there
        done += static_cast<std::size_t>(n);
    }
    // Drops the zero bytes left over when the file shrank, which would otherwise reach the parser
    // as content.
    text.resize(done);
    return text;
}

}  // namespace

Settings::~Settings() {
    for (auto& [key, value] : values_) wipe(value);
}

// A relative XDG_CONFIG_HOME is ignored and HOME is tried next, so HOME=/home/u gives
// /home/u/.config/vorlance/settings.json. With neither usable the result is empty, which
// load_from_environment() takes as no settings.
std::string Settings::default_path() {
    const std::string config_home = getenv_utf8("XDG_CONFIG_HOME");
    if (!config_home.empty() && config_home.front() == path_separator) {
        return config_home + path_separator + "vorlance" + path_separator + "settings.json";
    }
    const std::string home = getenv_utf8("HOME");
    if (!home.empty()) {
        return home + path_separator + ".config" + path_separator + "vorlance" + path_separator + "settings.json";
    }
    return std::string();
}

namespace {

// An Error without a failure means success. A refused member name returns midway with the outputs
// partly filled, so the caller must discard them on failure.
Error parse_settings(const std::string& path, const std::string& raw, std::map<std::string, std::string>& values,
                     std::set<std::string>& not_text, std::set<std::string>& zero_byte) {
    nlohmann::json document;
    try {
        document = parse_json_bounded_unique(raw);
    } catch (const json_nesting_error& e) {
        return Error(error_codes::unreadable, format_error("settings file %s is refused: %s", path.c_str(), e.what()));
    } catch (const json_duplicate_key_error& e) {
        return Error(error_codes::unreadable, format_error("settings file %s is refused: %s", path.c_str(), e.what()));
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's own text quotes the file around the fault, which could be
        // a secret; only the position is passed on.
        return Error(error_codes::unreadable, format_error("settings file %s is not valid JSON (at byte %zu)",
                                                           path.c_str(), static_cast<std::size_t>(e.byte)));
    } catch (const nlohmann::json::exception&) {
        // Has to follow the parse_error handler, because parse_error derives from this type and
        // would lose its byte position here.
        return Error(error_codes::unreadable, format_error("settings file %s is not valid JSON", path.c_str()));
    }
    if (!document.is_object()) {
        return Error(error_codes::unreadable,
                     format_error("settings file %s does not hold a JSON object", path.c_str()));
    }
    for (auto& [key, value] : document.items()) {
        // A name that holds a zero byte would reach every C string as another
        // name.
        if (key.find('\0') != std::string::npos) {
            return Error(error_codes::unreadable,
                         format_error("settings file %s is refused: a member name holds a zero byte", path.c_str()));
        }
        // One bad member does not spoil the file: {"a": 1, "b": "x"} records a as not text and
        // still stores b.
        if (!value.is_string()) {
            not_text.insert(key);
            continue;
        }
        // A reference into the document, so that the wipe below reaches the parsed string itself
        // and not a copy of it.
        auto& text = value.get_ref<std::string&>();
        // "https://a\u0000.b" would be one address here and another to every
        // C interface it is handed to.
        if (text.find('\0') != std::string::npos) {
            zero_byte.insert(key);
        } else {
            values[key] = text;
        }
        // Must come after the copy into values, or zeros would be stored.
        wipe(text);
    }
    return Error();
}

}  // namespace

Result<Settings> Settings::read(const std::string& path, bool missing_is_empty) {
    bool missing = false;
    auto read = read_private_file(path, missing);
    if (!read) {
        if (missing && missing_is_empty) return Settings();
        return fail(read.error());
    }
    // Takes the text over so that it is wiped on the failure return as well as on success.
    WipedText raw{std::move(*read)};
    Settings settings;
    if (Error error = parse_settings(path, raw.text, settings.values_, settings.not_text_, settings.zero_byte_)) {
        return fail(error);
    }
    settings.source_ = path;
    return settings;
}

Result<Settings> Settings::load_file(const std::string& path) {
    return read(path, false);
}

// A file named by the variable must exist, as somebody asked for it; only the default path may be
// missing.
Result<Settings> Settings::load_from_environment() {
    const std::string named = getenv_utf8(settings_file_variable);
    if (!named.empty()) return read(named, false);
    const std::string path = default_path();
    if (path.empty()) return Settings();
    // A missing per-user file is the ordinary case of an installation that
    // needs no settings; any other failure of that file is reported.
    return read(path, true);
}

// Tells a member that is present but unusable from an absent one. parse_settings() leaves such
// members out of values_, so without this check they would look unset.
Error Settings::refused(const std::string& key) const {
    if (not_text_.count(key) != 0) {
        return Error(error_codes::unreadable,
                     format_error("setting %s in %s is not a text", key.c_str(), source_.c_str()));
    }
    if (zero_byte_.count(key) != 0) {
        return Error(error_codes::unreadable,
                     format_error("setting %s in %s holds a zero byte", key.c_str(), source_.c_str()));
    }
    return Error();
}

// An absent key succeeds with an empty text, so callers cannot tell it from a setting written as
// "".
Result<std::string> Settings::get_string(const std::string& key) const {
    if (Error error = refused(key)) return fail(error);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::string();
    return it->second;
}

Result<std::string> Settings::get_https_address(const std::string& key) const {
    Result<std::string> text = get_string(key);
    if (!text || text->empty()) return text;
    static constexpr char scheme[] = "https://";
    constexpr std::size_t scheme_size = sizeof(scheme) - 1;
    const bool https = text->size() > scheme_size && ::strncasecmp(text->c_str(), scheme, scheme_size) == 0 &&
                       (*text)[scheme_size] != '/';
    if (!https) {
        wipe(*text);
        return fail(error_codes::unreadable,
                    format_error("setting %s in %s must be an https:// address", key.c_str(), source_.c_str()));
    }
    return text;
}

// An absent key gives an empty vector, but a key set to "" is refused for its length unless size
// is 0.
Result<std::vector<uint8_t>> Settings::get_hex_bytes(const std::string& key, std::size_t size) const {
    if (Error error = refused(key)) return fail(error);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::vector<uint8_t>();
    const std::string& text = it->second;
    auto refuse = [&] {
        return fail(error_codes::unreadable,
                    format_error("setting %s in %s must be %zu bytes written as %zu hexadecimal digits", key.c_str(),
                                 source_.c_str(), size, 2 * size));
    };
    // For size 32 the text must have exactly 64 digits, with no prefix or spaces. This also keeps
    // both indexes in the loop in range.
    if (text.size() != 2 * size) return refuse();
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            sodium_memzero(bytes.data(), bytes.size());
            return refuse();
        }
        // "a5" gives 10 << 4 | 5 = 165.
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

// Loaded on the first call and kept until exit, a failure included, so later changes to the
// environment or the file have no effect.
const Result<Settings>& process_settings() {
    static const Result<Settings> settings = Settings::load_from_environment();
    return settings;
}

}  // namespace vorlance
