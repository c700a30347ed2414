#pragma once
// The film and the print-media profile databases of one user container:
// "film_profiles_1_4.db" and "print_profiles_1_4.db" in the container folder,
// the same schema and rules for both. A row of "profiles" is one revision of
// one profile: its id, caption, hash and revision, whether its file is there
// ("is_actual"), its publication and use flags and the whole record
// (film/ProfileInfo.h) as MessagePack in "data". The profile files lie in the
// container's profile folders; a row points at its file through the record's
// `local_path`.
//
// Opening a writable storage brings the file in line with schema() once per
// path and process (db/Schema.h: rows are kept) and then with the disk
// (sync_with_files): each row is actual exactly when its own record names a
// readable file inside the container, a record whose expand mode is unknown
// takes it from its file, and the rows are renumbered. Only the profile
// fetcher opens the storages writable.
//
// A read-only storage never changes the file, not even by making it: without
// a database nothing is installed (no ids, 602). A database it cannot read
// (not a database, tables or columns of another schema, a damaged file) is
// logged once, with its path and the reason, and unreadable() tells it.
//
// Every public operation holds the storage's lock for its whole run; no
// connection stays open between operations.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/user/db/Schema.h"
#include "vorlance/user/film/ProfileInfo.h"

namespace vorlance::platform::film {

inline constexpr const char* film_db_name = "film_profiles_1_4.db";
// The db_version that update() writes and that a row needs to count as current.
inline constexpr int32_t current_db_version = 1200;

class ProfileStorage {
public:
    ProfileStorage(const std::string& dir, bool read_only);
    ProfileStorage(const ProfileStorage&) = delete;
    ProfileStorage& operator=(const ProfileStorage&) = delete;
    virtual ~ProfileStorage() = default;

    // The ids of the listed rows, by id: actual, enabled for video and
    // published (or any, while VORLANCE_TEST_MODE_PROFILES is defined, read at
    // each call). The argument is not used. On a database error the ids read
    // so far.
    std::vector<std::string> list(int32_t unused = -1);

    // The record of the highest actual revision of the profile, with
    // "db_version" at least min_db_version (-1: any row), published or not.
    // Error 602 "Film profile has not been found..." when there is none; 400
    // with the error's text for a database error or a "data" that is not a
    // record.
    Result<common::profile::ProfileInfo> get_locked(const std::string& id, int32_t min_db_version);
    Result<common::profile::ProfileInfo> get_locked_by_key(uint64_t hash, int32_t min_db_version);

    // Installs a record. Nothing is written when the stored actual row is
    // current (its revision not lower, its db_version at least 1200, the same
    // published flag) and `force` is unset. Otherwise, in one transaction, the
    // rows of the id with a revision not above the record's are deleted, the
    // record's row inserted and the rows renumbered. Error 604 "Profile db is
    // read only" on a read-only storage; 400 with the error's text when the
    // database fails (nothing is changed then).
    Error update_locked(const common::profile::ProfileInfo& record, bool force);

    // True once a read of the database has failed (the database, not a
    // missing profile); the plug-in then says that the profiles cannot be
    // read rather than that there are none.
    bool unreadable() const { return unreadable_.load(); }

    const std::string& dir() const { return dir_; }
    const std::string& db_name() const { return db_name_; }
    const std::string& db_path() const { return db_path_; }
    bool read_only() const { return read_only_; }
    bool video_only() const { return video_only_; }

    static db::schema_t schema();

protected:
    ProfileStorage(const std::string& dir, const std::string& db_name, bool read_only);

private:
    db::Connection make_storage(bool sync_schema);
    Result<common::profile::ProfileInfo> get(uint64_t hash, int32_t min_db_version);
    Error update(db::Connection& db, const common::profile::ProfileInfo& record, bool force);
    void sync_with_files();
    bool sync_rows(db::Connection& db);
    void sync_row(db::Connection& db, int64_t row);
    // A read-only storage over a file that is not there.
    bool not_installed() const;
    // Notes a failed read; a read-only storage logs the first one itself,
    // with the path and the reason. True when the caller logs as before.
    bool read_failed(const char* reason);

    bool read_only_;
    std::string dir_;
    std::string db_name_;
    std::string db_path_;
    bool video_only_ = true;
    std::mutex lock_;
    std::atomic<bool> unreadable_{false};
};

}  // namespace vorlance::platform::film

namespace vorlance::platform::print {

inline constexpr const char* print_db_name = "print_profiles_1_4.db";

// The print-media profiles: the film storage on its own file.
class ProfileStorage : public film::ProfileStorage {
public:
    ProfileStorage(const std::string& dir, bool read_only) : film::ProfileStorage(dir, print_db_name, read_only) {}
};

}  // namespace vorlance::platform::print
