#pragma once
// The per-user container of one container id: its folder
// <user-local root>/vorlance/<container id>, and the preference document
// "preferences.json" in it, with the platform questions that belong to the
// user (display name, computer name, system version).
//
// The user-local root is VORLANCE_USER_LOCAL when it is set and not empty,
// else the local application data folder of the OS facade. A container id must
// be a plain folder name (not empty, not "." or "..", no separator).
//
// The preference document holds one MessagePack value (whatever the file name
// says), a map from string keys to any JSON value; a missing or empty file is
// the null value. It is always read and written whole:
// - A read decodes the bytes as they are. Only when that fails and the bytes
//   hold 0D 0D 0A (a text-mode write on another system turns each 0A into
//   0D 0A) are those runs shrunk to 0D 0A, and the repaired bytes used (and
//   saved) if they decode; valid documents are never rewritten.
// - A write goes to a temporary file that is flushed and renamed over the
//   document, so a full disk or a crash leaves the old document whole.
// - Every document operation runs under one process-wide mutex and, for the
//   other programs that share the container, an exclusive lock on the
//   container folder held from before the read to after the write; two
//   processes that set different keys at the same time keep both.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "vorlance/foundation/Error.h"

namespace vorlance::platform {

inline constexpr const char* preferences_file_name = "preferences.json";

// Error 400 "container id <id> is not a folder name" for an id that is empty,
// "." or "..", or holds a path separator, a backslash or a zero byte.
Error validate_container_id(const std::string& container_id);

namespace winos {

// The system's implementation of the container, on this platform through
// the POSIX facade of platform/winos.
class UserHolder {
public:
    // Works out the folders and creates the container folder (also when
    // read-only). Never fails: a refused container id, a missing user-local
    // root or a folder that cannot be made is logged, and the document
    // operations then fail with their own errors.
    UserHolder(const std::string& container_id, bool read_only);
    virtual ~UserHolder() = default;
    UserHolder(const UserHolder&) = delete;
    UserHolder& operator=(const UserHolder&) = delete;

    virtual const std::string& container_id() const { return container_id_; }
    virtual const std::string& preferences_path() const { return preferences_path_; }
    virtual const std::string& user_display_name() const { return display_name_; }
    // Empty when the container id was refused or no user-local root exists.
    virtual const std::string& container_dir() const { return container_dir_; }
    virtual const std::string& preference_db_path() const { return preferences_path_; }

    // The value stored under the key; the null value when there is none (or
    // the document is null or not a map). Errors: 605 "dir <folder> could not
    // be created[: <reason>]" when the container folder is missing and cannot
    // be made (or the holder is read-only); 604 with the decoder's text when
    // the document is not one MessagePack value.
    virtual Result<nlohmann::json> get_value(const std::string& key);
    virtual std::string computer_name() const;
    virtual std::string os_version() const;
    // Stores the value under the key and writes the document. Errors as for
    // get_value, and: 604 "Preference db is read only" on a read-only holder;
    // 604 with the library's text when the document is neither null nor a
    // map; 602 "file <path> could not be opened or found" when the new file
    // cannot be created, 604 when it cannot be written. The old document is
    // whole after any failure.
    virtual Error set_value(const nlohmann::json& value, const std::string& key);
    // Reads and decodes the document; only the outcome is reported.
    virtual Error validate();

    bool read_only() const { return read_only_; }

private:
    // Runs the operation on the document read under the mutex and the lock.
    template <class Operation>
    auto with_document(Operation&& operation);
    Error ensure_container_dir();
    Result<nlohmann::json> read_document();

    std::string container_id_;
    std::string display_name_;
    std::string container_dir_;
    std::string preferences_path_;
    bool read_only_;
};

}  // namespace winos

namespace impl {

class UserHolder : public winos::UserHolder {
public:
    using winos::UserHolder::UserHolder;
};

}  // namespace impl

// The facade the rest of the system holds: it owns the implementation and
// forwards every call, refusing preference writes when opened read-only.
class UserHolder : public std::enable_shared_from_this<UserHolder> {
public:
    // Flag bits; the others are ignored.
    static constexpr uint32_t preferences_read_only = 2;  // set_value refused
    static constexpr uint32_t film_read_only = 4;         // film and print storages read-only
    static constexpr uint32_t camera_read_only = 8;       // camera storage read-only

    UserHolder(const std::string& container_id, uint32_t flags);
    virtual ~UserHolder() = default;
    UserHolder(const UserHolder&) = delete;
    UserHolder& operator=(const UserHolder&) = delete;

    virtual const std::string& container_id() const { return impl_->container_id(); }
    virtual const std::string& preferences_path() const { return impl_->preferences_path(); }
    virtual const std::string& user_display_name() const { return impl_->user_display_name(); }
    virtual const std::string& container_dir() const { return impl_->container_dir(); }
    virtual const std::string& preference_db_path() const { return impl_->preference_db_path(); }
    virtual Result<nlohmann::json> get_value(const std::string& key) { return impl_->get_value(key); }
    virtual std::string computer_name() const { return impl_->computer_name(); }
    virtual std::string os_version() const { return impl_->os_version(); }
    // 604 "Preference db is read only" without touching the document when the
    // container was opened with preferences_read_only.
    virtual Error set_value(const nlohmann::json& value, const std::string& key);
    virtual Error validate() { return impl_->validate(); }

    uint32_t flags() const { return flags_; }

private:
    uint32_t flags_;
    std::shared_ptr<impl::UserHolder> impl_;
};

}  // namespace vorlance::platform
