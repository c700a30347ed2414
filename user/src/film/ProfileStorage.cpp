/*
 * Keeps film profiles in an SQLite table, each as a MessagePack blob with the columns used for
 * searching beside it. A writable store first syncs the schema and checks each row against its
 * file, then renumbers the listed rows; a read-only store skips all of that. Public calls take
 * lock_ and open a connection of their own, while get, update and the sync methods expect the lock
 * to be held already. Rows are found by the hash of their id, and the newest actual revision wins.
 * Read failures pass through read_failed, which limits how often they are logged.
 */
#include "vorlance/user/film/ProfileStorage.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>

#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/user/film/MlutXmpFile.h"
#include "vorlance/user/profile/LocalPath.h"
#include "vorlance/user/profile/MsgpackRecord.h"

namespace vorlance::platform::film {
namespace {

using common::profile::ProfileInfo;
using db::blob_column;
using db::column_t;
using db::integer_column;
using db::row_key_column;
using db::text_column;

// Being set is enough: a variable with an empty value also turns test mode on. It is looked up
// again at each call.
bool test_mode() {
    return std::getenv("VORLANCE_TEST_MODE_PROFILES") != nullptr;
}

// (index, id) of the rows that are listed, by id.
std::vector<std::pair<int64_t, std::string>> select_rows(db::Connection& db, bool video_only) {
    // Text is only joined from constants here; the one varying value is bound. When ?1 is true the
    // published test holds for every row, so test mode lists unpublished profiles too.
    db::Statement select = db.prepare(
        std::string("SELECT \"index\", \"id\" FROM \"profiles\" WHERE \"is_actual\" = 1") +
        (video_only ? " AND \"is_video_enabled\" = 1" : "") + " AND (\"is_published\" = 1 OR ?1) ORDER BY \"id\"");
    select.bind(1, test_mode());
    std::vector<std::pair<int64_t, std::string>> rows;
    while (select.step()) rows.emplace_back(select.column_int64(0), select.column_text(1));
    return rows;
}

// Gives the listed rows their positions 0, 1, ...; the others keep theirs.
void renumber(db::Connection& db, bool video_only) {
    // The rows are collected before the first update, so no select is still stepping through the
    // table while it changes.
    const auto rows = select_rows(db, video_only);
    db::Statement update = db.prepare("UPDATE \"profiles\" SET \"ordered_index\" = ?1 WHERE \"index\" = ?2");
    // Positions follow the id order, not the row key: rows (7, "b") and (9, "a") give row 9
    // position 0 and row 7 position 1.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        update.bind_all(static_cast<int64_t>(i), rows[i].first).run();
        // SQLite refuses new bindings on a statement that has been stepped but not reset.
        update.reset();
    }
}

// The reverse of the packing in update. It throws when the blob is malformed, nested too deeply or
// lacks a required field, so callers need a handler.
ProfileInfo record_from_blob(const std::vector<uint8_t>& data) {
    return common::profile::film_profile_from_json(profile_json::record_from_msgpack(data));
}

}  // namespace

// The profiles table may hold several revisions of one id, which is why lookups sort by revision.
// Columns such as hash, revision and is_published repeat what the blob holds or follows from it,
// so that queries need not unpack it; update must write both from the same record.
db::schema_t ProfileStorage::schema() {
    db::schema_t schema;
    schema.tables = {
        {"instance",
         {row_key_column("index"), integer_column("instance_id"), integer_column("updated_at"),
          integer_column("hash")}},
        {"time_keys",
         {row_key_column("index"), integer_column("instance_id"), integer_column("updated_at"), integer_column("hash"),
          integer_column("time")}},
        {"profiles",
         {row_key_column("index"), integer_column("ordered_index"), integer_column("updated_at"), text_column("id"),
          text_column("caption"), integer_column("hash"), integer_column("revision"), integer_column("is_actual", "1"),
          blob_column("data"), integer_column("db_version", "0"), integer_column("is_published", "0"),
          integer_column("is_video_enabled", "1"), integer_column("is_photo_enabled", "1"),
          integer_column("color_type", "0"), integer_column("film_type", "0")}},
    };
    schema.indexes = {
        {"idx_profiles_table_id", "profiles", {"id", "revision"}, true},
        {"idx_profiles_table_ordered_index", "profiles", {"ordered_index"}, false},
        {"idx_profiles_table_hash", "profiles", {"hash"}, false},
        {"idx_profiles_table_db_version", "profiles", {"db_version"}, false},
        {"idx_profiles_actual", "profiles", {"hash", "is_actual", "db_version"}, false},
        {"idx_time_keys_time", "time_keys", {"instance_id", "time"}, false},
        {"idx_instance", "instance", {"index"}, false},
        {"idx_instance_hash", "instance", {"hash"}, false},
    };
    return schema;
}

