#include "vorlance/user/db/Sqlite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "SqliteCli.h"
#include "TestDir.h"
#include "TestEnv.h"

namespace vorlance::db {
namespace {

namespace fs = std::filesystem;

std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::system_error& e) {
        EXPECT_EQ(&e.code().category(), &sqlite_category());
        return e.what();
    }
    return "no error";
}

TEST(Sqlite, ValuesTravelAsBoundParametersAndComeBackTyped) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    Connection db = Connection::open((dir / "t.db").string(), OpenMode::read_write);
    db.execute("CREATE TABLE t (i INTEGER, s TEXT, b BLOB)");
    const std::string hostile = "x'); DROP TABLE t; --";
    const std::string with_zero("a\0b", 3);
    db.prepare("INSERT INTO t VALUES (?1, ?2, ?3)")
        .bind_all(uint64_t(0xF000000000000001ULL), hostile, std::vector<uint8_t>{})
        .run();
    db.prepare("INSERT INTO t VALUES (?1, ?2, ?3)").bind_all(int32_t(-5), with_zero, std::vector<uint8_t>{1, 2}).run();

    Statement rows = db.prepare("SELECT i, s, b, typeof(b) FROM t ORDER BY rowid");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.column_uint64(0), 0xF000000000000001ULL);
    EXPECT_EQ(rows.column_text(1), hostile);
    EXPECT_TRUE(rows.column_blob(2).empty());
    EXPECT_EQ(rows.column_text(3), "blob");  // an empty blob, not a null
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.column_int32(0), -5);
    EXPECT_EQ(rows.column_text(1), with_zero);
    EXPECT_EQ(rows.column_blob(2), (std::vector<uint8_t>{1, 2}));
    EXPECT_FALSE(rows.step());
    EXPECT_EQ(vorlance::testing::sqlite3_cli(dir / "t.db", "SELECT count(*) FROM t;"), "2\n");
}

TEST(Sqlite, ReadingIsTyped) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const fs::path path = dir / "crafted.db";
    vorlance::testing::sqlite3_cli(path,
                                   "CREATE TABLE t (i, s, b);"  // no affinity: kept as stored
                                   "INSERT INTO t VALUES ('text', 5, 'not a blob');"
                                   "INSERT INTO t VALUES (5000000000, NULL, zeroblob(20000000));");
    Connection db = Connection::open(path.string(), OpenMode::read_only);
    Statement rows = db.prepare("SELECT i, s, b FROM t ORDER BY rowid");
    ASSERT_TRUE(rows.step());
    EXPECT_NE(error_of([&] { rows.column_int64(0); }).find("column i holds text where an integer belongs"),
              std::string::npos);
    EXPECT_NE(error_of([&] { rows.column_text(1); }).find("holds an integer where text belongs"), std::string::npos);
    EXPECT_NE(error_of([&] { rows.column_blob(2); }).find("holds text where a blob belongs"), std::string::npos);
    // A blob beyond the connection's limit is not read at all.
    EXPECT_NE(error_of([&] { rows.step(); }).find("too big"), std::string::npos);

    Statement second = db.prepare("SELECT i, s FROM t WHERE rowid = 2");
    ASSERT_TRUE(second.step());
    EXPECT_NE(error_of([&] { second.column_int32(0); }).find("beyond 32 bits"), std::string::npos);
    EXPECT_TRUE(second.column_is_null(1));
    EXPECT_NE(error_of([&] { second.column_text(1); }).find("holds null"), std::string::npos);
}

