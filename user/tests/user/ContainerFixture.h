#pragma once
// A real user container in the test's own folder, with helpers that install
// profiles the way the profile fetcher does: a file below the container and a
// row in the kind's database.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "ProfileTestSupport.h"
#include "TestDir.h"
#include "TestEnv.h"
#include "vorlance/fixtures/ProfileFixtures.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/user/User.h"

namespace vorlance::testing {

inline constexpr const char* test_container_id = "com.vorlance.tests";

// A new folder for each container of the process: a test may make several,
// and a database file must not be deleted under a storage that has opened it
// (its schema is brought in line only once per path and process).
inline std::filesystem::path next_container_root() {
    static const std::filesystem::path base = fresh_test_dir();
    static int count = 0;
    const std::filesystem::path dir = base / std::to_string(count++);
    std::filesystem::create_directories(dir);
    return dir;
}

struct ContainerFixture {
    std::filesystem::path root = next_container_root();
    ScopedEnv user_local{"VORLANCE_USER_LOCAL", root.string()};
    ScopedEnv test_mode{"VORLANCE_TEST_MODE_PROFILES", nullptr};
    std::filesystem::path container = root / "vorlance" / test_container_id;

    std::shared_ptr<platform::User> open(uint32_t flags = 0) const {
        auto user = platform::User::Make(test_container_id, flags);
        EXPECT_TRUE(user) << user.error().message();
        return *user;
    }

    static common::profile::ProfileInfo film_record(const std::string& id, const std::string& folder) {
        common::profile::ProfileInfo info;
        info.id = id;
        info.caption = "Caption " + id;
        info.author = "author";
        info.maintainer = "maintainer";
        info.url = "https://profiles.example/" + id;
        info.revision = 1;
        info.is_published = true;
        info.expand_mode = 0;
        info.local_path = folder + "/" + std::to_string(fnv1a64(id)) + ".mlut";
        return info;
    }

    void write_profile_file(const std::string& local_path, fixtures::ProfileKind kind) const {
        fixtures::profile_fixture_t fixture{kind, {{"nsid", "x", {}}}, {}};
        write_text(container.string() + local_path, fixtures::make_profile_xmp(fixture, {}));
    }

    // Installs a film (or print-media) profile through the storage.
    common::profile::ProfileInfo install(platform::film::ProfileStorage& storage, const std::string& id,
                                         const std::string& folder, bool with_file = true) const {
        const auto info = film_record(id, folder);
        EXPECT_FALSE(storage.update_locked(info, false));
        if (with_file) write_profile_file(info.local_path, fixtures::ProfileKind::film);
        return info;
    }

    // Installs a camera profile: a row as the fetcher writes it, and its file.
    std::string install_camera(const platform::User& user, const std::string& id, bool with_file = true,
                               const std::string& local_path = std::string()) const {
        const std::string path = local_path.empty()
                                     ? user.camera_profiles_dir(true) + "/" + std::to_string(fnv1a64(id)) + ".clut"
                                     : local_path;
        const nlohmann::json record = {{"id", id},           {"caption", "Camera " + id},
                                       {"local_path", path}, {"is_published", true},
                                       {"vendor_id", "v"},   {"model_id", id},
                                       {"format_id", "f"}};
        db::Connection db = db::Connection::open(user.camera_storage()->db_path(), db::OpenMode::read_write);
        db.prepare(
              "INSERT INTO profiles (id, hash, caption, is_published, is_video_enabled, is_photo_enabled, "
              "db_version, vendor_id, model_id, format_id, revision, data) VALUES (?1, ?2, ?3, 1, 1, 1, 1200, 'v', "
              "?1, 'f', 1, ?4)")
            .bind_all(id, fnv1a64(id), "Camera " + id, nlohmann::json::to_msgpack(record))
            .run();
        if (with_file) write_profile_file(path, fixtures::ProfileKind::camera);
        return path;
    }
};

}  // namespace vorlance::testing
