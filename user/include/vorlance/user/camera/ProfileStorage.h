#pragma once
// The camera profile database of one user container: "camera_profile_1_4.db"
// in the container folder. One row per installed camera profile in "profiles",
// with its catalogue record (camera/ProfileInfo.h) MessagePack-encoded in
// "data" next to a few indexed columns, and the reference tables "formats",
// "models" and "vendors". The profile fetcher writes the rows; this class opens
// the database and looks profiles up.
//
// Opening a writable storage brings the file in line with schema() once per
// path and process (db/Schema.h: rows are kept) and computes the "hash" of
// rows an older writer left at 0. A read-only storage never changes the file,
// not even by creating it. No connection stays open between calls.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/user/camera/Catalogue.h"
#include "vorlance/user/camera/ProfileInfo.h"
#include "vorlance/user/db/Schema.h"

namespace vorlance::platform::camera {

inline constexpr const char* camera_db_name = "camera_profile_1_4.db";

class ProfileStorage {
public:
    // Never fails: problems are logged, and later lookups report the errors
    // they meet. test_mode is fixed here: VORLANCE_TEST_MODE_PROFILES defined
    // (whatever its value) lets lookups find unpublished profiles.
    ProfileStorage(const std::string& dir, bool read_only);
    ProfileStorage(const ProfileStorage&) = delete;
    ProfileStorage& operator=(const ProfileStorage&) = delete;

    // The profile whose "hash" is `hash` (the FNV-1a 64 of its id), published
    // (or any in test mode), with "db_version" at least min_db_version (-1: any
    // row). Error 602 "Camera profile has not been found..." when there is
    // none; 400 with the error's text for a database error or a "data" that is
    // not a record.
    Result<vorlance::camera::ProfileInfo> get(uint64_t hash, int32_t min_db_version);
    // get with the FNV-1a 64 of the id.
    Result<vorlance::camera::ProfileInfo> get_by_key(const std::string& id, int32_t min_db_version);

    // The catalogue (camera/Catalogue.h), for browsing the camera profiles by
    // maker and model. Each query runs under the storage's lock and lists the
    // published rows (or every row in test mode), texts in binary order (an
    // upper-case letter before a lower-case one). A failure, down to a single
    // row whose "data" is not its record, is logged and gives an empty list.
    //
    // The vendors, by name.
    std::vector<vorlance::camera::VendorRecord> list_vendors();
    // The models of the vendor (by its id), by name.
    std::vector<vorlance::camera::ModelRecord> list_models(const vorlance::camera::VendorRecord& vendor);
    // The camera profiles of the vendor and model (by their ids) enabled for
    // video, with "db_version" at least min_db_version (-1: any row), by
    // caption.
    std::vector<vorlance::camera::ProfileInfo> list_profiles(const vorlance::camera::VendorRecord& vendor,
                                                             const vorlance::camera::ModelRecord& model,
                                                             int32_t min_db_version);

    const std::string& dir() const { return dir_; }
    const std::string& db_path() const { return db_path_; }
    bool read_only() const { return read_only_; }
    bool test_mode() const { return test_mode_; }
    // Always true; the writing side decides what it means.
    bool video_only() const { return video_only_; }

    // The tables and indexes of the database. The "updated_at" defaults are
    // the time at which the schema is made.
    static db::schema_t schema();

private:
    db::Connection make_storage();
    void migrate_hashes();

    bool read_only_;
    std::string dir_;
    std::string db_path_;
    bool video_only_ = true;
    std::mutex lock_;
    bool test_mode_;
};

}  // namespace vorlance::platform::camera
