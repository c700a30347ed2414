#include "vorlance/user/UserHolder.h"

#include <initializer_list>
#include <mutex>

#include "vorlance/foundation/BoundedJson.h"
#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/platform/winos/FileLock.h"
#include "vorlance/platform/winos/System.h"

namespace vorlance::platform {
namespace {

// Serialises the folder creation of every holder and every document
// operation of the process.
std::mutex& preferences_mutex() {
    static std::mutex mutex;
    return mutex;
}

const std::string crlf_run = std::string("\r\r\n", 3);

// Shrinks every run of two or more 0D before a 0A to one 0D; false when there
// was none. One pass: a 0D is kept unless the byte after it is a 0D of the
// same run, that is, unless a 0A follows the run.
bool repair_line_ends(std::vector<uint8_t>& bytes) {
    const std::string text(bytes.begin(), bytes.end());
    if (text.find(crlf_run) == std::string::npos) return false;
    std::vector<uint8_t> out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] != 0x0D) {
            out.push_back(bytes[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < bytes.size() && bytes[end] == 0x0D) ++end;
        const bool before_line_feed = end < bytes.size() && bytes[end] == 0x0A;
        out.insert(out.end(), before_line_feed ? 1 : end - i, uint8_t{0x0D});
        i = end;
    }
    bytes = std::move(out);
    return true;
}

std::string user_local_dir() {
    const std::string configured = getenv_utf8("VORLANCE_USER_LOCAL");
    return configured.empty() ? winos::local_app_data_dir() : configured;
}

}  // namespace

Error validate_container_id(const std::string& container_id) {
    const bool refused = container_id.empty() || container_id == "." || container_id == ".." ||
                         container_id.find_first_of(std::string("/\\\0", 3)) != std::string::npos;
    if (refused) return Error(400, format_error("container id %s is not a folder name", container_id.c_str()));
    return Error();
}

namespace winos {

UserHolder::UserHolder(const std::string& container_id, bool read_only)
    : container_id_(container_id), display_name_(winos::user_display_name()), read_only_(read_only) {
    const std::string local = user_local_dir();
    if (const Error refused = validate_container_id(container_id)) {
        log_message(true, "UserWin container: %s", refused.message().c_str());
    } else if (local.empty()) {
        log_message(true, "UserWin container: no local application data folder for container %s", container_id.c_str());
    } else {
        container_dir_ = local + path_separator + "vorlance" + path_separator + container_id;
        preferences_path_ = container_dir_ + path_separator + preferences_file_name;
    }
    log_message("UserWin container initialized: preference path: %s", preferences_path_.c_str());
    if (container_dir_.empty()) return;
    std::lock_guard<std::mutex> guard(preferences_mutex());
    if (const Error made = make_directories(container_dir_)) {
        log_message(true, "UserWin container storage %s could not be created: %s", container_dir_.c_str(),
                    made.message().c_str());
        return;
    }
    // The container holds the user's profiles, databases and preferences; one
    // made under an older version or another umask is closed to others now.
    for (const std::string* path : {&container_dir_, &preferences_path_}) {
        if (const Error closed = close_to_others(*path)) {
            log_message(true, "UserWin container: %s %s", path->c_str(), closed.message().c_str());
        }
    }
}

std::string UserHolder::computer_name() const {
    return winos::computer_name();
}

std::string UserHolder::os_version() const {
    return winos::os_version();
}

Error UserHolder::ensure_container_dir() {
    if (!container_dir_.empty() && !check_file_access(container_dir_, 4)) return Error();
    if (read_only_ || container_dir_.empty()) {
        return Error(605, format_error("dir %s could not be created", container_dir_.c_str()));
    }
    if (const Error made = make_directories(container_dir_)) {
        return Error(605,
                     format_error("dir %s could not be created: %s", container_dir_.c_str(), made.message().c_str()));
    }
    return Error();
}

// Called with the mutex and the folder lock held.
Result<nlohmann::json> UserHolder::read_document() {
    if (check_file_access(preferences_path_, 0)) return nlohmann::json();  // no document yet
    auto bytes = read_file_bytes(preferences_path_);
    if (!bytes) return fail(bytes.error());
    if (bytes->empty()) return nlohmann::json();
    try {
        return parse_msgpack_bounded(*bytes);
    } catch (const nlohmann::json::parse_error&) {
        std::vector<uint8_t> repaired = *bytes;
        if (!repair_line_ends(repaired)) throw;
        // When the repaired bytes do not decode either, their error is reported.
        nlohmann::json document = parse_msgpack_bounded(repaired);
        if (!read_only_) {
            if (write_file_atomically(preferences_path_, repaired.data(), repaired.size(), true)) {
                log_message(true, "file %s could not be opened or found", preferences_path_.c_str());
            }
        }
        return document;
    }
}

template <class Operation>
auto UserHolder::with_document(Operation&& operation) {
    using R = decltype(operation(std::declval<nlohmann::json&>()));
    std::lock_guard<std::mutex> guard(preferences_mutex());
    try {
        if (const Error ready = ensure_container_dir()) return R(fail(ready));
        // The lock is on the folder, not on the document: the document is
        // replaced by rename, which a lock on the file itself would not survive.
        auto lock = FileLock::Make(container_dir_, FileLock::Mode::exclusive);
        if (!lock) return R(fail(lock.error()));
        auto document = read_document();
        if (!document) return R(fail(document.error()));
        return operation(*document);
    } catch (const std::exception& e) {
        return R(fail(604, e.what()));
    }
}

Result<nlohmann::json> UserHolder::get_value(const std::string& key) {
    return with_document([&](nlohmann::json& document) -> Result<nlohmann::json> {
        if (document.is_object() && document.contains(key)) return document.at(key);
        return nlohmann::json();
    });
}

Error UserHolder::set_value(const nlohmann::json& value, const std::string& key) {
    // A write that is not made is not reported as made.
    if (read_only_) return Error(604, "Preference db is read only");
    const auto written = with_document([&](nlohmann::json& document) -> Result<bool> {
        document[key] = value;
        const std::vector<uint8_t> bytes = nlohmann::json::to_msgpack(document);
        if (const Error error = write_file_atomically(preferences_path_, bytes.data(), bytes.size(), true)) {
            return fail(error);
        }
        return true;
    });
    return written ? Error() : written.error();
}

Error UserHolder::validate() {
    const auto read = with_document([](nlohmann::json&) -> Result<bool> { return true; });
    return read ? Error() : read.error();
}

}  // namespace winos

UserHolder::UserHolder(const std::string& container_id, uint32_t flags)
    : flags_(flags), impl_(std::make_shared<impl::UserHolder>(container_id, (flags & preferences_read_only) != 0)) {}

Error UserHolder::set_value(const nlohmann::json& value, const std::string& key) {
    if (flags_ & preferences_read_only) return Error(604, "Preference db is read only");
    return impl_->set_value(value, key);
}

}  // namespace vorlance::platform