ProfileStorage::ProfileStorage(const std::string& dir, bool read_only) : ProfileStorage(dir, film_db_name, read_only) {}

ProfileStorage::ProfileStorage(const std::string& dir, const std::string& db_name, bool read_only)
    : read_only_(read_only), dir_(dir), db_name_(db_name), db_path_(dir + path_separator + db_name) {
    // A non-zero result means the folder cannot be read. This is only logged and construction goes
    // on, so the failure shows up again in later calls.
    if (check_file_access(dir_, 4)) {
        log_message(true, " **** ProfileStorage[%s] Error: %s %s %s:%i", db_name_.c_str(),
                    "storage container dir is not created", dir_.c_str(), __FILE__, __LINE__);
    }
    if (!read_only_) {
        // The sync methods do not lock for themselves. The mutex is not recursive, so adding a
        // lock inside them would deadlock here.
        std::lock_guard<std::mutex> guard(lock_);
        sync_with_files();
    }
}

// Opens a new connection for each call and throws when it cannot, so it belongs inside the
// caller's try block.
db::Connection ProfileStorage::make_storage(bool sync_schema) {
    // An empty container folder would put the database at the file-system
    // root; the container logs why it has none.
    if (dir_.empty()) {
        throw std::system_error(SQLITE_CANTOPEN, db::sqlite_category(), "storage container dir is not set");
    }
    // A read-only store returns before the schema sync, whatever sync_schema says.
    if (read_only_) return db::Connection::open(db_path_, db::OpenMode::read_only);
    db::Connection connection = db::Connection::open(db_path_, db::OpenMode::read_write);
    if (sync_schema) {
        db::once_per_path(db_path_, [&] {
            log_message(" **** ProfileStorage sync schema: %s", db_path_.c_str());
            // A failed schema sync is logged and swallowed, and the connection is still handed
            // out; a statement that needs the missing part then fails by itself.
            try {
                db::sync_schema(connection, schema());
            } catch (const std::exception& e) {
                log_message(true, " **** ProfileStorage sync schema error: %s", e.what());
            }
        });
    }
    return connection;
}

// Tells a database that does not exist from one that cannot be opened. The errno test comes last
// because it is meaningful only straight after access has failed. Other errors, such as a denied
// permission, give false, so the open is tried and its failure reported.
bool ProfileStorage::not_installed() const {
    return read_only_ && !dir_.empty() && ::access(db_path_.c_str(), F_OK) != 0 &&
           (errno == ENOENT || errno == ENOTDIR);
}

// Returns whether the caller should log the failure itself. A writable store gets true each time;
// a read-only one logs here on the first failure and then stays quiet, so repeated polling does
// not fill the log.
bool ProfileStorage::read_failed(const char* reason) {
    // The exchange sets the flag and reads the old value in one step, so only one thread can see
    // itself as first.
    const bool first = !unreadable_.exchange(true);
    if (!read_only_) return true;
    if (first) {
        log_message(true, " **** ProfileStorage[%s] Error: the profiles of %s cannot be read: %s", db_name_.c_str(),
                    db_path_.c_str(), reason);
    }
    return false;
}

std::vector<std::string> ProfileStorage::list(int32_t) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> ids;
    // A missing read-only database is an ordinary empty list, not an error, and is not logged.
    if (not_installed()) return ids;
    try {
        db::Connection db = make_storage(false);
        // A failed read also ends in an empty list, so the caller cannot tell it from a table with
        // no listed rows.
        for (auto& row : select_rows(db, video_only_)) ids.push_back(std::move(row.second));
    } catch (const std::exception& e) {
        if (read_failed(e.what())) log_message(true, " **** ProfileStorage[%s] Error: %s", db_name_.c_str(), "unknown");
    } catch (...) {
        if (read_failed("unknown"))
            log_message(true, " **** ProfileStorage[%s] Error: %s", db_name_.c_str(), "unknown");
    }
    return ids;
}

Result<ProfileInfo> ProfileStorage::get_locked(const std::string& id, int32_t min_db_version) {
    // Hashing needs no shared state, so it is done before the lock is taken.
    const uint64_t hash = fnv1a64(id);
    std::lock_guard<std::mutex> guard(lock_);
    return get(hash, min_db_version);
}

Result<ProfileInfo> ProfileStorage::get_locked_by_key(uint64_t hash, int32_t min_db_version) {
    std::lock_guard<std::mutex> guard(lock_);
    return get(hash, min_db_version);
}