TEST(Sqlite, OpeningAndTransactions) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const fs::path path = dir / "t.db";
    EXPECT_NE(error_of([&] { Connection::open(path.string(), OpenMode::read_only); }).find("unable to open"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(path));  // read-only never creates

    Connection db = Connection::open(path.string(), OpenMode::read_write);
    db.execute("CREATE TABLE t (v INTEGER)");
    {
        Transaction outer(db);
        db.prepare("INSERT INTO t VALUES (1)").run();
        {
            Transaction inner(db);  // a savepoint inside the outer one
            db.prepare("INSERT INTO t VALUES (2)").run();
        }  // not committed: only its own row goes
        {
            Transaction inner(db);
            db.prepare("INSERT INTO t VALUES (3)").run();
            inner.commit();
        }
        outer.commit();
    }
    {
        Transaction dropped(db);
        db.prepare("INSERT INTO t VALUES (4)").run();
    }
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(vorlance::testing::sqlite3_cli(path, "SELECT group_concat(v) FROM t;"), "1,3\n");
    EXPECT_NE(error_of([&] { db.prepare("SELECT * FROM absent"); }).find("no such table: absent"), std::string::npos);
}

// A double-quoted name is always a name: one the table lacks fails the
// statement, where SQLite's fallback would read it as a string and the
// filter would compare each row with the name's own text.
TEST(Sqlite, AnUnknownQuotedNameIsAnError) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const fs::path path = dir / "t.db";
    ASSERT_EQ(vorlance::testing::sqlite3_cli(path, "CREATE TABLE t (id TEXT); INSERT INTO t VALUES ('a');"), "");
    for (const OpenMode mode : {OpenMode::read_only, OpenMode::read_write}) {
        Connection db = Connection::open(path.string(), mode);
        EXPECT_NE(error_of([&] {
                      db.prepare("SELECT count(*) FROM \"t\" WHERE \"is_actual\" = 'is_actual'");
                  }).find("no such column: is_actual"),
                  std::string::npos);
        EXPECT_NE(error_of([&] { db.prepare("SELECT \"caption\" FROM \"t\""); }).find("no such column: caption"),
                  std::string::npos);
        if (mode == OpenMode::read_write) {
            EXPECT_NE(error_of([&] {
                          db.execute("CREATE INDEX \"i\" ON \"t\" (\"missing\")");
                      }).find("no such column: missing"),
                      std::string::npos);
        }
    }
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// A database opened for writing is its owner's alone, also under an open
// umask; one made open by another program is closed to others when it is
// opened for writing, and left as it is by a reader.
TEST(Sqlite, DatabasesOpenedForWritingAreTheOwnersAlone) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const mode_t old_mask = ::umask(0);
    {
        Connection db = Connection::open((dir / "new.db").string(), OpenMode::read_write);
        db.execute("CREATE TABLE t (v INTEGER)");
    }
    ::umask(old_mask);
    EXPECT_EQ(mode_of(dir / "new.db"), 0600u);
    EXPECT_EQ(vorlance::testing::sqlite3_cli(dir / "new.db", "SELECT count(*) FROM t;"), "0\n");

    const fs::path old = dir / "old.db";
    ASSERT_EQ(vorlance::testing::sqlite3_cli(old, "CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (7);"), "");
    fs::permissions(old, fs::perms(0644));
    { Connection reader = Connection::open(old.string(), OpenMode::read_only); }
    EXPECT_EQ(mode_of(old), 0644u);
    { Connection writer = Connection::open(old.string(), OpenMode::read_write); }
    EXPECT_EQ(mode_of(old), 0600u);
    EXPECT_EQ(vorlance::testing::sqlite3_cli(old, "SELECT v FROM t;"), "7\n");
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[fs::relative(entry.path(), folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// A writer killed in the middle of a commit leaves a hot journal, and the
// database file itself holds pages of a transaction that never committed. A
// reader sees the last committed rows, every time it opens the database, and
// leaves the database, the journal and their folder as they were, and
// nothing behind in the temporary folder; the next writer rolls the journal
// back as SQLite does.
TEST(Sqlite, AReaderSeesTheLastCommitOfAWriterKilledMidWrite) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const fs::path folder = dir / "container";
    const fs::path temporary = dir / "tmp";
    fs::create_directories(folder);
    fs::create_directories(temporary);
    vorlance::testing::ScopedEnv tmpdir("TMPDIR", temporary.string());
    const fs::path path = folder / "t.db";
    ASSERT_EQ(vorlance::testing::sqlite3_cli(path,
                                             "CREATE TABLE t (id TEXT, pad BLOB); WITH RECURSIVE n(x) AS (SELECT 1 "
                                             "UNION ALL SELECT x + 1 FROM n WHERE x < 100) INSERT INTO t SELECT "
                                             "'committed', randomblob(3000) FROM n;"),
              "");
    vorlance::testing::sqlite3_killed_mid_write(
        path, "UPDATE t SET id = 'never committed', pad = randomblob(3000); INSERT INTO t VALUES ('new', X'00');");
    ASSERT_GT(fs::file_size(folder / "t.db-journal"), 0u) << "the killed writer's journal";
    const fs::path alone = dir / "alone.db";
    fs::copy_file(path, alone);
    ASSERT_EQ(vorlance::testing::sqlite3_cli(alone, "SELECT count(*) > 0 FROM t WHERE id = 'never committed';"), "1\n")
        << "without its journal, the file holds what was never committed";
    const auto before = files_below(folder);

    for (int i = 0; i < 2; ++i) {
        Connection db = Connection::open(path.string(), OpenMode::read_only);
        Statement rows = db.prepare("SELECT id, count(*) FROM t GROUP BY id ORDER BY id");
        ASSERT_TRUE(rows.step());
        EXPECT_EQ(rows.column_text(0), "committed");
        EXPECT_EQ(rows.column_int64(1), 100);
        EXPECT_FALSE(rows.step());
        EXPECT_EQ(db.path(), path.string());
        EXPECT_NE(error_of([&] { db.execute("DELETE FROM t"); }).find("readonly"), std::string::npos);
    }
    EXPECT_TRUE(files_below(folder) == before) << "the database or its journal was changed";
    // The user's own temporary folder stays, empty.
    for (const auto& entry : fs::recursive_directory_iterator(temporary)) {
        EXPECT_EQ(entry.path(), temporary / ("vorlance-" + std::to_string(::geteuid()))) << "left behind";
    }

    EXPECT_EQ(vorlance::testing::sqlite3_cli(path, "SELECT id, count(*) FROM t GROUP BY id;"), "committed|100\n");
    EXPECT_FALSE(fs::exists(folder / "t.db-journal"));
}

// The journal of a writer that is still at work is no hot one: a reader
// reads the committed rows beside it and leaves it alone, and the writer's
// commit then stands.
TEST(Sqlite, AReaderLeavesALiveWritersJournalAlone) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const fs::path path = dir / "t.db";
    ASSERT_EQ(vorlance::testing::sqlite3_cli(path, "CREATE TABLE t (id TEXT); INSERT INTO t VALUES ('committed');"),
              "");
    const fs::path ready = dir / "ready";
    const fs::path read = dir / "read";
    std::thread writer([&] {
        vorlance::testing::sqlite3_cli(path, ".timeout 20000\nBEGIN;\nUPDATE t SET id = 'next';\n.system touch '" +
                                                 ready.string() + "'\n.system while [ ! -e '" + read.string() +
                                                 "' ]; do sleep 0.05; done\nCOMMIT;\n");
    });
    while (!fs::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(dir / "t.db-journal")) << "the live writer's journal";
    {
        Connection db = Connection::open(path.string(), OpenMode::read_only);
        Statement rows = db.prepare("SELECT id FROM t");
        ASSERT_TRUE(rows.step());
        EXPECT_EQ(rows.column_text(0), "committed");
    }
    EXPECT_TRUE(fs::exists(dir / "t.db-journal"));
    std::ofstream(read).close();
    writer.join();
    EXPECT_EQ(vorlance::testing::sqlite3_cli(path, "SELECT id FROM t;"), "next\n");
}

}  // namespace
}  // namespace vorlance::db
