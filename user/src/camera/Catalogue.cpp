/*
 * Converts camera vendor and model records between JSON, MessagePack and database rows, and runs
 * the catalogue listings of ProfileStorage. A listing opens a connection under the storage's lock,
 * selects data blobs by the table's columns, and decodes them with the same JSON readers the row
 * builders use. Because the filters see only the columns, these must agree with the blob, which is
 * why rows are built from a record.
 */
#include "vorlance/user/camera/Catalogue.h"

#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "vorlance/foundation/Log.h"
#include "vorlance/user/camera/ProfileStorage.h"
#include "vorlance/user/profile/MsgpackRecord.h"

namespace vorlance::camera {
namespace {

using nlohmann::json;

// A missing key leaves the field at its default. A key that is present but has the wrong type,
// null for a text included, makes get() throw, and the exception passes through to the caller.
template <class Field>
void read_key(const json& j, const char* key, Field& field) {
    if (const auto it = j.find(key); it != j.end()) field = it->get<Field>();
}

// The texts a vendor and a model both begin with.
template <class Record>
void read_names(const json& j, Record& record) {
    read_key(j, "id", record.id);
    read_key(j, "name", record.name);
    read_key(j, "caption", record.caption);
    read_key(j, "description", record.description);
}

int64_t now() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

// JSON that is not an object gives a default record, not an error; only a key of the wrong type
// throws.
VendorRecord camera_vendor_from_json(const json& j) {
    VendorRecord record;
    if (j.is_object()) read_names(j, record);
    return record;
}

ModelRecord camera_model_from_json(const json& j) {
    ModelRecord record;
    if (!j.is_object()) return record;
    read_names(j, record);
    read_key(j, "formats", record.formats);
    read_key(j, "vendor_id", record.vendor_id);
    return record;
}

json camera_vendor_to_json(const VendorRecord& record) {
    json j;
    to_json(j, record);
    return j;
}

json camera_model_to_json(const ModelRecord& record) {
    json j;
    to_json(j, record);
    return j;
}

// id and name are copied out of the record that is also encoded into data, so columns and blob
// agree. updated_at is the time of this call in seconds, not a time taken from the record.
VendorRow camera_vendor_row(const VendorRecord& record) {
    VendorRow row;
    row.id = record.id;
    row.name = record.name;
    row.updated_at = now();
    row.data = json::to_msgpack(camera_vendor_to_json(record));
    return row;
}

ModelRow camera_model_row(const ModelRecord& record) {
    ModelRow row;
    row.id = record.id;
    row.name = record.name;
    row.vendor_id = record.vendor_id;
    row.updated_at = now();
    row.data = json::to_msgpack(camera_model_to_json(record));
    return row;
}

// Only row.data is read; the other columns of the given row are ignored and rebuilt from the
// decoded record. Keys the record does not know are lost in the new blob, and a malformed blob
// throws.
VendorRow camera_vendor_row_from_data(const VendorRow& row) {
    return camera_vendor_row(camera_vendor_from_json(profile_json::record_from_msgpack(row.data)));
}

ModelRow camera_model_row_from_data(const ModelRow& row) {
    return camera_model_row(camera_model_from_json(profile_json::record_from_msgpack(row.data)));
}

}  // namespace vorlance::camera

namespace vorlance::platform::camera {
namespace {

using vorlance::camera::ModelRecord;
using vorlance::camera::VendorRecord;

// One catalogue query: under the storage's lock, the records of the "data"
// blobs of the rows it selects, in result order. Any failure (the database,
// a blob that is not one record, a key of the wrong type) is noted by
// `failed` (which tells whether to log it here) and gives no record at all,
// so one bad row empties the listing.
template <class Query, class Failed>
auto catalogue_query(std::mutex& lock, Query&& query, Failed&& failed) -> decltype(query()) {
    try {
        // The guard lives inside the try block, so the lock is already released when a handler
        // calls `failed`.
        std::lock_guard<std::mutex> guard(lock);
        return query();
    } catch (const std::exception& e) {
        if (failed(e.what()))
            log_message(true, " **** camera::ProfileStorage Error: %s %s:%i", e.what(), __FILE__, __LINE__);
    } catch (...) {
        if (failed("unknown")) log_message(true, " **** camera::ProfileStorage Error: %s", "unknown");
    }
    return {};
}

// The query must select the blob as its first column. A row that cannot be decoded throws out of
// the loop, and the records gathered so far are lost.
template <class Record, class Decode>
std::vector<Record> decoded_rows(db::Statement& select, Decode&& decode) {
    std::vector<Record> records;
    while (select.step()) records.push_back(decode(profile_json::record_from_msgpack(select.column_blob(0))));
    return records;
}

}  // namespace

std::vector<VendorRecord> ProfileStorage::list_vendors() {
    // A read-only storage whose database does not exist yet gives an empty list without logging an
    // error.
    if (not_installed()) return {};
    return catalogue_query(
        lock_,
        [&] {
            db::Connection db = make_storage();
            db::Statement select =
                db.prepare("SELECT \"data\" FROM \"vendors\" WHERE (\"is_published\" = 1 OR ?1) ORDER BY \"name\" ASC");
            // ?1 is the test mode: when it is set, the OR lets unpublished rows through as well.
            select.bind_all(test_mode_);
            return decoded_rows<VendorRecord>(select, vorlance::camera::camera_vendor_from_json);
        },
        [this](const char* reason) { return read_failed(reason); });
}

std::vector<ModelRecord> ProfileStorage::list_models(const VendorRecord& vendor) {
    if (not_installed()) return {};
    return catalogue_query(
        lock_,
        [&] {
            db::Connection db = make_storage();
            db::Statement select = db.prepare(
                "SELECT \"data\" FROM \"models\" WHERE (\"is_published\" = 1 OR ?1) AND \"vendor_id\" = ?2 "
                "ORDER BY \"name\" ASC");
            // Only the id of the given vendor is used, so a record with nothing else filled in is
            // enough.
            select.bind_all(test_mode_, vendor.id);
            return decoded_rows<ModelRecord>(select, vorlance::camera::camera_model_from_json);
        },
        [this](const char* reason) { return read_failed(reason); });
}

std::vector<vorlance::camera::ProfileInfo> ProfileStorage::list_profiles(const VendorRecord& vendor,
                                                                         const ModelRecord& model,
                                                                         int32_t min_db_version) {
    if (not_installed()) return {};
    return catalogue_query(
        lock_,
        [&] {
            db::Connection db = make_storage();
            db::Statement select = db.prepare(
                "SELECT \"data\" FROM \"profiles\" WHERE ((\"is_published\" = 1 OR ?1) AND \"vendor_id\" = ?2) AND "
                "\"model_id\" = ?3 AND \"is_video_enabled\" = 1 AND \"db_version\" >= ?4 ORDER BY \"caption\" ASC");
            // Test mode lifts the publication filter only; the video and version conditions still
            // hold. A row stored with db_version 1200 is listed for a minimum of 1200 but not for
            // 1201.
            select.bind_all(test_mode_, vendor.id, model.id, min_db_version);
            return decoded_rows<vorlance::camera::ProfileInfo>(select, vorlance::camera::camera_profile_from_json);
        },
        [this](const char* reason) { return read_failed(reason); });
}

}  // namespace vorlance::platform::camera
