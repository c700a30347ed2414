#include "vorlance/user/film/ProfileStorage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "ProfileTestSupport.h"
#include "SqliteCli.h"
#include "TestDir.h"
#include "TestEnv.h"
#include "vorlance/fixtures/ProfileFixtures.h"
#include "vorlance/foundation/Hash.h"

namespace vorlance::platform::film {
namespace {

namespace fs = std::filesystem;
using common::profile::ProfileInfo;
using nlohmann::json;
using vorlance::testing::sqlite3_cli;

ProfileInfo record(const std::string& id, int32_t revision, bool published = true) {
    ProfileInfo info;
    info.id = id;
    info.caption = "Caption " + id;
    info.author = "author";
    info.maintainer = "maintainer";
    info.url = "https://profiles.example/" + id;
    info.revision = revision;
    info.local_path = "/LUTs/film/" + id + ".mlut";
    info.is_published = published;
    return info;
}

struct Container {
    fs::path dir = vorlance::testing::fresh_test_dir();
    fs::path db = dir / "film_profiles_1_4.db";

    // Writes the record's profile file with the given attributes.
    void install_file(const ProfileInfo& info, std::vector<fixtures::attribute_t> attributes = {}) const {
        fixtures::profile_fixture_t fixture{fixtures::ProfileKind::film, std::move(attributes), {}};
        vorlance::testing::write_text(dir.string() + info.local_path, fixtures::make_profile_xmp(fixture, {}));
    }
    std::string rows() const {
        return sqlite3_cli(db, "SELECT id, revision, is_actual, db_version FROM profiles ORDER BY id, revision;");
    }
};

TEST(FilmProfileStorage, FreshContainerGetsTheSchema) {
    Container c;
    ProfileStorage storage(c.dir.string(), false);
    EXPECT_EQ(storage.db_path(), c.db.string());
    EXPECT_EQ(storage.db_name(), "film_profiles_1_4.db");
    auto columns = [&](const char* table) { return vorlance::testing::table_columns(c.db, table); };
    EXPECT_EQ(columns("profiles"),
              "index|INTEGER|1||1\nordered_index|INTEGER|1||0\nupdated_at|INTEGER|1||0\nid|TEXT|1||0\n"
              "caption|TEXT|1||0\nhash|INTEGER|1||0\nrevision|INTEGER|1||0\nis_actual|INTEGER|1|1|0\n"
              "data|BLOB|1||0\ndb_version|INTEGER|1|0|0\nis_published|INTEGER|1|0|0\n"
              "is_video_enabled|INTEGER|1|1|0\nis_photo_enabled|INTEGER|1|1|0\ncolor_type|INTEGER|1|0|0\n"
              "film_type|INTEGER|1|0|0\n");
    EXPECT_EQ(columns("time_keys"),
              "index|INTEGER|1||1\ninstance_id|INTEGER|1||0\nupdated_at|INTEGER|1||0\nhash|INTEGER|1||0\n"
              "time|INTEGER|1||0\n");
    EXPECT_EQ(columns("instance"),
              "index|INTEGER|1||1\ninstance_id|INTEGER|1||0\nupdated_at|INTEGER|1||0\nhash|INTEGER|1||0\n");
    EXPECT_EQ(vorlance::testing::created_indexes(c.db),
              "idx_instance|0|index\nidx_instance_hash|0|hash\nidx_profiles_actual|0|hash,is_actual,db_version\n"
              "idx_profiles_table_db_version|0|db_version\nidx_profiles_table_hash|0|hash\n"
              "idx_profiles_table_id|1|id,revision\nidx_profiles_table_ordered_index|0|ordered_index\n"
              "idx_time_keys_time|0|instance_id,time\n");
    const auto none = storage.get_locked("kodak", -1);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code(), 602);
    EXPECT_EQ(none.error().message(), "Film profile has not been found...");
    EXPECT_TRUE(storage.list().empty());

    print::ProfileStorage prints(c.dir.string(), false);
    EXPECT_EQ(prints.db_path(), (c.dir / "print_profiles_1_4.db").string());
    EXPECT_EQ(prints.get_locked("kodak", -1).error().message(), "Film profile has not been found...");
    EXPECT_EQ(columns("profiles"), vorlance::testing::table_columns(c.dir / "print_profiles_1_4.db", "profiles"));

