#include "vorlance/user/camera/ProfileStorage.h"

#include <ctime>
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

ProfileStorage::ProfileStorage(const std::string& dir, bool read_only)
    : read_only_(read_only),
      dir_(dir),
      db_path_(dir + path_separator + camera_db_name),
      test_mode_(std::getenv("VORLANCE_TEST_MODE_PROFILES") != nullptr) {
    if (check_file_access(dir_, 4)) {
        log_message(true, " **** camera::ProfileStorage Error: %s %s %s:%i", "storage container dir is not created",
                    dir_.c_str(), __FILE__, __LINE__);
    }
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

db::Connection ProfileStorage::make_storage() {
    // An empty container folder would put the database at the file-system
    // root; the container logs why it has none.
    if (dir_.empty()) {
        throw std::system_error(SQLITE_CANTOPEN, db::sqlite_category(), "storage container dir is not set");
    }
    if (read_only_) return db::Connection::open(db_path_, db::OpenMode::read_only);
    db::Connection connection = db::Connection::open(db_path_, db::OpenMode::read_write);
    db::once_per_path(db_path_, [&] {
        try {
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
        db::Statement select =
            connection.prepare("SELECT \"id\" FROM \"profiles\" WHERE \"hash\" = 0 AND \"db_version\" <= 1200");
        while (select.step()) ids.push_back(select.column_text(0));
    }
    db::Transaction transaction(connection);
    db::Statement update = connection.prepare("UPDATE \"profiles\" SET \"hash\" = ?1 WHERE \"id\" = ?2");
    for (const std::string& id : ids) {
        update.bind_all(fnv1a64(id), id).run();
        update.reset();
    }
    transaction.commit();
}

Result<vorlance::camera::ProfileInfo> ProfileStorage::get(uint64_t hash, int32_t min_db_version) {
    std::lock_guard<std::mutex> guard(lock_);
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
        log_message(true, " **** camera::ProfileStorage Error: %s %s:%i", e.what(), __FILE__, __LINE__);
        return fail(400, e.what());
    } catch (const std::exception& e) {
        return fail(400, e.what());
    } catch (...) {
        log_message(true, " **** camera::ProfileStorage Error: %s", "unknown");
        return fail(400, "unknown");
    }
}

Result<vorlance::camera::ProfileInfo> ProfileStorage::get_by_key(const std::string& id, int32_t min_db_version) {
    return get(fnv1a64(id), min_db_version);
}

}  // namespace vorlance::platform::camera
