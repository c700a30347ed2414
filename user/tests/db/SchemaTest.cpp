/*
 * Checks how a database file is brought in line with a declared schema. One declaration, a table
 * with a unique index, serves all the schema tests: they start from no file or from an old table
 * made by the sqlite3 command, synchronise it through a connection, and read the result back with
 * that command, so the outcome is judged from outside the connection. Most go through a helper
 * that opens a connection of its own for each run, which makes a second run stand for the next
 * start of the program. The last test covers the once-per-path guard alone and needs no database.
 */
#include "vorlance/user/db/Schema.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "SqliteCli.h"
#include "TestDir.h"

namespace vorlance::db {
namespace {

namespace fs = std::filesystem;
using vorlance::testing::sqlite3_cli;

// A table of every kind of column the storages declare.
schema_t declared() {
    schema_t schema;
    // The first flag of a column is NOT NULL. "name" and "data" have it without a default, which
    // SQLite's ADD COLUMN refuses, so a table lacking either must be rebuilt; "count", "stamp" and
    // "note" can simply be added.
    schema.tables = {{"items",
                      {{"index", ColumnType::integer, true, true, true, std::nullopt},
                       {"name", ColumnType::text, true, false, false, std::nullopt},
                       {"count", ColumnType::integer, true, false, false, "0"},
                       {"stamp", ColumnType::integer, true, false, false, "1700000000"},
                       {"data", ColumnType::blob, true, false, false, std::nullopt},
                       {"note", ColumnType::text, false, false, false, std::nullopt}}}};
    // Unique over the pair: two rows may share a name as long as their counts differ.
    schema.indexes = {{"idx_items_name", "items", {"name", "count"}, true}};
    return schema;
}

// PRAGMA table_info in the declared order, as a fresh table has it.
const char* declared_table_info =
    "0|index|INTEGER|1||1\n"
    "1|name|TEXT|1||0\n"
    "2|count|INTEGER|1|0|0\n"
    "3|stamp|INTEGER|1|1700000000|0\n"
    "4|data|BLOB|1||0\n"
    "5|note|TEXT|0||0\n";

// The same by name: added columns come last, so only this form is the same
// for every way a table got its columns.
const char* table_info_by_name =
    "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('items') ORDER BY name;";
const char* declared_by_name =
    "count|INTEGER|1|0|0\n"
    "data|BLOB|1||0\n"
    "index|INTEGER|1||1\n"
    "name|TEXT|1||0\n"
    "note|TEXT|0||0\n"
    "stamp|INTEGER|1|1700000000|0\n";

TableSync sync(const fs::path& path, const schema_t& schema = declared()) {
    Connection db = Connection::open(path.string(), OpenMode::read_write);
    return sync_schema(db, schema).at("items");
}

TEST(Schema, CreatesTablesAndIndexes) {
    const fs::path path = vorlance::testing::fresh_test_dir() / "s.db";
    EXPECT_EQ(sync(path), TableSync::created);
    EXPECT_EQ(sqlite3_cli(path, "PRAGMA table_info(items);"), declared_table_info);
    // Origin 'c' keeps only indexes made by CREATE INDEX, leaving out those SQLite makes itself
    // for constraints.
    EXPECT_EQ(sqlite3_cli(path, "SELECT name, \"unique\" FROM pragma_index_list('items') WHERE origin = 'c';"),
              "idx_items_name|1\n");
    EXPECT_EQ(sqlite3_cli(path, "SELECT name FROM pragma_index_info('idx_items_name');"), "name\ncount\n");
    EXPECT_EQ(sync(path), TableSync::unchanged);
}

// Old files made by the sqlite3 command: each is brought in line, keeps its
// rows, and is left alone by the next synchronisation.
TEST(Schema, OldTablesKeepTheirRows) {
    struct Case {
        const char* what;
        const char* old_sql;
        TableSync first;
        // The command prints NULL as nothing, so an empty text, an empty blob and a NULL note look
        // alike here.
        const char* rows;  // "index", name, count, stamp, hex(data), note afterwards
    };
    // In the first case row 7 lacks count, stamp and note and gets 0, 1700000000 and NULL. The
    // text '12' becomes the integer 12 in the rebuild. Defaults alone never cause a change here: 3
    // and 1 stand against the declared 0 and 1700000000, and the table is still reported as
    // unchanged.
    const Case cases[] = {
        {"missing columns that can be added",
         "CREATE TABLE items (\"index\" INTEGER PRIMARY KEY UNIQUE NOT NULL, name TEXT NOT NULL, data BLOB NOT NULL);"
         "INSERT INTO items VALUES (7, 'a', X'01');",
         TableSync::columns_added, "7|a|0|1700000000|01|\n"},
        {"a column of another type",
         "CREATE TABLE items (\"index\" INTEGER PRIMARY KEY UNIQUE NOT NULL, name TEXT NOT NULL, count TEXT DEFAULT "
         "('x') NOT NULL, stamp INTEGER DEFAULT (5) NOT NULL, data BLOB NOT NULL, note TEXT);"
         "INSERT INTO items VALUES (7, 'a', '12', 9, X'01', 'n');",
         TableSync::rebuilt, "7|a|12|9|01|n\n"},
        {"a default that is only worded differently counts as the same",
         "CREATE TABLE items (\"index\" INTEGER PRIMARY KEY UNIQUE NOT NULL, name TEXT NOT NULL, count INTEGER "
         "DEFAULT 3 NOT NULL, stamp INTEGER DEFAULT (1) NOT NULL, data BLOB NOT NULL, note TEXT);"
         "INSERT INTO items VALUES (7, 'a', 4, 9, X'01', NULL);",
         TableSync::unchanged, "7|a|4|9|01|\n"},
        {"a column the declaration lacks",
         "CREATE TABLE items (\"index\" INTEGER PRIMARY KEY UNIQUE NOT NULL, name TEXT NOT NULL, count INTEGER "
         "DEFAULT (0) NOT NULL, stamp INTEGER DEFAULT (1) NOT NULL, data BLOB NOT NULL, note TEXT, gone TEXT);"
         "INSERT INTO items VALUES (7, 'a', 4, 9, X'01', 'n', 'g');",
         TableSync::rebuilt, "7|a|4|9|01|n\n"},
        {"NULLs in columns now NOT NULL take the default, else the zero of the type",
         "CREATE TABLE items (\"index\" INTEGER PRIMARY KEY NOT NULL, name TEXT, count INTEGER, data BLOB, note "
         "TEXT);"
         "INSERT INTO items VALUES (7, NULL, NULL, NULL, NULL); INSERT INTO items VALUES (8, 'b', 5, X'02', 'n');",
         TableSync::rebuilt, "7||0|1700000000||\n8|b|5|1700000000|02|n\n"},
        {"missing NOT NULL columns without a default are filled with zeros",
         "CREATE TABLE items (\"index\" INTEGER PRIMARY KEY NOT NULL, count INTEGER);"
         "INSERT INTO items VALUES (7, 4); INSERT INTO items VALUES (8, 5);",
         TableSync::rebuilt, "7||4|1700000000||\n8||5|1700000000||\n"},
    };
    for (const Case& c : cases) {
        // Each case needs a folder without an earlier s.db, or its CREATE TABLE would meet an
        // existing table.
        const fs::path path = vorlance::testing::fresh_test_dir() / "s.db";
        ASSERT_EQ(sqlite3_cli(path, c.old_sql), "") << c.what;
        EXPECT_EQ(sync(path), c.first) << c.what;
        // An unchanged table keeps its old defaults, such as 3 for count, and would not match the
        // declared form.
        if (c.first != TableSync::unchanged) {
            EXPECT_EQ(sqlite3_cli(path, table_info_by_name), declared_by_name) << c.what;
        }
        EXPECT_EQ(sqlite3_cli(path, "SELECT \"index\", name, count, stamp, hex(data), note FROM items ORDER BY 1;"),
                  c.rows)
            << c.what;
        EXPECT_EQ(sync(path), TableSync::unchanged) << c.what << ": the next start changes nothing";
        // No old_sql makes this index, so it must appear even where the table itself was reported
        // as unchanged.
        EXPECT_EQ(sqlite3_cli(path, "SELECT count(*) FROM pragma_index_list('items') WHERE name = 'idx_items_name';"),
                  "1\n");
    }
}

// The old table lacks count. Adding it with its default 0 gives both rows the key ('same', 0),
// which the unique index rejects, so the added columns have to be undone as well.
TEST(Schema, FailedSynchronisationChangesNothing) {
    const fs::path path = vorlance::testing::fresh_test_dir() / "s.db";
    // Rows that the declared unique index cannot accept.
    const char* old_sql =
        "CREATE TABLE items (\"index\" INTEGER PRIMARY KEY UNIQUE NOT NULL, name TEXT NOT NULL, data BLOB NOT NULL);"
        "INSERT INTO items VALUES (1, 'same', X''); INSERT INTO items VALUES (2, 'same', X'');";
    ASSERT_EQ(sqlite3_cli(path, old_sql), "");
    const std::string before = sqlite3_cli(path, "PRAGMA table_info(items); SELECT * FROM items;");
    // Opened here rather than through sync(), because the connection's state is examined after the
    // throw.
    Connection db = Connection::open(path.string(), OpenMode::read_write);
    EXPECT_THROW(sync_schema(db, declared()), std::system_error);
    // Comparing the file is not enough: changes still pending in an open transaction could be
    // invisible to the sqlite3 command.
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(sqlite3_cli(path, "PRAGMA table_info(items); SELECT * FROM items;"), before);
}

// Eight threads race for one path and must cause one run between them; the second path adds its
// own, giving 2. A guard that ran the action on every call would give 9.
TEST(Schema, OncePerPath) {
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] { once_per_path("/a/once.db", [&] { ++runs; }); });
    }
    for (auto& t : threads) t.join();
    once_per_path("/a/other.db", [&] { ++runs; });
    EXPECT_EQ(runs.load(), 2);
}

}  // namespace
}  // namespace vorlance::db
