/*
 * Exercises the SQLite store of camera profiles against real database files in test folders. Rows
 * are put in through a separate connection or the sqlite3 command, then looked up through
 * ProfileStorage, whose second constructor argument selects read-only use. A writable storage
 * creates the schema and fills in old rows; a read-only one must leave the file exactly as it was.
 * Two error codes run through the tests: 602 means no matching profile, 400 means the database or
 * the row could not be read.
 */
#include "vorlance/user/camera/ProfileStorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "LogCapture.h"
#include "ProfileTestSupport.h"
#include "SqliteCli.h"
#include "TestDir.h"
#include "TestEnv.h"
#include "vorlance/foundation/Hash.h"

namespace vorlance::platform::camera {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vorlance::testing::created_indexes;
using vorlance::testing::sqlite3_cli;
using vorlance::testing::table_columns;

// A profile row to insert. The defaults describe an ordinary published row, so a test names just
// the fields it wants to differ.
struct row_t {
    std::string id;
    bool published = true;
    int32_t db_version = 1200;
    std::optional<uint64_t> hash = std::nullopt;  // the id's hash when unset
    std::vector<uint8_t> data = {};               // the record's MessagePack when empty
};

// Adds a row through its own read-write connection, bypassing ProfileStorage, so that rows can be
// made which the storage would not write. The tables must already exist. An empty data field
// selects the generated record, so an empty blob cannot be inserted this way.
void insert(const fs::path& db_path, const row_t& row) {
    db::Connection db = db::Connection::open(db_path.string(), db::OpenMode::read_write);
    const json record = {{"id", row.id}, {"caption", "Caption " + row.id}, {"local_path", "/LUTs/camera/" + row.id}};
    // The id is bound to format_id as well. Vendor and model are the same in every row, and the
    // index over vendor, model and format is unique, so a fixed format would make the second
    // insert fail.
    db.prepare(
          "INSERT INTO profiles (id, hash, caption, is_published, is_video_enabled, is_photo_enabled, db_version, "
          "vendor_id, model_id, format_id, revision, data) VALUES (?1, ?2, ?3, ?4, 1, 1, ?5, 'v', 'm', ?1, 1, ?6)")
        .bind_all(row.id, row.hash.value_or(fnv1a64(row.id)), "Caption " + row.id, row.published, row.db_version,
                  row.data.empty() ? json::to_msgpack(record) : row.data)
        .run();
}

TEST(CameraProfileStorage, FreshContainerGetsTheSchema) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    ProfileStorage storage(dir.string(), false);
    EXPECT_EQ(storage.db_path(), (dir / "camera_profile_1_4.db").string());
    EXPECT_TRUE(storage.video_only());
    const fs::path db = storage.db_path();
    // The "updated_at" defaults are the time the schema was made.
    auto columns = [&](const char* table) {
        // The default is a time in seconds, ten digits long, which differs from run to run;
        // replacing it with a fixed mark lets the rest be compared literally.
        return std::regex_replace(table_columns(db, table), std::regex(R"(updated_at\|INTEGER\|1\|\d{10}\|0)"),
                                  "updated_at|INTEGER|1|<now>|0");
    };
    // Each line gives name, type, not-null flag, default and primary-key flag.
    // "hash|INTEGER|1|0|0" is thus a required integer that defaults to 0 and is not the key.
    EXPECT_EQ(columns("profiles"),
              "id|TEXT|1||1\nhash|INTEGER|1|0|0\ncaption|TEXT|1||0\nis_published|INTEGER|1|0|0\n"
              "is_video_enabled|INTEGER|1|0|0\nis_photo_enabled|INTEGER|1|0|0\ndb_version|INTEGER|1|0|0\n"
              "updated_at|INTEGER|1|<now>|0\nvendor_id|TEXT|1||0\nmodel_id|TEXT|1||0\nformat_id|TEXT|1||0\n"
              "revision|INTEGER|1||0\ndata|BLOB|1||0\n");
    // The formats and models tables have the same columns, so one text serves both.
    const std::string reference =
        "id|TEXT|1||1\nname|TEXT|1||0\nvendor_id|TEXT|1||0\nis_published|INTEGER|1|0|0\n"
        "updated_at|INTEGER|1|<now>|0\ndata|BLOB|1||0\n";
    EXPECT_EQ(columns("formats"), reference);
    EXPECT_EQ(columns("models"), reference);
    EXPECT_EQ(columns("vendors"),
              "id|TEXT|1||1\nname|TEXT|1||0\nis_published|INTEGER|1|0|0\nupdated_at|INTEGER|1|<now>|0\n"
              "data|BLOB|1||0\n");
    // Here the fields are index name, unique flag and columns; only idx_profile_id is unique.
    EXPECT_EQ(created_indexes(db),
              "idx_format_name|0|name\nidx_format_vendor_id|0|vendor_id\nidx_model_name|0|name\n"
              "idx_model_vendor_id|0|vendor_id\nidx_profile_caption|0|caption\n"
              "idx_profile_id|1|vendor_id,model_id,format_id\nidx_profiles_table_hash|0|hash\n"
              "idx_vendor_name|0|name\n");
    // A version of -1 sets no version condition, as the lookups of "old-row" in the next test
    // show.
    const auto none = storage.get_by_key("anything", -1);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code(), 602);
    EXPECT_EQ(none.error().message(), "Camera profile has not been found...");

    // Without a container folder nothing is created and lookups report the
    // database's error.
    ProfileStorage missing((dir / "absent").string(), false);
    const auto failed = missing.get_by_key("anything", -1);
    ASSERT_FALSE(failed);
    // Code 400 keeps a database that cannot be opened apart from one that merely lacks the
    // profile, which gave 602 above.
    EXPECT_EQ(failed.error().code(), 400);
    EXPECT_FALSE(fs::exists(dir / "absent"));

    // A container without a folder (its id was refused) opens nothing at all,
    // least of all a database at the file-system root.
    ProfileStorage nowhere("", false);
    const auto unset = nowhere.get_by_key("anything", -1);
    ASSERT_FALSE(unset);
    EXPECT_NE(unset.error().message().find("storage container dir is not set"), std::string::npos);
    EXPECT_FALSE(fs::exists("/camera_profile_1_4.db"));
}

