#include "vorlance/foundation/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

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

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The folders made hold a user's data: each new one is its owner's alone
// whatever the umask, and one already there keeps its mode.
TEST(FilesTest, NewFoldersAreTheOwnersAlone) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    fs::create_directories(dir / "kept");
    fs::permissions(dir / "kept", fs::perms(0755));
    const mode_t old_mask = ::umask(0);
    const Error made = make_directories((dir / "kept" / "a" / "b").string());
    ::umask(old_mask);
    ASSERT_FALSE(made) << made.message();
    EXPECT_EQ(mode_of(dir / "kept"), 0755u);
    EXPECT_EQ(mode_of(dir / "kept" / "a"), 0700u);
    EXPECT_EQ(mode_of(dir / "kept" / "a" / "b"), 0700u);
}

// What an older version or another umask left open is closed to others; a
// link is not followed, and what is not there is no error.
TEST(FilesTest, CloseToOthers) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const fs::path file = dir / "preferences.json";
    const fs::path folder = dir / "container";
    const fs::path target = dir / "target";
    { utf8::ofstream(file.string()) << "x"; }
    { utf8::ofstream(target.string()) << "x"; }
    fs::create_directories(folder);
    fs::create_symlink(target, dir / "link");
    struct Case {
        fs::path path;
        mode_t before;
        mode_t after;
    };
    const Case cases[] = {
        {file, 0644, 0600},   {file, 0666, 0600},   {file, 0400, 0400},   {file, 0600, 0600},
        {folder, 0755, 0700}, {folder, 0777, 0700}, {folder, 0700, 0700},
    };
    for (const Case& c : cases) {
        fs::permissions(c.path, fs::perms(c.before));
        EXPECT_FALSE(close_to_others(c.path.string())) << c.path << " " << std::oct << c.before;
        EXPECT_EQ(mode_of(c.path), c.after) << c.path << " " << std::oct << c.before;
    }
    fs::permissions(target, fs::perms(0644));
    const Error link = close_to_others((dir / "link").string());
    EXPECT_EQ(link.code(), 400);
    EXPECT_EQ(mode_of(target), 0644u);
    EXPECT_FALSE(close_to_others((dir / "absent").string()));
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

std::string text_of(const fs::path& path) {
    const auto bytes = read_file_bytes(path.string());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(unreadable)");
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A writer killed in the middle of a replacement leaves its temporary beside
// the file (the file itself is whole). The next write into that folder
// removes every such temporary, and nothing else: not the user's own files
// beside it, whatever their names (a backup, notes, a name of six letters
// after the file's), not a name short of the exact form or of another role,
// not a link, not a folder, not another user's file, and not the temporary of
// a writer that is still at work (it holds its lock).
TEST(FilesTest, TheNextWriteRemovesOnlyTheTemporariesOfKilledWriters) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const fs::path path = dir / "out.xmp";
    const std::string old(1000, 'o');
    ASSERT_FALSE(write_file_atomically(path.string(), old.data(), old.size()));
    // Each killed writer leaves its own temporary, and only that: the one
    // before it is gone with its write.
    const std::string large(64 * 1024, 'n');
    std::string left_by_killed;
    for (int kill = 0; kill < 3; ++kill) {
        const auto killed = vorlance::testing::killed_when_writing_beyond(
            4096, [&] { return write_file_atomically(path.string(), large.data(), large.size(), true).message(); });
        ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.text;
        const std::vector<std::string> left = names_in(dir);
        ASSERT_EQ(left.size(), 2u) << "after kill " << kill;
        left_by_killed = left[0];
        EXPECT_EQ(left[1], "out.xmp");
        EXPECT_TRUE(vorlance::testing::is_writers_own(left_by_killed, "temporary")) << left_by_killed;
        EXPECT_EQ(fs::file_size(dir / left_by_killed), 4096u);
        EXPECT_EQ(mode_of(dir / left_by_killed), 0600u);
        EXPECT_EQ(text_of(path), old);
    }

    const std::string digits(32, 'a');
    const std::vector<std::string> kept = {
        "out.xmp.backup",  // the user's own copy
        "out.xmp.Notes1",  // and notes, six letters after the file's name
        "out.xmp.AbC123",
        "preferences.json.bak",
        ".vorlance-temporary-" + digits.substr(1),      // 31 digits
        ".vorlance-temporary-" + digits + "a",          // 33
        ".vorlance-temporary-" + std::string(32, 'A'),  // not lower case
        ".vorlance-temporary-" + std::string(31, 'a') + "g",
        ".vorlance-download-" + digits,  // another role
        "vorlance-temporary-" + digits,  // no dot
    };
    for (const auto& name : kept) utf8::ofstream((dir / name).string()) << "theirs";
    const std::string folder_name = ".vorlance-temporary-" + std::string(32, 'f');
    fs::create_directories(dir / folder_name / "inside");
    const fs::path outside = vorlance::testing::fresh_test_dir("outside") / "file";
    { utf8::ofstream(outside.string()) << "elsewhere"; }
    const std::string link_name = ".vorlance-temporary-" + std::string(32, 'b');
    fs::create_symlink(outside, dir / link_name);
    // A writer still at work on its temporary: it holds the lock.
    const std::string working_name = ".vorlance-temporary-" + std::string(32, 'c');
    const fs::path working = dir / working_name;
    { utf8::ofstream(working.string()) << "half"; }
    const int working_fd = ::open(working.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(working_fd, 0);
    ASSERT_EQ(::flock(working_fd, LOCK_EX), 0);
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {"out.xmp", folder_name, link_name, working_name});
    // Another user's (only root can give a file away).
    if (::geteuid() == 0) {
        const std::string other = ".vorlance-temporary-" + std::string(32, 'd');
        { utf8::ofstream((dir / other).string()) << "theirs"; }
        ASSERT_EQ(::chown((dir / other).c_str(), 4242, 4242), 0);
        expected.push_back(other);
    }
    std::sort(expected.begin(), expected.end());

    ASSERT_FALSE(write_file_atomically(path.string(), "new", 3));
    EXPECT_EQ(names_in(dir), expected);
    for (const auto& name : kept) EXPECT_EQ(text_of(dir / name), "theirs") << name;
    EXPECT_TRUE(fs::is_directory(dir / folder_name / "inside"));
    EXPECT_EQ(text_of(outside), "elsewhere");
    EXPECT_EQ(text_of(path), "new");

    // Once that writer is gone, its temporary is abandoned too, and so is
    // one left beside another file of the folder.
    ::close(working_fd);
    ASSERT_FALSE(write_file_atomically((dir / "other.json").string(), "other", 5));
    EXPECT_FALSE(fs::exists(working));
}

// Threads replacing one file at once (two renders writing the same cache
// file): none takes another's temporary for an abandoned one, every write
// succeeds, and the file ends as one of them wrote it.
TEST(FilesTest, ThreadsReplacingOneFileAllSucceed) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const std::string path = (dir / "cache.meta").string();
    constexpr int threads = 4;
    constexpr int writes = 50;
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            const std::string bytes(4096, char('a' + t));
            for (int i = 0; i < writes; ++i) {
                if (write_file_atomically(path, bytes.data(), bytes.size())) ++failures;
            }
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string text = text_of(path);
    ASSERT_EQ(text.size(), 4096u);
    EXPECT_EQ(text, std::string(4096, text[0]));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"cache.meta"});
}

}  // namespace
}  // namespace vorlance