    // A container without a folder (its id was refused) opens nothing at all,
    // least of all a database at the file-system root.
    ProfileStorage nowhere("", false);
    EXPECT_EQ(nowhere.update_locked(record("a", 1), false).code(), 400);
    EXPECT_TRUE(nowhere.list().empty());
    EXPECT_FALSE(fs::exists("/film_profiles_1_4.db"));
}

TEST(FilmProfileStorage, UpdateKeepsOneCurrentRevision) {
    Container c;
    ProfileStorage storage(c.dir.string(), false);
    ASSERT_FALSE(storage.update_locked(record("a", 3), false));
    EXPECT_EQ(c.rows(), "a|3|1|1200\n");
    const std::string written = sqlite3_cli(c.db, "SELECT \"index\", updated_at FROM profiles;");

    // The same revision is current: nothing is written.
    ASSERT_FALSE(storage.update_locked(record("a", 3), false));
    EXPECT_EQ(sqlite3_cli(c.db, "SELECT \"index\", updated_at FROM profiles;"), written);
    // A lower one too, unless forced; forced, the higher row stays and wins.
    ASSERT_FALSE(storage.update_locked(record("a", 2), false));
    EXPECT_EQ(c.rows(), "a|3|1|1200\n");
    ASSERT_FALSE(storage.update_locked(record("a", 2), true));
    EXPECT_EQ(c.rows(), "a|2|1|1200\na|3|1|1200\n");
    EXPECT_EQ(storage.get_locked("a", -1)->revision, 3);
    // A new revision replaces every row up to it.
    ASSERT_FALSE(storage.update_locked(record("a", 4), false));
    EXPECT_EQ(c.rows(), "a|4|1|1200\n");
    // Another publication state is a change.
    ASSERT_FALSE(storage.update_locked(record("a", 4, false), false));
    EXPECT_FALSE(storage.get_locked("a", -1)->is_published);
    // Above 65535 the stored revision wraps, so such a record is never current.
    ASSERT_FALSE(storage.update_locked(record("b", 70000), false));
    EXPECT_EQ(sqlite3_cli(c.db, "SELECT revision FROM profiles WHERE id = 'b';"), "4464\n");
    ASSERT_EQ(sqlite3_cli(c.db, "UPDATE profiles SET caption = 'changed' WHERE id = 'b';"), "");
    ASSERT_FALSE(storage.update_locked(record("b", 70000), false));
    EXPECT_EQ(sqlite3_cli(c.db, "SELECT caption FROM profiles WHERE id = 'b';"), "Caption b\n");
    EXPECT_EQ(storage.get_locked_by_key(fnv1a64("b"), 1200)->revision, 70000);
}

TEST(FilmProfileStorage, ListsPublishedVideoProfilesInIdOrder) {
    Container c;
    ProfileStorage storage(c.dir.string(), false);
    ProfileInfo stills = record("s-stills", 1);
    stills.is_video_enabled = false;
    for (const ProfileInfo& info :
         {record("c", 1), record("a", 1), record("b-hidden", 1, false), stills, record("b", 1)}) {
        ASSERT_FALSE(storage.update_locked(info, false));
    }
    {
        vorlance::testing::ScopedEnv off("VORLANCE_TEST_MODE_PROFILES", nullptr);
        EXPECT_EQ(storage.list(), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(sqlite3_cli(c.db, "SELECT id, ordered_index FROM profiles WHERE id IN ('a', 'b', 'c') ORDER BY id;"),
                  "a|0\nb|1\nc|2\n");
    }
    {
        // Defined, even empty: unpublished rows are listed too.
        vorlance::testing::ScopedEnv on("VORLANCE_TEST_MODE_PROFILES", "");
        EXPECT_EQ(storage.list(-1), (std::vector<std::string>{"a", "b", "b-hidden", "c"}));
    }
    // Lookups see rows that are not listed.
    EXPECT_TRUE(storage.get_locked("s-stills", -1));
    EXPECT_TRUE(storage.get_locked("b-hidden", -1));
}

TEST(FilmProfileStorage, OpeningChecksEveryRowAgainstItsFile) {
    Container c;
    const ProfileInfo present = record("present", 1);
    ProfileInfo tuned = record("tuned", 1);
    tuned.expand_mode = 3;
    tuned.expand_impact = 0.4f;
    ProfileInfo outside = record("outside", 1);
    outside.local_path = "/../outside.mlut";  // would leave the container
    ProfileInfo glued = record("glued", 1);
    glued.local_path = "LUTs/film/glued.mlut";  // would be glued onto the folder name
    {
        ProfileStorage storage(c.dir.string(), false);
        for (const ProfileInfo& info : {present, record("missing", 1), record("plain", 1), tuned, outside, glued}) {
            ASSERT_FALSE(storage.update_locked(info, false));
        }
    }
    c.install_file(present, {{"nsexpandBlendingMode", "2", {}}, {"nsexpandImpact", "0.75", {}}});
    c.install_file(record("plain", 1));
    c.install_file(tuned, {{"nsexpandBlendingMode", "5", {}}});
    vorlance::testing::write_text(c.dir / "outside.mlut", "x");
    vorlance::testing::write_text(c.dir.string() + "LUTs/film/glued.mlut", "x");

    ProfileStorage storage(c.dir.string(), false);
    EXPECT_EQ(storage.list(), (std::vector<std::string>{"plain", "present", "tuned"}));
    for (const char* gone : {"missing", "outside", "glued"})
        EXPECT_EQ(storage.get_locked(gone, -1).error().code(), 602);
    // An unknown expand setting is taken from the file (0 and 1.0 when the
    // file has none); a known one is kept.
    EXPECT_EQ(storage.get_locked("present", -1)->expand_mode, 2);
    EXPECT_EQ(storage.get_locked("present", -1)->expand_impact, 0.75f);
    EXPECT_EQ(storage.get_locked("plain", -1)->expand_mode, 0);
    EXPECT_EQ(storage.get_locked("plain", -1)->expand_impact, 1.0f);
    EXPECT_EQ(storage.get_locked("tuned", -1)->expand_mode, 3);
    EXPECT_EQ(sqlite3_cli(c.db, "SELECT id, ordered_index FROM profiles WHERE is_actual ORDER BY id;"),
              "plain|0\npresent|1\ntuned|2\n");

    // A file that comes back makes its row actual again at the next opening;
    // one that goes makes it not actual; one replaced by another keeps it.
    c.install_file(record("missing", 1));
    c.install_file(tuned, {{"nscaption", "replaced"}});
    fs::remove(c.dir.string() + present.local_path);
    ProfileStorage again(c.dir.string(), false);
    EXPECT_EQ(again.list(), (std::vector<std::string>{"missing", "plain", "tuned"}));
    EXPECT_EQ(again.get_locked("present", -1).error().code(), 602);
    // The fetcher installing the profile again makes a new actual row.
    ASSERT_FALSE(again.update_locked(record("present", 1), false));
    EXPECT_TRUE(again.get_locked("present", -1));
}

// A file of an older schema, made by the sqlite3 command: its rows survive the
// first opening, which adds the missing columns, and the next opening finds
// nothing to change.
TEST(FilmProfileStorage, OlderDatabaseKeepsItsRows) {
    Container c;
    ProfileInfo old = record("old", 5);
    old.expand_mode = 0;  // known, so the opening does not rewrite the row for it
    const std::vector<uint8_t> data = json::to_msgpack(common::profile::film_profile_to_json(old));
    std::string hex;
    for (uint8_t b : data) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    const std::string sql =
        "CREATE TABLE profiles (\"index\" INTEGER PRIMARY KEY UNIQUE NOT NULL, ordered_index INTEGER NOT NULL, "
        "updated_at INTEGER NOT NULL, id TEXT NOT NULL, caption TEXT NOT NULL, hash INTEGER NOT NULL, revision "
        "INTEGER NOT NULL, is_actual INTEGER DEFAULT (1) NOT NULL, data BLOB NOT NULL);"
        "INSERT INTO profiles VALUES (1, 0, 1600000000, 'old', 'Old', " +
        std::to_string(static_cast<int64_t>(fnv1a64("old"))) + ", 5, 1, X'" + hex + "');";
    ASSERT_EQ(sqlite3_cli(c.db, sql), "");
    c.install_file(record("old", 5));

    ProfileStorage storage(c.dir.string(), false);
    EXPECT_EQ(sqlite3_cli(c.db, "SELECT id, db_version, is_published, is_video_enabled, film_type FROM profiles;"),
              "old|0|0|1|0\n");
    EXPECT_EQ(storage.get_locked("old", -1)->revision, 5);
    EXPECT_EQ(storage.get_locked("old", 1200).error().code(), 602);
    {
        db::Connection db = db::Connection::open(c.db.string(), db::OpenMode::read_write);
        for (const auto& [table, sync] : db::sync_schema(db, ProfileStorage::schema())) {
            EXPECT_EQ(sync, db::TableSync::unchanged) << table;
        }
    }
    // Its db_version is below 1200, so the same revision is installed again.
    ASSERT_FALSE(storage.update_locked(old, false));
    EXPECT_EQ(c.rows(), "old|5|1|1200\n");
}

TEST(FilmProfileStorage, ReadOnlyStorageWritesNothing) {
    Container c;
    {
        ProfileStorage writer(c.dir.string(), false);
        ASSERT_FALSE(writer.update_locked(record("a", 1), false));
    }
    const std::string before = vorlance::testing::read_text(c.db);
    ProfileStorage storage(c.dir.string(), true);
    const Error refused = storage.update_locked(record("b", 1), false);
    EXPECT_EQ(refused.code(), 604);
    EXPECT_EQ(refused.message(), "Profile db is read only");
    EXPECT_EQ(storage.list(), std::vector<std::string>{"a"});  // its file is missing, but nothing is checked
    EXPECT_TRUE(storage.get_locked("a", -1));
    EXPECT_EQ(vorlance::testing::read_text(c.db), before);
}

// What a read-only storage (the plug-in's and Pellara's) makes of databases
// that no writer of ours left: it changes none of them, not even by creating
// one. A missing database holds no profiles; one it cannot read is logged
// once, with its path and the reason, however often it is asked.
TEST(FilmProfileStorage, ReadOnlyStorageOnlyReadsAndSaysWhyNot) {
    struct Case {
        const char* what;
        const char* sql;  // run by the sqlite3 command; null: a 0-byte file; "": no file
        const char* reason;
    };
    const Case cases[] = {
        {"another program's table of the same name", "CREATE TABLE profiles (x); INSERT INTO profiles VALUES (1);",
         "no such column: index"},
        {"a 0-byte file", nullptr, "no such table: profiles"},
        // Read through the quoted names as strings, this one would list nothing
        // and find nothing, without a word.
        {"a profiles table of an older schema",
         "CREATE TABLE profiles (\"index\" INTEGER PRIMARY KEY, id TEXT, hash INTEGER, revision INTEGER, is_actual "
         "INTEGER, data BLOB); INSERT INTO profiles VALUES (1, 'a', 1, 1, 1, X'80');",
         "no such column: is_video_enabled"},
        {"no database", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Container k;
        if (!c.sql) {
            vorlance::testing::write_text(k.db, "");
        } else if (*c.sql) {
            ASSERT_EQ(sqlite3_cli(k.db, c.sql), "");
        }
        const bool existed = fs::exists(k.db);
        const std::string before = existed ? vorlance::testing::read_text(k.db) : std::string();
        vorlance::testing::LogCapture log;
        ProfileStorage storage(k.dir.string(), true);
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(storage.list().empty());
            const auto got = storage.get_locked("a", -1);
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().code(), c.reason ? 400 : 602);
        }
        EXPECT_EQ(storage.unreadable(), c.reason != nullptr);
        const auto told = log.containing("cannot be read");
        if (c.reason) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_TRUE(told[0].is_error);
            EXPECT_NE(told[0].text.find(k.db.string()), std::string::npos) << told[0].text;
            EXPECT_NE(told[0].text.find(c.reason), std::string::npos) << told[0].text;
        } else {
            EXPECT_TRUE(told.empty());
        }
        EXPECT_TRUE(log.containing("sync schema").empty());
        EXPECT_EQ(fs::exists(k.db), existed);
        if (existed) {
            EXPECT_EQ(vorlance::testing::read_text(k.db), before);
        }
    }
}