TEST(CameraProfileStorage, LookupsByHashPublicationAndVersion) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    { ProfileStorage made(dir.string(), false); }
    // The storage made and destroyed just above has left the tables behind, which insert relies
    // on.
    const fs::path db = dir / "camera_profile_1_4.db";
    // An id whose hash has the top bit set is stored as a negative integer.
    std::string high;
    // Tries "cam-0", "cam-1" and so on until the unsigned hash has bit 63 set; the loop ends when
    // high has been filled.
    for (int i = 0; high.empty(); ++i) {
        if (fnv1a64("cam-" + std::to_string(i)) >> 63) high = "cam-" + std::to_string(i);
    }
    insert(db, {high});
    insert(db, {"unpublished", false});
    insert(db, {"old-row", true, 1000});
    // SQLite integers are signed 64-bit, so such a hash reads as negative. The lookup by the
    // unsigned value below must still match it.
    EXPECT_EQ(sqlite3_cli(db, "SELECT hash < 0 FROM profiles WHERE id = '" + high + "';"), "1\n");

    // The variable has to be cleared before the storage is made, or a setting in the caller's
    // environment would switch test mode on and reveal unpublished rows.
    vorlance::testing::ScopedEnv no_test_mode("VORLANCE_TEST_MODE_PROFILES", nullptr);
    ProfileStorage storage(dir.string(), false);
    EXPECT_FALSE(storage.test_mode());
    const auto found = storage.get(fnv1a64(high), -1);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->id, high);
    EXPECT_EQ(found->local_path, "/LUTs/camera/" + high);
    // An unpublished row is reported just like an absent one, so the caller cannot tell them
    // apart.
    EXPECT_EQ(storage.get_by_key("unpublished", -1).error().code(), 602);
    EXPECT_TRUE(storage.get_by_key("old-row", -1));
    // The row carries version 1000, so asking for 1200 excludes it, although the lookup without a
    // version has just found it.
    EXPECT_EQ(storage.get_by_key("old-row", 1200).error().code(), 602);

    {
        // Test mode is fixed when the storage is made.
        vorlance::testing::ScopedEnv test_mode("VORLANCE_TEST_MODE_PROFILES", "");
        EXPECT_EQ(storage.get_by_key("unpublished", -1).error().code(), 602);
        // Made while the variable is set, this storage sees the unpublished row; the older one,
        // over the same file, still does not.
        ProfileStorage testing(dir.string(), true);
        EXPECT_TRUE(testing.test_mode());
        EXPECT_TRUE(testing.get_by_key("unpublished", -1));
    }
}

