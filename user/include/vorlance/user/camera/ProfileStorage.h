#pragma once
// The camera profile database of one user container: "camera_profile_1_4.db"
// in the container folder. One row per installed camera profile in "profiles",
// with its catalogue record (camera/ProfileInfo.h) MessagePack-encoded in
// "data" next to a few indexed columns, and the reference tables "formats",
// "models" and "vendors" (camera/References.h). The profile fetcher writes the
// rows; every program opens the database and looks profiles up.
//
// Publication: a vendor (with all its formats) is published while it has a
// published profile enabled for video, a model while it has a published
// profile; in test mode any such profile counts as published. The writes keep
// the reference rows so.
//
// Opening a writable storage brings the file in line with schema() once per
// path and process (db/Schema.h: rows are kept) and computes the "hash" of
// rows an older writer left at 0. Only the profile fetcher opens the storage
// writable. A read-only storage never changes the file, not even by creating
// it: without a database nothing is installed (no rows, 602). A database it
// cannot read is logged once, with its path and the reason, and unreadable()
// tells it. No connection stays open between calls.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/user/camera/Catalogue.h"
#include "vorlance/user/camera/ProfileInfo.h"
#include "vorlance/user/camera/References.h"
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

    // Replaces the three reference tables by the record's (a second entry of
    // one id is skipped), unpublishes every published profile whose format is
    // no longer listed, and publishes the vendors, formats and models that have
    // published profiles (the rows inserted start unpublished). One
    // transaction: Error 604 "Profile db is read only" on a read-only storage,
    // 400 with the error's text when the database fails, and nothing changes.
    Error update_references(const vorlance::camera::References& references);
    // Writes the profile's row (replacing the row of its id, and a row of
    // another id for the same vendor, model and format) with db_version 1200,
    // then brings the published flags of its vendor, the vendor's formats and
    // its model in line. A vendor that has no profile enabled for video keeps
    // its flag. Errors as for update_references.
    Error update_camera_profile(const vorlance::camera::ProfileInfo& profile);
    // The ids (from each row's record) of the profiles enabled for video and
    // published, or all enabled for video in test mode; in no given order. A
    // database failure is logged and ends the list with the ids read so far.
    std::vector<std::string> list();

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

    // True once a read of the database has failed; the plug-in then says
    // that the profiles cannot be read rather than that there are none.
    bool unreadable() const { return unreadable_.load(); }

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
    // Publication of the vendors (with their formats) and of the models that
    // have profiles whose flag is `value`; all of them, or the one of `id`.
    // A failure is logged and undoes only this step.
    void sync_vendor_published(db::Connection& db, bool value, const std::string& vendor_id);
    void sync_model_published(db::Connection& db, bool value, const std::string& model_id);
    // Runs a write under the lock in one transaction, turning a failure into
    // its Error.
    template <class Write>
    Error write(Write&& write);
    // A read-only storage over a file that is not there.
    bool not_installed() const;
    // Notes a failed read; a read-only storage logs the first one itself,
    // with the path and the reason. True when the caller logs as before.
    bool read_failed(const char* reason);

    bool read_only_;
    std::string dir_;
    std::string db_path_;
    bool video_only_ = true;
    std::mutex lock_;
    bool test_mode_;
    std::atomic<bool> unreadable_{false};
};

}  // namespace vorlance::platform::camera
