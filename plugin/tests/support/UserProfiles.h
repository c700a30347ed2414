/*
 * Builds a user container on disk that tests can fill with profiles. Construction points the
 * process environment at the given root, makes the user and publishes it in user and container.
 * Film and print profiles then go through install(), which registers them with their storage and
 * writes a small file. Vendors, models and cameras take another path: each becomes an SQL INSERT
 * that camera_sql() runs against the database file of the camera storage. Their rows carry the
 * same facts twice, in columns and in a MessagePack blob, and the two have to agree.
 */
#pragma once
// A user container below a fresh VORLANCE_USER_LOCAL, filled as the profile
// fetcher fills it: film and print-media profiles through their storages with
// a file each, and the camera catalogue (vendors, models, camera profiles)
// written by the sqlite3 command into the schema the camera storage made.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "SqliteCli.h"
#include "TestEnv.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/user/User.h"

namespace vorlance::plugin::testing {

// Changes environment variables of the whole process, so two live objects would compete for the
// same user-local root.
class UserProfiles {
public:
    // The container `container_id` below `root`, which becomes the user-local
    // root of the process while this object lives.
    UserProfiles(const std::filesystem::path& root, const std::string& container_id)
        : user_local_("VORLANCE_USER_LOCAL", root.string()), test_mode_("VORLANCE_TEST_MODE_PROFILES", nullptr) {
        // The environment members are set in the initialiser list, so they are already in force
        // when Make runs. Moving them into the body after this call would let the user be made
        // under the old root.
        auto made = platform::User::Make(container_id, 0);
        EXPECT_TRUE(made) << made.error().message();
        user = *made;
        container = user->container_dir();
    }

    // Film and print share install(); only the storage and the folder differ. The folder has to
    // start and end with a slash, because the path is put together as plain text.
    common::profile::ProfileInfo film(const std::string& id, const std::string& caption) {
        return install(*user->film_storage(), id, caption, "/LUTs/film/");
    }
    common::profile::ProfileInfo print(const std::string& id, const std::string& caption) {
        return install(*user->print_storage(), id, caption, "/LUTs/print/");
    }

    // With published set to false the row is still written, only with is_published 0, which lets a
    // test check how unpublished entries are treated. The blob does not carry the flag.
    void vendor(const std::string& id, const std::string& name, const std::string& caption, bool published = true) {
        camera_sql("INSERT INTO vendors (id, name, is_published, updated_at, data) VALUES (" + text(id) + ", " +
                   text(name) + ", " + flag(published) + ", 0, " +
                   blob({{"id", id}, {"name", name}, {"caption", caption}, {"description", ""}}) + ");");
    }
    void model(const std::string& id, const std::string& vendor_id, const std::string& name, const std::string& caption,
               bool published = true) {
        camera_sql("INSERT INTO models (id, name, vendor_id, is_published, updated_at, data) VALUES (" + text(id) +
                   ", " + text(name) + ", " + text(vendor_id) + ", " + flag(published) + ", 0, " +
                   blob({{"id", id},
                         {"name", name},
                         {"caption", caption},
                         {"description", ""},
                         {"formats", {"f"}},
                         {"vendor_id", vendor_id}}) +
                   ");");
    }
    // A camera profile of a vendor and model; its local_path defaults to a
    // file of the camera folder.
    void camera(const std::string& id, const std::string& vendor_id, const std::string& model_id,
                const std::string& caption, bool published = true, bool video = true,
                const std::string& local_path = std::string()) {
        const std::string path = local_path.empty() ? "/LUTs/camera/" + id + ".clut" : local_path;
        const nlohmann::json record = {{"id", id},
                                       {"caption", caption},
                                       {"local_path", path},
                                       {"is_published", published},
                                       {"is_video_enabled", video},
                                       {"vendor_id", vendor_id},
                                       {"model_id", model_id},
                                       {"format_id", id}};
        camera_sql(
            "INSERT INTO profiles (id, hash, caption, is_published, is_video_enabled, is_photo_enabled, db_version, "
            "updated_at, vendor_id, model_id, format_id, revision, data) VALUES (" +
            text(id) + ", " + std::to_string(int64_t(fnv1a64(id))) + ", " + text(caption) + ", " + flag(published) +
            ", " + flag(video) + ", 1, 1200, 0, " + text(vendor_id) + ", " + text(model_id) + ", " + text(id) +
            ", 1, " + blob(record) + ");");
    }

    std::shared_ptr<platform::User> user;
    std::string container;

private:
    static std::string flag(bool on) { return on ? "1" : "0"; }
    static std::string text(const std::string& value) { return vorlance::testing::sql_text(value); }
    static std::string blob(const nlohmann::json& record) {
        return vorlance::testing::sql_blob(nlohmann::json::to_msgpack(record));
    }
    void camera_sql(const std::string& sql) {
        // A successful INSERT prints nothing, so text that comes back is treated as an error and
        // shown in the failure message.
        const std::string out = vorlance::testing::sqlite3_cli(user->camera_storage()->db_path(), sql);
        EXPECT_TRUE(out.empty()) << out;
    }

    // Returns the same info it gave to the storage, so a test can compare against it or find the
    // file through container + local_path.
    common::profile::ProfileInfo install(platform::film::ProfileStorage& storage, const std::string& id,
                                         const std::string& caption, const std::string& folder) {
        common::profile::ProfileInfo info;
        info.id = id;
        info.caption = caption;
        info.author = "author";
        info.maintainer = "maintainer";
        info.url = "https://profiles.example/" + id;
        info.revision = 1;
        info.is_published = true;
        info.expand_mode = 0;
        // The name comes from the hash of the id, so installing the same id again in the same
        // folder writes to the same file.
        info.local_path = folder + std::to_string(fnv1a64(id)) + ".mlut";
        EXPECT_FALSE(storage.update_locked(info, false));
        // Joined as strings on purpose: local_path starts with a slash, and the / operator of
        // std::filesystem::path would take it as absolute and drop the container.
        const std::filesystem::path file = container + info.local_path;
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so the content is written
        // out before the caller gets info.
        std::ofstream(file) << "profile " << id;
        return info;
    }

    vorlance::testing::ScopedEnv user_local_;
    vorlance::testing::ScopedEnv test_mode_;
};

}  // namespace vorlance::plugin::testing