TEST(CameraProfileStorage, OldRowsGetTheirHash) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    { ProfileStorage made(dir.string(), false); }
    const fs::path db = dir / "camera_profile_1_4.db";
    // Both rows have hash 0, the column's default. Lookups by key go through the hash, so neither
    // can be found until it is filled in.
    insert(db, {"legacy", true, 1200, 0});
    insert(db, {"later", true, 1201, 0});
    ProfileStorage read_only(dir.string(), true);
    EXPECT_EQ(read_only.get_by_key("legacy", -1).error().code(), 602);  // a read-only open migrates nothing

    ProfileStorage storage(dir.string(), false);
    // The writable storage has filled in the hash of the row with version 1200. The row with
    // version 1201 is left alone, which fixes the upper limit of the migration.
    EXPECT_TRUE(storage.get_by_key("legacy", -1));
    EXPECT_EQ(storage.get_by_key("later", -1).error().code(), 602);
    EXPECT_EQ(sqlite3_cli(db, "SELECT hash FROM profiles WHERE id = 'later';"), "0\n");
}

TEST(CameraProfileStorage, ReadOnlyNeverChangesTheFile) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    ProfileStorage nothing(dir.string(), true);
    // No database: nothing is installed yet, which is no failure.
    EXPECT_EQ(nothing.get_by_key("x", -1).error().code(), 602);
    EXPECT_FALSE(nothing.unreadable());
    EXPECT_FALSE(fs::exists(dir / "camera_profile_1_4.db"));  // not even created

    // This is a valid database that merely lacks the expected tables, so the storage has to report
    // an error and not add them.
    ASSERT_EQ(sqlite3_cli(dir / "camera_profile_1_4.db", "CREATE TABLE other (x);"), "");
    const auto before = vorlance::testing::read_text(dir / "camera_profile_1_4.db");
    ProfileStorage storage(dir.string(), true);
    const auto failed = storage.get_by_key("x", -1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), 400);
    EXPECT_NE(failed.error().message().find("no such table: profiles"), std::string::npos);
    // Comparing the whole content also catches changes that no query would show, such as a
    // rewritten header.
    EXPECT_EQ(vorlance::testing::read_text(dir / "camera_profile_1_4.db"), before);
}

// The plug-in's camera pop-up asks the catalogue queries of a read-only
// storage: over databases no writer of ours left each gives nothing, the
// file stays as it was, and the reason is logged once with the path.
TEST(CameraProfileStorage, ReadOnlyStorageOnlyReadsAndSaysWhyNot) {
    // A starting state for the database file and the reason expected in the log; a null reason
    // means that nothing may be logged.
    struct Case {
        const char* what;
        const char* sql;  // run by the sqlite3 command; null: a 0-byte file; "": no file
        const char* reason;
    };
    const Case cases[] = {
        {"another program's tables of the same names",
         "CREATE TABLE vendors (x); INSERT INTO vendors VALUES (1); CREATE TABLE profiles (x);",
         "no such column: data"},
        {"a 0-byte file", nullptr, "no such table: vendors"},
        {"no database", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The position in the array, 0 to 2, gives each case its own folder. It depends on c being
        // a reference, since the address of a copy would not lie in the array.
        const fs::path dir = vorlance::testing::fresh_test_dir(std::to_string(&c - cases));
        const fs::path db = dir / "camera_profile_1_4.db";
        if (!c.sql) {
            vorlance::testing::write_text(db, "");
        } else if (*c.sql) {
            ASSERT_EQ(sqlite3_cli(db, c.sql), "");
        }
        const bool existed = fs::exists(db);
        const std::string before = existed ? vorlance::testing::read_text(db) : std::string();
        // Capturing starts before the storage is made, so that messages from its construction are
        // counted too.
        vorlance::testing::LogCapture log;
        ProfileStorage storage(dir.string(), true);
        const vorlance::camera::VendorRecord vendor{"v", "", "", ""};
        const vorlance::camera::ModelRecord model{"m", "", "", "", {}, "v"};
        // The second round repeats all five queries, so the single log line demanded below proves
        // that the reason is not told again.
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(storage.list_vendors().empty());
            EXPECT_TRUE(storage.list_models(vendor).empty());
            EXPECT_TRUE(storage.list_profiles(vendor, model, -1).empty());
            EXPECT_TRUE(storage.list().empty());
            // The list queries can only return nothing, so the lookup's code is what separates an
            // unreadable database from an absent one.
            EXPECT_EQ(storage.get_by_key("x", -1).error().code(), c.reason ? 400 : 602);
        }
        EXPECT_EQ(storage.unreadable(), c.reason != nullptr);
        const auto told = log.containing("cannot be read");
        if (c.reason) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].text.find(db.string()), std::string::npos) << told[0].text;
            EXPECT_NE(told[0].text.find(c.reason), std::string::npos) << told[0].text;
        } else {
            EXPECT_TRUE(told.empty());
        }
        // Every captured line must be one of those already checked, so an additional message under
        // another wording fails as well.
        EXPECT_TRUE(log.lines().size() == told.size()) << "nothing else is logged";
        EXPECT_EQ(fs::exists(db), existed);
        if (existed) {
            EXPECT_EQ(vorlance::testing::read_text(db), before);
        }
    }
}