// Needs lock_ held. Code 602 means there is no such profile, 400 that the database or the record
// could not be read. Unpublished profiles are returned too, unlike in list.
Result<ProfileInfo> ProfileStorage::get(uint64_t hash, int32_t min_db_version) {
    if (not_installed()) return fail(602, "Film profile has not been found...");
    try {
        db::Connection db = make_storage(false);
        // The version filter applies before the sort: with revision 5 at db_version 1 and revision
        // 3 at db_version 2, a minimum of 2 gives revision 3.
        db::Statement select = db.prepare(
            "SELECT \"data\" FROM \"profiles\" WHERE \"hash\" = ?1 AND \"is_actual\" = 1 AND \"db_version\" >= ?2 "
            "ORDER BY \"revision\" DESC LIMIT 1");
        select.bind_all(hash, min_db_version);
        if (!select.step()) return fail(602, "Film profile has not been found...");
        return record_from_blob(select.column_blob(0));
    } catch (const std::exception& e) {
        if (read_failed(e.what())) {
            log_message(true, " **** ProfileStorage[%s] Error: %s %s:%i", db_name_.c_str(), e.what(), __FILE__,
                        __LINE__);
        }
        return fail(400, e.what());
    } catch (...) {
        if (read_failed("unknown"))
            log_message(true, " **** ProfileStorage[%s] Error: %s", db_name_.c_str(), "unknown");
        return fail(400, "unknown");
    }
}

Error ProfileStorage::update_locked(const ProfileInfo& record, bool force) {
    std::lock_guard<std::mutex> guard(lock_);
    if (read_only_) return Error(604, "Profile db is read only");
    try {
        // Opening can throw before update is entered, so this method needs a handler besides the
        // one in update.
        db::Connection db = make_storage(false);
        return update(db, record, force);
    } catch (const std::exception& e) {
        log_message(true, " **** ProfileStorage[%s] Error: %s %s:%i", db_name_.c_str(), e.what(), __FILE__, __LINE__);
        return Error(400, e.what());
    }
}

// Works on the caller's connection and under the caller's lock, which lets sync_row use it in the
// middle of a sync. Errors come back as a value and are logged here.
Error ProfileStorage::update(db::Connection& db, const ProfileInfo& record, bool force) {
    if (read_only_) return Error(604, "Profile db is read only");
    try {
        const uint64_t key = fnv1a64(record.id);
        {
            // The inner scope ends this select before the transaction begins.
            db::Statement current = db.prepare(
                "SELECT \"revision\", \"db_version\", \"is_published\" FROM \"profiles\" WHERE \"hash\" = ?1 AND "
                "\"is_actual\" = 1 ORDER BY \"revision\" DESC LIMIT 1");
            current.bind(1, key);
            // The write is skipped only when the stored revision is at least as new, its format
            // version is current and its published flag is the same. Revision 5 arriving again
            // with only the flag changed is therefore still written. With force the select is
            // never stepped.
            if (!force && current.step() && current.column_int64(0) >= record.revision &&
                current.column_int64(1) >= current_db_version && current.column_bool(2) == record.is_published) {
                log_message(" **** ProfileStorage[%s] profile %s is actual", db_name_.c_str(), record.id.c_str());
                return Error();
            }
        }
        // Packing comes before the transaction, so a record that cannot be packed leaves the table
        // untouched.
        const std::vector<uint8_t> data = nlohmann::json::to_msgpack(common::profile::film_profile_to_json(record));
        // The delete, the insert and the renumbering stand or fall together.
        db::Transaction transaction(db);
        // Matches the id itself rather than its hash. The same revision is removed as well, which
        // makes room for the new row, while a newer revision stays.
        db.prepare("DELETE FROM \"profiles\" WHERE \"id\" = ?1 AND \"revision\" <= ?2")
            .bind_all(record.id, record.revision)
            .run();
        // The 0 for ordered_index is provisional: renumber gives the row its real position before
        // the commit, if it is a listed one.
        db.prepare(
              "INSERT INTO \"profiles\" (\"ordered_index\", \"updated_at\", \"id\", \"caption\", \"hash\", "
              "\"revision\", \"is_actual\", \"data\", \"db_version\", \"is_published\", \"is_video_enabled\", "
              "\"is_photo_enabled\", \"color_type\", \"film_type\") VALUES (0, ?1, ?2, ?3, ?4, ?5, 1, ?6, ?7, ?8, "
              "?9, ?10, ?11, ?12)")
            .bind_all(static_cast<int64_t>(std::time(nullptr)), record.id, record.caption, key,
                      static_cast<int64_t>(static_cast<uint16_t>(record.revision)), data, current_db_version,
                      record.is_published, record.is_video_enabled, record.is_photo_enabled, record.color_type,
                      record.film_type)
            .run();
        renumber(db, video_only_);
        transaction.commit();
        log_message(" **** ProfileStorage[%s] profile %s is updated", db_name_.c_str(), record.id.c_str());
        return Error();
    } catch (const std::exception& e) {
        log_message(true, " **** ProfileStorage[%s] Error: %s %s:%i", db_name_.c_str(), e.what(), __FILE__, __LINE__);
        return Error(400, e.what());
    }
}

