// The writers of a user container on a full disk: the preference document,
// the profile cache sets and the profile database. Each runs in a child
// process whose files may hold only a little, or whose database connections
// may not grow the file, and must leave what was stored as it was, nothing
// new under any name, and an error for its caller where it has one.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ContainerFixture.h"
#include "ProfileTestSupport.h"
#include "TestEnv.h"
#include "vorlance/fixtures/ProfileFixtures.h"
#include "vorlance/user/UserHolder.h"
#include "vorlance/user/film/MlutXmpFile.h"

namespace vorlance::platform {
namespace {

namespace fs = std::filesystem;
using vorlance::testing::read_text;
using vorlance::testing::write_text;

// Every regular file below a folder with its content.
std::map<std::string, std::string> files_below(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files[entry.path().lexically_relative(root).string()] = read_text(entry.path());
    }
    return files;
}

// Registered in the child for every connection it opens: the database may
// hold no more pages than it has (a limit below its size is raised to it).
int limit_pages(sqlite3* db, const char**, const sqlite3_api_routines*) {
    return sqlite3_exec(db, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr);
}

std::string error_text(const Error& error) {
    return error ? std::to_string(error.code()) + " " + error.message() : std::string("written");
}

class FullDiskTest : public ::testing::Test {
protected:
    vorlance::testing::ContainerFixture container;
    std::shared_ptr<User> user = container.open();
    fs::path dir = user->container_dir();
    std::vector<uint8_t> key = vorlance::testing::generated_profile_key(container.root);

    // A film profile of three small LUTs, loaded once so that its cache set
    // exists, then replaced: the set no longer describes the file.
    fs::path film_with_a_stale_cache() {
        const fs::path profile = dir / "LUTs" / "film" / "negative.mlut";
        const fs::path cache = dir / "LUTs" / "film" / "cache";
        fs::create_directories(cache);
        fixtures::profile_fixture_t fixture{fixtures::ProfileKind::film, {{"nsid", "film-a", {}}}, {}};
        for (float gain : {0.8f, 1.0f, 1.2f}) {
            fixture.luts.push_back({fixtures::square_lut_png(2, {gain, gain, gain}), {}});
        }
        write_text(profile, fixtures::make_profile_xmp(fixture, key));
        EXPECT_TRUE(read_mlut_xmp(profile.string(), key, cache.string(), false));
        EXPECT_FALSE(fs::is_empty(cache));
        fixture.attributes.push_back({"nscaption", "a later revision", {}});
        write_text(profile, fixtures::make_profile_xmp(fixture, key));
        vorlance::testing::touch_later(profile);
        return profile;
    }
};

TEST_F(FullDiskTest, NoWriterOfTheContainerLeavesAnythingBehind) {
    ASSERT_FALSE(user->film_storage()->update_locked(container.film_record("film-a", "/LUTs/film"), false));
    auto larger = container.film_record("film-a", "/LUTs/film");
    larger.revision = 2;
    larger.caption = std::string(256 * 1024, 'c');
    const fs::path database = dir / film::film_db_name;

    winos::UserHolder preferences(user->container_id(), false);
    ASSERT_FALSE(preferences.set_value("dark", "theme"));
    const fs::path profile = film_with_a_stale_cache();

    struct Case {
        const char* name;
        rlim_t file_limit;                   // bytes a file of the child may hold
        bool database_full;                  // the database may not grow either
        std::function<std::string()> write;  // in the child: what reaches the caller
        std::string outcome;                 // a part of that text
    };
    const std::vector<Case> cases = {
        {"preferences.json", 4 * 1024, false,
         [&] { return error_text(preferences.set_value(std::string(64 * 1024, 'v'), "notes")); },
         "604 Vorlance error: file " + (dir / "preferences.json").string() +
             " could not be written: write: File too large"},
        // A cache set only spares the next load its parsing: a set that cannot
        // be written is logged, and the profile loads from its file.
        {"the film profile cache", 64, false,
         [&] {
             const auto loaded =
                 read_mlut_xmp(profile.string(), key, (dir / "LUTs" / "film" / "cache").string(), false);
             return loaded ? "loaded " + std::to_string(loaded->luts.size()) + " LUTs" : loaded.error().message();
         },
         "loaded 3 LUTs"},
        {"the profile database, files limited", static_cast<rlim_t>(fs::file_size(database)), false,
         [&] { return error_text(user->film_storage()->update_locked(larger, false)); }, "400 "},
        {"the profile database, pages limited", RLIM_INFINITY, true,
         [&] { return error_text(user->film_storage()->update_locked(larger, false)); },
         "400 database or disk is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = files_below(dir);
        const auto outcome = vorlance::testing::in_child_with_file_size_limit(c.file_limit, [&] {
            if (c.database_full) sqlite3_auto_extension(reinterpret_cast<void (*)()>(&limit_pages));
            return c.write();
        });
        ASSERT_TRUE(outcome.ended) << "the writer hung";
        EXPECT_EQ(outcome.exit_code, 0) << outcome.text;
        EXPECT_NE(outcome.text.find(c.outcome), std::string::npos) << outcome.text;
        EXPECT_EQ(files_below(dir), before);
    }
    EXPECT_EQ(preferences.get_value("theme").value(), "dark");
    EXPECT_TRUE(preferences.get_value("notes")->is_null());
    const auto stored = user->film_storage()->get_locked("film-a", -1);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->revision, 1);
    EXPECT_EQ(stored->caption, "Caption film-a");
    // With room again the same update goes through.
    ASSERT_FALSE(user->film_storage()->update_locked(larger, false));
    EXPECT_EQ(user->film_storage()->get_locked("film-a", -1)->revision, 2);
}

}  // namespace
}  // namespace vorlance::platform
