// The writes of the camera profile database, read back with the sqlite3
// command.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProfileTestSupport.h"
#include "SqliteCli.h"
#include "TestDir.h"
#include "TestEnv.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/user/camera/ProfileStorage.h"

namespace vorlance::platform::camera {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vorlance::camera::FormatInfo;
using vorlance::camera::ModelInfo;
using vorlance::camera::ProfileInfo;
using vorlance::camera::References;
using vorlance::camera::VendorInfo;
using vorlance::testing::ScopedEnv;
using vorlance::testing::sqlite3_cli;

ProfileInfo camera_profile(const std::string& id, const std::string& model, const std::string& format, bool published,
                           bool video = true) {
    ProfileInfo info;
    info.id = id;
    info.caption = "Camera " + id;
    info.vendor_id = "v";
    info.model_id = model;
    info.format_id = format;
    info.revision = 2;
    info.updated_at = 1700000000;
    info.is_published = published;
    info.is_video_enabled = video;
    info.local_path = "/LUTs/camera/" + std::to_string(fnv1a64(id)) + ".clut";
    return info;
}

// One vendor "v" with the models "m1", "m2" and the formats "f1", "f2".
References references() {
    References refs;
    refs.vendors = {{"v", "Vendor", "V", ""}};
    refs.models = {{"m1", "Model 1", "", "", {"f1"}, "v"}, {"m2", "Model 2", "", "", {"f2"}, "v"}};
    refs.formats = {{"f1", 1, "v", {"raw"}, "Format 1", ""}, {"f2", 1, "v", {}, "Format 2", ""}};
    return refs;
}

// A new folder for every database of the process: the schema of a path is
// made only once per process, so a file must never be deleted under it.
fs::path next_dir() {
    static const fs::path base = vorlance::testing::fresh_test_dir();
    static int count = 0;
    const fs::path dir = base / std::to_string(count++);
    fs::create_directories(dir);
    return dir;
}

struct camera_db_t {
    fs::path dir = next_dir();
    std::unique_ptr<ScopedEnv> test_mode;
    std::unique_ptr<ProfileStorage> storage;

