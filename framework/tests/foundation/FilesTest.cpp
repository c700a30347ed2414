#include "vorlance/foundation/Files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "TestDir.h"
#include "TestEnv.h"

namespace vorlance {
namespace {

namespace fs = std::filesystem;

TEST(FilesTest, FormatDateUtc) {
    struct Case {
        std::time_t time;
        const char* date;
    };
    const Case cases[] = {
        {0, "1970-01-01"},
        {1709942400, "2024-03-09"},
        {1709942400 + 86399, "2024-03-09"},  // the last second of the day
        {951782400, "2000-02-29"},
        {-1, "1969-12-31"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_date_utc(c.time), c.date) << c.time;
    // A time whose year does not fit the calendar conversion gives no date
    // rather than formatting a null result.
    EXPECT_EQ(format_date_utc(std::numeric_limits<std::time_t>::max()), "");
}

TEST(FilesTest, PathFileNameAndExtension) {
    static_assert(path_separator == '/');
    struct Case {
        const char* path;
        const char* name;
    };
    const Case names[] = {
        {"/a/b.xmp", "b.xmp"},
        {"b.xmp", "b.xmp"},
        {"/a/", ""},
        {"", ""},
        {"D:\\a\\b.xmp", "D:\\a\\b.xmp"},  // a backslash is an ordinary character here
    };
    for (const auto& c : names) EXPECT_EQ(path_file_name(c.path), c.name) << c.path;

    const Case stems[] = {
        {"b.old.xmp", "b.old"},
        {"b", "b"},
        {".xmp", ""},
        {"dir.d/file", "dir"},  // the search does not stop at a separator
    };
    for (const auto& c : stems) EXPECT_EQ(path_without_extension(c.path), c.name) << c.path;
}

TEST(FilesTest, CheckFileAccess) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const std::string file = (dir / "present.txt").string();
    { utf8::ofstream(file) << "x"; }
    for (int mode : {0, 4, 6}) EXPECT_EQ(check_file_access(file, mode).code(), 0) << mode;
    EXPECT_EQ(check_file_access(file, 0).message(), "OK");
    EXPECT_EQ(check_file_access(dir.string(), 0).code(), 0);

    const std::string missing = (dir / "missing.txt").string();
    const Error error = check_file_access(missing, 0);
    EXPECT_EQ(error.code(), 605);
    EXPECT_EQ(error.message(), "Vorlance error: File " + missing + " could not be found or has no certain permissions");
}

TEST(FilesTest, MakeDirectories) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const fs::path nested = dir / "a" / "b" / "c";
    EXPECT_EQ(make_directories(nested.string()).code(), 0);
    EXPECT_TRUE(fs::is_directory(nested));
    const Error again = make_directories(nested.string());
    EXPECT_EQ(again.code(), 0);
    EXPECT_EQ(again.message(), "OK");

    const fs::path file = dir / "file";
    { utf8::ofstream(file.string()) << "x"; }
    const Error below_file = make_directories((file / "sub").string());
    EXPECT_EQ(below_file.code(), 400);
    EXPECT_EQ(below_file.message(), std::system_category().message(ENOTDIR));

    const Error on_file = make_directories(file.string());  // exists, but not as a folder
    EXPECT_EQ(on_file.code(), 400);
    EXPECT_FALSE(on_file.message().empty());

    EXPECT_EQ(make_directories("").code(), 400);
}

TEST(FilesTest, GetenvUtf8) {
    ::setenv("VORLANCE_FILES_TEST_VALUE",
             "Gr\xC3\xBC\xC3\x9F"
             "e \xE2\x82\xAC",
             1);
    EXPECT_EQ(getenv_utf8("VORLANCE_FILES_TEST_VALUE"),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC");
    ::unsetenv("VORLANCE_FILES_TEST_VALUE");
    EXPECT_EQ(getenv_utf8("VORLANCE_FILES_TEST_VALUE"), "");
}

TEST(FilesTest, StreamsOpenUtf8Paths) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const std::string name =
        "\xC3\xBCn\xC3\xAF"
        "c\xC3\xB8"
        "d\xC3\xA9 \xE2\x82\xAC.bin";
    const std::string path = (dir / name).string();
    {
        utf8::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(out.is_open());
        out << "payload\n";
    }
    // The file is there under exactly that name.
    ASSERT_EQ(fs::directory_iterator(dir)->path().filename().string(), name);

    utf8::ifstream in;
    in.open(path, std::ios::in | std::ios::binary);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "payload");

    utf8::ifstream missing((dir / "none" / "x").string());
    EXPECT_FALSE(missing.is_open());
    EXPECT_TRUE(missing.fail());
    utf8::ofstream unwritable((dir / "none" / "x").string());
    EXPECT_FALSE(unwritable.is_open());
    EXPECT_TRUE(unwritable.fail());
}

TEST(FilesTest, WholeFilesAreReadAndReplacedAtOnce) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const std::string path = (dir / "doc.bin").string();
    const std::string first("\x00\x0D\x0A first", 9);
    ASSERT_FALSE(write_file_atomically(path, first.data(), first.size()));
    ASSERT_FALSE(write_file_atomically(path, "second", 6, true));
    const auto bytes = read_file_bytes(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "second");
    // Only the file itself is left: no temporary of either write.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    const auto missing = read_file_bytes((dir / "absent").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), 602);

    // No folder for the new file: 602, nothing made.
    EXPECT_EQ(write_file_atomically((dir / "none" / "x").string(), "x", 1).code(), 602);
    EXPECT_FALSE(fs::exists(dir / "none"));

    // The rename cannot replace a folder: 604, the folder is left as it was
    // and the new file is gone again.
    fs::create_directories(dir / "taken" / "inside");
    const Error refused = write_file_atomically((dir / "taken").string(), "x", 1);
    EXPECT_EQ(refused.code(), 604);
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// A full disk, as a file-size limit of this process (SIGXFSZ ignored, so a
// write past the limit fails with EFBIG): the replacement that does not fit
// is refused with 604, the file keeps its old bytes, and no part of the new
// ones stands under any name in the folder.
TEST(FilesTest, AFullDiskLeavesTheOldFileWhole) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const std::string path = (dir / "preferences.json").string();
    const std::string old(3000, 'o');
    ASSERT_FALSE(write_file_atomically(path, old.data(), old.size()));

    struct Case {
        const char* name;
        std::size_t size;
        bool durable;
        bool fits;
    };
    const Case cases[] = {
        {"just within the limit", 4096, false, true},        {"one byte beyond", 4097, false, false},
        {"far beyond, durable", 1 << 20, true, false},       {"empty", 0, true, true},
        {"beyond, after an empty file", 8000, false, false},
    };
    std::string current = old;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes(c.size, 'n');
        const Error error = vorlance::testing::with_file_size_limit(
            4096, [&] { return write_file_atomically(path, bytes.data(), bytes.size(), c.durable); });
        if (c.fits) {
            EXPECT_FALSE(error) << error.message();
            current = bytes;
        } else {
            EXPECT_EQ(error.code(), 604);
            EXPECT_NE(error.message().find("could not be written"), std::string::npos) << error.message();
        }
        const auto now = read_file_bytes(path);
        ASSERT_TRUE(now);
        EXPECT_EQ(std::string(now->begin(), now->end()), current);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
}

}  // namespace
}  // namespace vorlance