// Phase 1 checks every row against its file; phase 2 renumbers. A failure of
// phase 1 rolls it back and phase 2 still runs.
void ProfileStorage::sync_with_files() {
    try {
        db::Connection db = make_storage(true);
        // An empty table ends the sync here. Exceptions do not return, so the renumbering below
        // follows a failed first phase.
        if (!sync_rows(db)) return;
    } catch (const std::system_error& e) {
        log_message(true, " **** ProfileStorage[%s] Error: %s %s %s:%i", db_name_.c_str(), e.what(), db_path_.c_str(),
                    __FILE__, __LINE__);
    } catch (const std::exception& e) {
        log_message(true, " **** ProfileStorage[%s] Error: %s: %s:%i", db_name_.c_str(), e.what(), __FILE__, __LINE__);
    }
    try {
        // The first connection is closed by now, and the schema has already had its turn, so this
        // one is opened without the sync.
        db::Connection db = make_storage(false);
        db::Transaction transaction(db);
        renumber(db, video_only_);
        transaction.commit();
    } catch (const std::system_error& e) {
        log_message(true, " **** ProfileStorage[%s] Error: %s %s %s:%i", db_name_.c_str(), e.what(), db_path_.c_str(),
                    __FILE__, __LINE__);
    } catch (const std::exception& e) {
        log_message(true, " **** ProfileStorage[%s] Error: %s: %s:%i", db_name_.c_str(), e.what(), __FILE__, __LINE__);
    }
}

// Each row is judged by its own record and file, so a row that lost its file
// recovers when the file is back; a row whose record cannot be read is not
// actual.
void ProfileStorage::sync_row(db::Connection& db, int64_t row) {
    std::optional<ProfileInfo> record;
    try {
        db::Statement select = db.prepare("SELECT \"data\" FROM \"profiles\" WHERE \"index\" = ?1");
        select.bind(1, row);
        if (select.step()) record = record_from_blob(select.column_blob(0));
    } catch (const std::exception& e) {
        log_message(true, " **** ProfileStorage[%s] Error: %s %s:%i", db_name_.c_str(), e.what(), __FILE__, __LINE__);
    }
    // Starts as false, so an unreadable record, a refused path and a missing file all end in the
    // same update below.
    bool actual = false;
    std::string path;
    if (record) {
        // Checked before the join, so a stored path such as "/../x" never reaches the file system.
        if (is_container_relative_path(record->local_path)) {
            // No separator is added because the accepted path begins with one: "/data" and
            // "/films/a.xmp" give "/data/films/a.xmp".
            path = dir_ + record->local_path;
            // The check returns non-zero on failure, hence the negation.
            actual = !check_file_access(path, 4);
        } else {
            log_message(true, " **** ProfileStorage[%s] Error: profile %s has no path inside the container",
                        db_name_.c_str(), record->id.c_str());
        }
    }
    db.prepare("UPDATE \"profiles\" SET \"is_actual\" = ?1 WHERE \"index\" = ?2").bind_all(actual, row).run();

    // A negative mode means the expand values still have to come from the XMP file. If the file
    // cannot be read, the row stays as it is and the next sync tries again.
    if (actual && record->expand_mode < 0) {
        if (const auto file = read_mlut_attributes(path)) {
            record->expand_mode = mlut_expand_blending_mode(*file);
            record->expand_impact = mlut_expand_impact(*file);
            // Forced, because the revision and flag are unchanged and update could otherwise take
            // the row as actual and drop the new values. It replaces the row by delete and insert,
            // so the row key must not be used after this.
            update(db, *record, true);
        }
    }
}

// False when the table has no rows (nothing to renumber either).
bool ProfileStorage::sync_rows(db::Connection& db) {
    // The keys are gathered first because sync_row may delete and insert rows during the walk.
    std::vector<int64_t> rows;
    {
        db::Statement select = db.prepare("SELECT \"index\" FROM \"profiles\" ORDER BY \"id\"");
        while (select.step()) rows.push_back(select.column_int64(0));
    }
    if (rows.empty()) return false;

    // One transaction spans all rows, so the flags become visible together at the commit.
    db::Transaction transaction(db);
    for (const int64_t row : rows) {
        // A row that cannot be read or written (a crafted or damaged one) is
        // logged and left; the others go on.
        try {
            sync_row(db, row);
        } catch (const std::exception& e) {
            log_message(true, " **** ProfileStorage[%s] Error: %s %s:%i", db_name_.c_str(), e.what(), __FILE__,
                        __LINE__);
        }
    }
    transaction.commit();
    return true;
}

}  // namespace vorlance::platform::film