    explicit camera_db_t(bool test_mode_on = false, bool read_only = false) {
        test_mode = std::make_unique<ScopedEnv>("VORLANCE_TEST_MODE_PROFILES", test_mode_on ? "" : nullptr);
        if (read_only) ProfileStorage(dir.string(), false);  // makes the file
        storage = std::make_unique<ProfileStorage>(dir.string(), read_only);
    }
    fs::path db() const { return dir / "camera_profile_1_4.db"; }
    std::string sql(const std::string& statement) const { return sqlite3_cli(db(), statement); }
    // "vendor|f1|f2|m1|m2" of the published flags.
    std::string flags() const {
        return sql(
            "SELECT (SELECT is_published FROM vendors WHERE id = 'v') || '|' || (SELECT is_published FROM formats "
            "WHERE id = 'f1') || '|' || (SELECT is_published FROM formats WHERE id = 'f2') || '|' || (SELECT "
            "is_published FROM models WHERE id = 'm1') || '|' || (SELECT is_published FROM models WHERE id = 'm2');");
    }
};

TEST(CameraProfileWrites, PublishedFlagsFollowTheProfiles) {
    struct Case {
        const char* name;
        bool test_mode;
        std::optional<ProfileInfo> before;  // written first
        bool vendor_published_before;       // set by hand after the references
        ProfileInfo written;
        const char* flags;  // vendor|f1|f2|m1|m2 afterwards
    };
    const Case cases[] = {
        {"only profile of the vendor, unpublished", false, std::nullopt, true, camera_profile("a", "m1", "f1", false),
         "0|0|0|0|0\n"},
        {"only profile of the vendor, published", false, std::nullopt, false, camera_profile("a", "m1", "f1", true),
         "1|1|1|1|0\n"},
        {"another published video profile keeps the vendor published", false, camera_profile("b", "m2", "f2", true),
         false, camera_profile("a", "m1", "f1", false), "1|1|1|0|1\n"},
        {"no video profile: the vendor keeps its flag, the model follows", false, std::nullopt, true,
         camera_profile("a", "m1", "f1", true, false), "1|1|1|1|0\n"},
        {"no video profile, vendor unpublished before", false, std::nullopt, false,
         camera_profile("a", "m1", "f1", true, false), "0|0|0|1|0\n"},
        {"test mode: an unpublished video profile publishes", true, std::nullopt, false,
         camera_profile("a", "m1", "f1", false), "1|1|1|1|0\n"},
        {"test mode: a profile not for video publishes only its model", true, std::nullopt, false,
         camera_profile("a", "m1", "f1", false, false), "0|0|0|1|0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera_db_t f(c.test_mode);
        ASSERT_FALSE(f.storage->update_references(references()));
        if (c.before) {
            ASSERT_FALSE(f.storage->update_camera_profile(*c.before));
        }
        f.sql(std::string("UPDATE vendors SET is_published = ") + (c.vendor_published_before ? "1" : "0") +
              "; UPDATE formats SET is_published = " + (c.vendor_published_before ? "1" : "0") + ";");
        ASSERT_FALSE(f.storage->update_camera_profile(c.written));
        EXPECT_EQ(f.flags(), c.flags);
    }
}

TEST(CameraProfileWrites, ProfileRowAsWritten) {
    camera_db_t f;
    ProfileInfo info = camera_profile("sony \"venice\"", "m1", "f1", true);
    // Texts from the service reach the database as they are, never as SQL.
    info.caption = "It's \"Venice\"'; DROP TABLE profiles; --";
    ASSERT_FALSE(f.storage->update_camera_profile(info));
    EXPECT_EQ(f.sql("SELECT id, hash, caption, vendor_id, model_id, format_id, revision, is_published, "
                    "is_video_enabled, is_photo_enabled, db_version, updated_at FROM profiles;"),
              info.id + "|" + std::to_string(static_cast<int64_t>(fnv1a64(info.id))) + "|" + info.caption +
                  "|v|m1|f1|2|1|1|1|1200|1700000000\n");
    const auto read = f.storage->get_by_key(info.id, 1200);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, info);

    // Written again with another revision it replaces its row; so does a
    // profile of another id for the same vendor, model and format.
    info.revision = 3;
    ASSERT_FALSE(f.storage->update_camera_profile(info));
    EXPECT_EQ(f.sql("SELECT count(*), max(revision) FROM profiles;"), "1|3\n");
    ASSERT_FALSE(f.storage->update_camera_profile(camera_profile("other", "m1", "f1", true)));
    EXPECT_EQ(f.sql("SELECT id FROM profiles;"), "other\n");
}

TEST(CameraProfileWrites, ReferencesReplaceTheTables) {
    camera_db_t f;
    References refs = references();
    refs.vendors.push_back({"v", "Second entry of v", "", ""});
    refs.vendors.push_back({"w", "Vendor W", "", ""});
    ASSERT_FALSE(f.storage->update_references(refs));
    EXPECT_EQ(f.sql("SELECT id, name, is_published FROM vendors ORDER BY id;"), "v|Vendor|0\nw|Vendor W|0\n");
    EXPECT_EQ(f.sql("SELECT id, name, vendor_id FROM models ORDER BY id;"), "m1|Model 1|v\nm2|Model 2|v\n");
    // Each row keeps its record as MessagePack.
    json format;
    {
        db::Connection db = db::Connection::open(f.db().string(), db::OpenMode::read_only);
        db::Statement select = db.prepare("SELECT data FROM formats WHERE id = 'f1'");
        ASSERT_TRUE(select.step());
        format = json::from_msgpack(select.column_blob(0));
    }
    EXPECT_EQ(format, json({{"id", "f1"},
                            {"revision", 1},
                            {"vendor_id", "v"},
                            {"types", {"raw"}},
                            {"name", "Format 1"},
                            {"description", ""}}));

    // Profiles installed: the vendor and the model of the published video
    // profile become published when the references are written again, and
    // nothing else does.
    ASSERT_FALSE(f.storage->update_camera_profile(camera_profile("a", "m1", "f1", true)));
    ASSERT_FALSE(f.storage->update_camera_profile(camera_profile("b", "m2", "f2", false)));
    ASSERT_FALSE(f.storage->update_references(refs));
    EXPECT_EQ(f.flags(), "1|1|1|1|0\n");
    EXPECT_EQ(f.sql("SELECT is_published FROM vendors WHERE id = 'w';"), "0\n");

    // An empty format list: the formats are gone, and so is the publication
    // of every profile whose format went with them.
    refs.formats.clear();
    ASSERT_FALSE(f.storage->update_references(refs));
    EXPECT_EQ(f.sql("SELECT count(*) FROM formats;"), "0\n");
    EXPECT_EQ(f.sql("SELECT id, is_published FROM profiles ORDER BY id;"), "a|0\nb|0\n");
    EXPECT_EQ(f.sql("SELECT is_published FROM vendors WHERE id = 'v';"), "0\n");
    EXPECT_TRUE(f.storage->list().empty());
}

TEST(CameraProfileWrites, ListedProfiles) {
    struct Case {
        bool test_mode;
        std::vector<std::string> ids;
    };
    const Case cases[] = {{false, {"published"}}, {true, {"published", "unpublished"}}};
    for (const Case& c : cases) {
        camera_db_t f(c.test_mode);
        ASSERT_FALSE(f.storage->update_camera_profile(camera_profile("published", "m1", "f1", true)));
        ASSERT_FALSE(f.storage->update_camera_profile(camera_profile("unpublished", "m2", "f1", false)));
        ASSERT_FALSE(f.storage->update_camera_profile(camera_profile("photo only", "m1", "f2", true, false)));
        std::vector<std::string> ids = f.storage->list();
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << "test mode " << c.test_mode;
    }
}

TEST(CameraProfileWrites, ReadOnlyStorageRefusesAndLeavesTheFile) {
    camera_db_t f(false, true);
    const std::vector<uint8_t> before = vorlance::testing::read_bytes(f.db());
    const Error references = f.storage->update_references(vorlance::camera::References());
    const Error profile = f.storage->update_camera_profile(camera_profile("a", "m1", "f1", true));
    for (const Error& e : {references, profile}) {
        EXPECT_EQ(e.code(), 604);
        EXPECT_EQ(e.message(), "Profile db is read only");
    }
    EXPECT_EQ(vorlance::testing::read_bytes(f.db()), before);
}

TEST(CameraProfileWrites, DatabaseFailureRollsBack) {
    camera_db_t f;
    ASSERT_FALSE(f.storage->update_references(references()));
    // A table the writes need is gone: the write fails as a whole and the
    // reference rows of before stay.
    f.sql("DROP TABLE profiles;");
    const Error e = f.storage->update_references(References());
    EXPECT_EQ(e.code(), 400);
    EXPECT_NE(e.message().find("profiles"), std::string::npos) << e.message();
    EXPECT_EQ(f.sql("SELECT count(*) FROM vendors;"), "1\n");
    EXPECT_EQ(f.storage->update_camera_profile(camera_profile("a", "m1", "f1", true)).code(), 400);
}

// The fetcher's threads and a reader of the plug-in write and read one file
// through storages of their own: every write is made, in one piece, and the
// rows and published flags come out as after the same writes one by one.
TEST(CameraProfileWrites, ThreadsSharingTheFileLoseNoWrite) {
    camera_db_t f;
    ASSERT_FALSE(f.storage->update_references(references()));
    // A published profile from the start: the vendor is listed throughout.
    ASSERT_FALSE(f.storage->update_camera_profile(camera_profile("first", "m1", "f1", true)));
    ProfileStorage other(f.dir.string(), false);
    ProfileStorage plugin(f.dir.string(), true);
    constexpr int writers = 4;
    constexpr int writes = 8;
    std::mutex errors_lock;
    std::vector<std::string> errors;
    auto count = [&](const std::string& error) {
        std::lock_guard<std::mutex> guard(errors_lock);
        errors.push_back(error);
    };
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            // The references are replaced in one piece: the vendor never
            // disappears, nor loses its publication, in between.
            if (plugin.list_vendors().size() != 1) count("vendors half replaced");
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t) {
        threads.emplace_back([&, t] {
            ProfileStorage& storage = (t % 2) ? other : *f.storage;
            // A camera has one profile per model and format: each thread keeps
            // replacing the one of its own pair.
            const std::string model = t % 2 ? "m2" : "m1";
            const std::string format = t / 2 ? "f2" : "f1";
            for (int i = 0; i < writes; ++i) {
                const std::string id = "p" + std::to_string(t) + "-" + std::to_string(i);
                if (const Error e = storage.update_camera_profile(camera_profile(id, model, format, true)))
                    count(e.message());
                if (const Error e = storage.update_references(references())) count(e.message());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    done = true;
    reader.join();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(f.sql("SELECT model_id, format_id, id FROM profiles ORDER BY model_id, format_id;"),
              "m1|f1|p0-7\nm1|f2|p2-7\nm2|f1|p1-7\nm2|f2|p3-7\n");
    EXPECT_EQ(f.storage->list().size(), std::size_t{writers});
    EXPECT_EQ(f.flags(), "1|1|1|1|1\n");
}
}  // namespace
}  // namespace vorlance::platform::camera