// Rows that no writer of ours makes fail their lookup with a clear error and
// harm nothing else.
TEST(CameraProfileStorage, CraftedRowsFailCleanly) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    { ProfileStorage made(dir.string(), false); }
    const fs::path db = dir / "camera_profile_1_4.db";
    // A complete, valid record with one byte appended: the reader must insist on using up the
    // whole blob and not stop at the end of the first value.
    std::vector<uint8_t> trailing = json::to_msgpack(json{{"id", "trailing"}});
    trailing.push_back(0x01);
    // The byte 0xc1 is never used in MessagePack, so decoding fails at the very first byte.
    insert(db, {"not-msgpack", true, 1200, std::nullopt, {0xc1, 0x00}});
    // This blob decodes well, but its caption is a number, so the failure comes from the
    // conversion to a profile.
    insert(db, {"mistyped", true, 1200, std::nullopt, json::to_msgpack(json{{"caption", 5}})});
    insert(db, {"trailing", true, 1200, std::nullopt, trailing});
    // 200000 one-element arrays, deep enough to exhaust a recursive reader's stack.
    insert(db, {"nested", true, 1200, std::nullopt, std::vector<uint8_t>(200000, 0x91)});
    // These two go in as ordinary rows and are altered by the SQL below, because insert binds its
    // data as a blob and so cannot store text in that column.
    insert(db, {"text-data"});
    insert(db, {"huge"});
    insert(db, {"good"});
    ASSERT_EQ(sqlite3_cli(db,
                          "UPDATE profiles SET data = 'text' WHERE id = 'text-data';"
                          "UPDATE profiles SET data = zeroblob(20000000) WHERE id = 'huge';"),
              "");
    ProfileStorage storage(dir.string(), false);
    struct Case {
        const char* id;
        const char* text;
    };
    // Each case pairs a row with a fragment of its message, which shows that it was refused for
    // the intended reason and not by some other check.
    const Case cases[] = {
        {"not-msgpack", "parse_error"},
        {"mistyped", "type must be string, but is number"},
        {"trailing", "parse_error"},
        {"nested", "nested deeper than 64 levels"},
        {"text-data", "holds text where a blob belongs"},
        {"huge", "too big"},
    };
    for (const Case& c : cases) {
        const auto result = storage.get_by_key(c.id, -1);
        ASSERT_FALSE(result) << c.id;
        // The row exists, so the answer is 400; a 602 would pass the damage off as a missing
        // profile.
        EXPECT_EQ(result.error().code(), 400) << c.id;
        EXPECT_NE(result.error().message().find(c.text), std::string::npos) << c.id << ": " << result.error().message();
    }
    // Asked last, on the same storage, to show that the six failed lookups have not spoiled it for
    // intact rows.
    EXPECT_TRUE(storage.get_by_key("good", -1));
}

// The schema is brought in line once per path and process: a second storage
// does not repair what was changed behind the first one's back.
TEST(CameraProfileStorage, SchemaIsSynchronisedOncePerPath) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    ProfileStorage first(dir.string(), false);
    // The index is dropped while the first storage is still alive, through another process, so the
    // storage has no notice of it.
    ASSERT_EQ(sqlite3_cli(dir / "camera_profile_1_4.db", "DROP INDEX idx_vendor_name;"), "");
    ProfileStorage second(dir.string(), false);
    // A count of 0 shows that the second storage skipped the schema work. Code that alters the
    // file from outside therefore cannot count on a new storage in the same process to repair it.
    EXPECT_EQ(sqlite3_cli(dir / "camera_profile_1_4.db",
                          "SELECT count(*) FROM sqlite_schema WHERE name = 'idx_vendor_name';"),
              "0\n");
}

}  // namespace
}  // namespace vorlance::platform::camera