// Render threads of the plug-in asking one read-only storage over a database
// it cannot read: every call answers, and the reason is logged once.
TEST(FilmProfileStorage, ThreadsAskingAnUnreadableDatabaseLogItOnce) {
    Container c;
    ASSERT_EQ(sqlite3_cli(c.db, "CREATE TABLE profiles (x); INSERT INTO profiles VALUES (1);"), "");
    vorlance::testing::LogCapture log;
    ProfileStorage storage(c.dir.string(), true);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                if (!storage.list().empty()) ++wrong;
                const auto got = storage.get_locked("a", -1);
                if (got || got.error().code() != 400) ++wrong;
                if (!storage.unreadable()) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(log.containing("cannot be read").size(), 1u);
}

// The delete and the insert of an update stand or fall together: a database
// whose insert fails (here through a trigger) keeps the row it had.
TEST(FilmProfileStorage, FailedUpdateLosesNothing) {
    Container c;
    ProfileStorage storage(c.dir.string(), false);
    ASSERT_FALSE(storage.update_locked(record("a", 1), false));
    ASSERT_EQ(
        sqlite3_cli(c.db, "CREATE TRIGGER refuse BEFORE INSERT ON profiles BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
        "");
    const Error failed = storage.update_locked(record("a", 2), false);
    EXPECT_EQ(failed.code(), 400);
    EXPECT_NE(failed.message().find("refused"), std::string::npos);
    EXPECT_EQ(c.rows(), "a|1|1|1200\n");
    EXPECT_EQ(storage.get_locked("a", -1)->revision, 1);
}

// A full disk (a file-size limit at the database's present size): the update
// that needs more pages fails with an error, the stored row stays as it was,
// and the same update goes through once there is room again.
TEST(FilmProfileStorage, AFullDiskLosesNothing) {
    Container c;
    ProfileStorage storage(c.dir.string(), false);
    ASSERT_FALSE(storage.update_locked(record("a", 1), false));
    ProfileInfo larger = record("a", 2);
    larger.caption = std::string(256 * 1024, 'c');
    const auto limit = fs::file_size(c.db);
    const Error failed =
        vorlance::testing::with_file_size_limit(limit, [&] { return storage.update_locked(larger, false); });
    EXPECT_NE(failed.code(), 0);
    EXPECT_FALSE(failed.message().empty());
    EXPECT_EQ(c.rows(), "a|1|1|1200\n");
    EXPECT_EQ(storage.get_locked("a", -1)->revision, 1);
    EXPECT_EQ(storage.get_locked("a", -1)->caption, "Caption a");
    ASSERT_FALSE(storage.update_locked(larger, false));
    EXPECT_EQ(storage.get_locked("a", -1)->revision, 2);
}

TEST(FilmProfileStorage, CraftedRowsFailCleanly) {
    Container c;
    {
        ProfileStorage storage(c.dir.string(), false);
        for (const char* id : {"good", "junk", "mistyped", "huge", "nested"})
            ASSERT_FALSE(storage.update_locked(record(id, 1), false));
    }
    c.install_file(record("good", 1));
    // 200000 one-element arrays, deep enough to exhaust a recursive reader's stack.
    std::string nested;
    for (int i = 0; i < 200000; ++i) nested += "91";
    ASSERT_EQ(sqlite3_cli(c.db, "UPDATE profiles SET data = X'" + nested +
                                    "' WHERE id = 'nested';"
                                    "UPDATE profiles SET data = X'c1' WHERE id = 'junk';"
                                    "UPDATE profiles SET data = 'text' WHERE id = 'mistyped';"
                                    "UPDATE profiles SET data = zeroblob(20000000) WHERE id = 'huge';"),
              "");
    {
        // Before the next opening marks them, lookups fail with the reason.
        ProfileStorage reader(c.dir.string(), true);
        for (const char* id : {"junk", "mistyped", "huge", "nested"}) {
            const auto result = reader.get_locked(id, -1);
            ASSERT_FALSE(result) << id;
            EXPECT_EQ(result.error().code(), 400) << id;
        }
    }
    // The next opening marks the rows it cannot read as not actual; a row too
    // large to be rewritten at all stays as it is, and its lookups keep failing.
    ProfileStorage storage(c.dir.string(), false);
    EXPECT_EQ(storage.list(), (std::vector<std::string>{"good", "huge"}));
    EXPECT_EQ(sqlite3_cli(c.db, "SELECT id, is_actual FROM profiles ORDER BY id;"),
              "good|1\nhuge|1\njunk|0\nmistyped|0\nnested|0\n");
    EXPECT_EQ(storage.get_locked("huge", -1).error().code(), 400);
    EXPECT_TRUE(storage.get_locked("good", -1));
}

// The plug-in reads the database while the fetcher installs profiles, each
// through a storage of its own on the same file, and threads of one process
// share a storage. Every update is made, and a reader sees a profile either
// not yet or at a revision that never goes back.
TEST(FilmProfileStorage, ThreadsSharingTheFileLoseNoUpdate) {
    Container c;
    ProfileStorage first(c.dir.string(), false);
    ProfileStorage second(c.dir.string(), false);
    constexpr int writers = 4;
    constexpr int revisions = 12;
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::map<int, int32_t> seen;
        while (!done) {
            for (int t = 0; t < writers; ++t) {
                const auto read = first.get_locked("p" + std::to_string(t), -1);
                if (!read) {
                    if (read.error().code() != 602 || seen.count(t)) ++failures;
                    continue;
                }
                if (read->revision < seen[t]) ++failures;
                seen[t] = read->revision;
            }
            if (second.list().size() > std::size_t{writers}) ++failures;
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t) {
        threads.emplace_back([&, t] {
            ProfileStorage& storage = (t % 2) ? second : first;
            for (int32_t revision = 1; revision <= revisions; ++revision) {
                if (storage.update_locked(record("p" + std::to_string(t), revision), false)) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    done = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(c.rows(), "p0|12|1|1200\np1|12|1|1200\np2|12|1|1200\np3|12|1|1200\n");
    EXPECT_EQ(first.list(), (std::vector<std::string>{"p0", "p1", "p2", "p3"}));
}

}  // namespace
}  // namespace vorlance::platform::film
