/*
 * Keeps camera profiles with their vendors, models and formats in one SQLite database, where the
 * columns serve the queries and a MessagePack blob holds the full record. Reads and writes take
 * lock_ and open a connection through make_storage(), which also syncs the schema of a writable
 * storage. Reads decode the blob and report failures as an error or a short or empty list; changes
 * go through write(), one transaction per call. The publication flags of vendors, models and
 * formats are derived from the profiles, so both kinds of update recompute them. A read-only
 * storage is neither migrated nor changed.
 */
#include "vorlance/user/camera/ProfileStorage.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <system_error>

#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/user/profile/MsgpackRecord.h"

namespace vorlance::platform::camera {
namespace {

using db::blob_column;
using db::column_t;
using db::integer_column;
using db::text_column;
using db::text_key_column;

}  // namespace

db::schema_t ProfileStorage::schema() {
    // Taken once as text, so the updated_at columns of all four tables are declared with the same
    // second.
    const std::string now = std::to_string(static_cast<int64_t>(std::time(nullptr)));
    db::schema_t schema;
    schema.tables = {
        {"profiles",
         {text_key_column("id"), integer_column("hash", "0"), text_column("caption"),
          integer_column("is_published", "0"), integer_column("is_video_enabled", "0"),
          integer_column("is_photo_enabled", "0"), integer_column("db_version", "0"), integer_column("updated_at", now),
          text_column("vendor_id"), text_column("model_id"), text_column("format_id"), integer_column("revision"),
          blob_column("data")}},
        {"formats",
         {text_key_column("id"), text_column("name"), text_column("vendor_id"), integer_column("is_published", "0"),
          integer_column("updated_at", now), blob_column("data")}},
        {"models",
         {text_key_column("id"), text_column("name"), text_column("vendor_id"), integer_column("is_published", "0"),
          integer_column("updated_at", now), blob_column("data")}},
        {"vendors",
         {text_key_column("id"), text_column("name"), integer_column("is_published", "0"),
          integer_column("updated_at", now), blob_column("data")}},
    };
    schema.indexes = {
        {"idx_profile_id", "profiles", {"vendor_id", "model_id", "format_id"}, true},
        {"idx_profile_caption", "profiles", {"caption"}, false},
        {"idx_profiles_table_hash", "profiles", {"hash"}, false},
        {"idx_format_name", "formats", {"name"}, false},
        {"idx_format_vendor_id", "formats", {"vendor_id"}, false},
        {"idx_model_name", "models", {"name"}, false},
        {"idx_model_vendor_id", "models", {"vendor_id"}, false},
        {"idx_vendor_name", "vendors", {"name"}, false},
    };
    return schema;
}

// A missing folder or a failed migration is logged but does not stop construction; later calls
// then report their own errors. Test mode depends only on the variable being present, so setting
// it to 0 turns it on too, and it is read just this once.
ProfileStorage::ProfileStorage(const std::string& dir, bool read_only)
    : read_only_(read_only),
      dir_(dir),
      db_path_(dir + path_separator + camera_db_name),
      test_mode_(std::getenv("VORLANCE_TEST_MODE_PROFILES") != nullptr) {
    if (check_file_access(dir_, 4)) {
        log_message(true, " **** camera::ProfileStorage Error: %s %s %s:%i", "storage container dir is not created",
                    dir_.c_str(), __FILE__, __LINE__);
    }
    // The migration writes, so a read-only storage leaves the database alone until its first
    // query.
    if (read_only_) return;
    try {
        migrate_hashes();
    } catch (const std::system_error& e) {
        log_message(true, " **** camera::ProfileStorage Error: %s %s %s:%i", e.what(), db_path_.c_str(), __FILE__,
                    __LINE__);
    } catch (const std::exception& e) {
        log_message(true, " **** camera::ProfileStorage Error: %s %s %s:%i", db_path_.c_str(), e.what(), __FILE__,
                    __LINE__);
    }
}

// Opens a connection for each call. Callers hold lock_, except the constructor, which runs before
// the object can be shared. Throws when the folder is not set or the database cannot be opened.
db::Connection ProfileStorage::make_storage() {
    // An empty container folder would put the database at the file-system
    // root; the container logs why it has none.
    if (dir_.empty()) {
        throw std::system_error(SQLITE_CANTOPEN, db::sqlite_category(), "storage container dir is not set");
    }
    // Returns before the schema sync, which needs write access; a reader takes the tables as it
    // finds them.
    if (read_only_) return db::Connection::open(db_path_, db::OpenMode::read_only);
    db::Connection connection = db::Connection::open(db_path_, db::OpenMode::read_write);
    db::once_per_path(db_path_, [&] {
        try {
            // A failed sync is logged and swallowed, so the caller still gets its connection, and
            // a statement that needs a missing table or column fails by itself.
            db::sync_schema(connection, schema());
        } catch (const std::exception& e) {
            log_message(true, " **** camera::ProfileStorage sync schema error: %s", e.what());
        }
    });
    return connection;
}

// Rows an older writer left without a hash get it now; rows of a later
// format keep theirs as they are.
void ProfileStorage::migrate_hashes() {
    db::Connection connection = make_storage();
    std::vector<std::string> ids;
    {
        // The ids are collected and the select is destroyed before the updates begin, so no open
        // cursor walks the table while its rows change.
        db::Statement select =
            connection.prepare("SELECT \"id\" FROM \"profiles\" WHERE \"hash\" = 0 AND \"db_version\" <= 1200");
        while (select.step()) ids.push_back(select.column_text(0));
    }
    db::Transaction transaction(connection);
    db::Statement update = connection.prepare("UPDATE \"profiles\" SET \"hash\" = ?1 WHERE \"id\" = ?2");
    for (const std::string& id : ids) {
        update.bind_all(fnv1a64(id), id).run();
        // SQLite refuses new bindings on a statement that has been stepped but not reset, so each
        // round ends with a reset.
        update.reset();
    }
    transaction.commit();
}

// True only when a read-only storage has a folder but no database file. errno is read last because
// only the failed access() sets it. Other failures, such as a denied permission, give false, so
// the open that follows reports them; an empty folder is likewise left to make_storage().
bool ProfileStorage::not_installed() const {
    return read_only_ && !dir_.empty() && ::access(db_path_.c_str(), F_OK) != 0 &&
           (errno == ENOENT || errno == ENOTDIR);
}

// Tells the caller whether to log the failure itself. A writable storage always answers true; a
// read-only one logs the first failure here, with the database path, and answers false, so later
// ones stay quiet while the flag is set. The exchange tests and sets in one step because
// catalogue_query calls this after releasing the lock.
bool ProfileStorage::read_failed(const char* reason) {
    const bool first = !unreadable_.exchange(true);
    if (!read_only_) return true;
    if (first) {
        log_message(true, " **** camera::ProfileStorage Error: the profiles of %s cannot be read: %s", db_path_.c_str(),
                    reason);
    }
    return false;
}

// Finds a profile by the hash of its id. No matching row gives 602, as does a database that is not
// installed, while a failing database or an undecodable record gives 400. Test mode admits
// unpublished rows but does not lift the version limit. Unlike list(), this does not ask whether
// the profile is enabled for video.
Result<vorlance::camera::ProfileInfo> ProfileStorage::get(uint64_t hash, int32_t min_db_version) {
    std::lock_guard<std::mutex> guard(lock_);
    if (not_installed()) return fail(602, "Camera profile has not been found...");
    try {
        db::Connection connection = make_storage();
        db::Statement select = connection.prepare(
            "SELECT \"data\" FROM \"profiles\" WHERE \"hash\" = ?1 AND (\"is_published\" = 1 OR ?2) AND "
            "\"db_version\" >= ?3");
        select.bind_all(hash, test_mode_, min_db_version);
        if (!select.step()) return fail(602, "Camera profile has not been found...");
        const std::vector<uint8_t> data = select.column_blob(0);
        return vorlance::camera::camera_profile_from_json(profile_json::record_from_msgpack(data));
    } catch (const std::system_error& e) {
        // Every failure of a database call arrives as a system error.
        if (read_failed(e.what())) {
            log_message(true, " **** camera::ProfileStorage Error: %s %s:%i", e.what(), __FILE__, __LINE__);
        }
        // This handler must come before the one for std::exception, the base class of
        // system_error, or it would never be reached.
        return fail(400, e.what());
    } catch (const std::exception& e) {
        // The answer is ignored: for a writable storage, a record that cannot be decoded is
        // reported only through the returned error.
        read_failed(e.what());
        return fail(400, e.what());
    } catch (...) {
        if (read_failed("unknown")) log_message(true, " **** camera::ProfileStorage Error: %s", "unknown");
        return fail(400, "unknown");
    }
}

// Must use the same hash as update_camera_profile() and migrate_hashes(), or stored rows would not
// be found.
Result<vorlance::camera::ProfileInfo> ProfileStorage::get_by_key(const std::string& id, int32_t min_db_version) {
    return get(fnv1a64(id), min_db_version);
}

namespace {

int64_t now() {
    return static_cast<int64_t>(std::time(nullptr));
}

// The JSON library finds the record's own to_json here, so the blob has the form that the readers
// decode.
template <class Record>
std::vector<uint8_t> record_data(const Record& record) {
    return nlohmann::json::to_msgpack(nlohmann::json(record));
}

void log_failure(const char* what) {
    log_message(true, " **** camera::ProfileStorage Error: %s %s:%i", what, __FILE__, __LINE__);
}

// Inserts the rows of one reference table in the record's order; an id met
// before is skipped, so the first entry of an id wins.
template <class Record, class Bind>
void insert_references(db::Connection& db, const char* insert_sql, const char* table,
                       const std::vector<Record>& records, Bind&& bind) {
    // The table name is spliced into the text because SQL parameters can stand only for values,
    // not for identifiers.
    db::Statement exists = db.prepare(std::string("SELECT 1 FROM \"") + table + "\" WHERE \"id\" = ?1");
    db::Statement insert = db.prepare(insert_sql);
    for (const Record& record : records) {
        exists.bind(1, record.id);
        // The lookup is what makes the first entry win, since the insert statement itself would
        // replace. For ids a, b, a the third record is skipped. The reset must come before the
        // skip, so that the next round can bind again.
        const bool known = exists.step();
        exists.reset();
        if (known) continue;
        bind(insert, record);
        insert.run();
        insert.reset();
    }
}

}  // namespace

// Runs a change under the lock as one transaction. An exception from the callback skips the
// commit, is logged, and comes back as error 400; a read-only storage is refused with 604 before
// anything is opened. The callback must use the connection it is given and must not call methods
// that take lock_ again.
template <class Write>
Error ProfileStorage::write(Write&& write) {
    if (read_only_) return Error(604, "Profile db is read only");
    std::lock_guard<std::mutex> guard(lock_);
    try {
        db::Connection connection = make_storage();
        db::Transaction transaction(connection);
        write(connection);
        transaction.commit();
        return Error();
    } catch (const std::exception& e) {
        log_failure(e.what());
        return Error(400, e.what());
    } catch (...) {
        log_message(true, " **** camera::ProfileStorage Error: %s", "unknown");
        return Error(400, "unknown");
    }
}

// Replaces the three reference tables as a whole. The deletes and inserts share one transaction,
// so a failure part way does not commit emptied tables. New rows start unpublished, and the flags
// are then worked out from the profiles.
Error ProfileStorage::update_references(const vorlance::camera::References& references) {
    return write([&](db::Connection& db) {
        for (const char* table : {"vendors", "models", "formats"}) {
            db.execute(std::string("DELETE FROM \"") + table + "\"");
        }
        // One time for the whole update, so the rows of all three tables carry the same
        // updated_at.
        const int64_t time = now();
        insert_references(db,
                          "INSERT OR REPLACE INTO \"vendors\" (\"id\", \"name\", \"is_published\", \"updated_at\", "
                          "\"data\") VALUES (?1, ?2, 0, ?3, ?4)",
                          "vendors", references.vendors, [&](db::Statement& insert, const auto& vendor) {
                              insert.bind_all(vendor.id, vendor.name, time, record_data(vendor));
                          });
        insert_references(db,
                          "INSERT OR REPLACE INTO \"models\" (\"id\", \"name\", \"vendor_id\", \"is_published\", "
                          "\"updated_at\", \"data\") VALUES (?1, ?2, ?3, 0, ?4, ?5)",
                          "models", references.models, [&](db::Statement& insert, const auto& model) {
                              insert.bind_all(model.id, model.name, model.vendor_id, time, record_data(model));
                          });
        insert_references(db,
                          "INSERT OR REPLACE INTO \"formats\" (\"id\", \"name\", \"vendor_id\", \"is_published\", "
                          "\"updated_at\", \"data\") VALUES (?1, ?2, ?3, 0, ?4, ?5)",
                          "formats", references.formats, [&](db::Statement& insert, const auto& format) {
                              insert.bind_all(format.id, format.name, format.vendor_id, time, record_data(format));
                          });
        // A published profile whose format is gone can no longer be offered.
        db.execute(
            "UPDATE \"profiles\" SET \"is_published\" = 0 WHERE \"is_published\" = 1 AND \"format_id\" NOT IN "
            "(SELECT \"id\" FROM \"formats\")");
        // Only the publishing steps are needed, as the rows just inserted all have is_published 0.
        // They come after the profiles update above because they select by the profiles' flags. A
        // step that fails is logged and the rest of the write is still committed.
        sync_vendor_published(db, true, std::string());
        sync_model_published(db, true, std::string());
    });
}

// Stores one profile and brings the flags of its vendor and model into line within the same
// transaction. The columns repeat fields of the record because queries filter on them, so a field
// added to both must be bound in both places. Every row is stamped with db_version 1200, so a
// reader that asks for 1201 or more does not see it.
Error ProfileStorage::update_camera_profile(const vorlance::camera::ProfileInfo& profile) {
    return write([&](db::Connection& db) {
        db.prepare(
              "REPLACE INTO \"profiles\" (\"hash\", \"id\", \"updated_at\", \"caption\", \"vendor_id\", "
              "\"model_id\", \"format_id\", \"revision\", \"is_published\", \"is_video_enabled\", "
              "\"is_photo_enabled\", \"db_version\", \"data\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
              "?12, ?13)")
            .bind_all(fnv1a64(profile.id), profile.id, profile.updated_at, profile.caption, profile.vendor_id,
                      profile.model_id, profile.format_id, profile.revision, profile.is_published,
                      profile.is_video_enabled, profile.is_photo_enabled, int32_t{1200}, record_data(profile))
            .run();
        // Unpublish first, then publish: a vendor or model ends published when
        // any of its profiles is.
        sync_vendor_published(db, false, profile.vendor_id);
        // With one published and one unpublished video profile, the step above clears the vendor
        // because of the second and this one sets it again because of the first. With only the
        // unpublished one, this step selects nothing and the vendor stays cleared, unless test
        // mode is on.
        sync_vendor_published(db, true, profile.vendor_id);
        sync_model_published(db, false, profile.model_id);
        sync_model_published(db, true, profile.model_id);
    });
}

namespace {

// One publication step inside a write: every id the selection gives (bound
// with value, test mode and the id asked for) gets `value` through each of
// the updates (bound with value and the id). The step is a savepoint of the
// write: a failure is logged and undoes this step alone.
void publish_selected(db::Connection& db, const char* select_sql, std::initializer_list<const char*> update_sqls,
                      bool value, bool test_mode, const std::string& id) {
    try {
        // Opened inside the try block, so the handlers run only after the step has ended. No
        // exception leaves this function, and the enclosing write goes on.
        db::Transaction step(db);
        std::vector<std::string> ids;
        {
            // The ids are read in full before the first update, and the same list then serves each
            // of the updates.
            db::Statement select = db.prepare(select_sql);
            select.bind_all(value, test_mode, id);
            while (select.step()) ids.push_back(select.column_text(0));
        }
        for (const char* sql : update_sqls) {
            db::Statement update = db.prepare(sql);
            for (const std::string& selected : ids) {
                update.bind_all(value, selected).run();
                update.reset();
            }
        }
        step.commit();
    } catch (const std::exception& e) {
        log_failure(e.what());
    } catch (...) {
        log_message(true, " **** camera::ProfileStorage Error: %s", "unknown");
    }
}

}  // namespace

// Sets the flag of the selected vendors and of all formats that belong to them; a format has no
// selection of its own. Only profiles enabled for video count. In test mode the publication
// condition is lifted, so the publishing step also selects vendors that have only unpublished
// profiles.
void ProfileStorage::sync_vendor_published(db::Connection& db, bool value, const std::string& vendor_id) {
    if (read_only_) return;
    publish_selected(db,
                     "SELECT DISTINCT \"vendor_id\" FROM \"profiles\" WHERE (\"is_published\" = ?1 OR ?2) AND "
                     "\"is_video_enabled\" = 1 AND (?3 = '' OR \"vendor_id\" = ?3)",
                     {"UPDATE \"vendors\" SET \"is_published\" = ?1 WHERE \"id\" = ?2",
                      "UPDATE \"formats\" SET \"is_published\" = ?1 WHERE \"vendor_id\" = ?2"},
                     value, test_mode_, vendor_id);
}

// A published profile that is not enabled for video publishes its model here, while
// sync_vendor_published() does not count it for the vendor.
void ProfileStorage::sync_model_published(db::Connection& db, bool value, const std::string& model_id) {
    if (read_only_) return;
    // Unlike a vendor, a model counts every profile, enabled for video or not.
    publish_selected(db,
                     "SELECT DISTINCT \"model_id\" FROM \"profiles\" WHERE (\"is_published\" = ?1 OR ?2) AND (?3 = '' "
                     "OR \"model_id\" = ?3)",
                     {"UPDATE \"models\" SET \"is_published\" = ?1 WHERE \"id\" = ?2"}, value, test_mode_, model_id);
}

// Gives the ids of the profiles enabled for video, in no particular order and whatever their
// db_version. Each id comes from the decoded record, not from the id column. If a row fails, the
// ids gathered before it are still returned, unlike the catalogue listings, which then return
// nothing.
std::vector<std::string> ProfileStorage::list() {
    std::vector<std::string> ids;
    std::lock_guard<std::mutex> guard(lock_);
    if (not_installed()) return ids;
    try {
        db::Connection connection = make_storage();
        db::Statement select = connection.prepare(
            "SELECT \"data\" FROM \"profiles\" WHERE (\"is_published\" = 1 OR ?1) AND \"is_video_enabled\" = 1");
        select.bind(1, test_mode_);
        while (select.step()) {
            const std::vector<uint8_t> data = select.column_blob(0);
            ids.push_back(vorlance::camera::camera_profile_from_json(profile_json::record_from_msgpack(data)).id);
        }
    } catch (const std::exception& e) {
        if (read_failed(e.what())) log_failure(e.what());
    } catch (...) {
        if (read_failed("unknown")) log_message(true, " **** camera::ProfileStorage Error: %s", "unknown");
    }
    return ids;
}

}  // namespace vorlance::platform::camera
