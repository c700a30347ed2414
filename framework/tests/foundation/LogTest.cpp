#include "vorlance/foundation/Log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TestDir.h"
#include "TestEnv.h"

namespace vorlance {
namespace {

using vorlance::testing::ScopedEnv;

TEST(LogTest, FilePathFollowsTheEnvironmentRules) {
    struct Case {
        const char* logfile;
        const char* tmpdir;
        const char* expected;
    };
    const Case cases[] = {
        {"/var/log/x.txt", "/work", "/var/log/x.txt"},       {nullptr, "/work", "/work/VorlancePluginLog.txt"},
        {"", "/work", "/work/VorlancePluginLog.txt"},         // an empty value counts as unset
        {nullptr, "/work/", "/work//VorlancePluginLog.txt"},  // joined as they stand
        {nullptr, nullptr, "/tmp/VorlancePluginLog.txt"},    {nullptr, "", "/tmp/VorlancePluginLog.txt"},
    };
    for (const auto& c : cases) {
        ScopedEnv logfile("VORLANCE_LOGFILE", c.logfile);
        ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(resolve_log_file_path(), c.expected);
    }
}

TEST(LogTest, PathIsFixedAtStartUp) {
    const std::string at_start = log_file_path();
    EXPECT_FALSE(at_start.empty());
    ScopedEnv logfile("VORLANCE_LOGFILE", "/elsewhere/log.txt");
    EXPECT_EQ(log_file_path(), at_start);
}

// Without an observer and without a log file, a message is one line on
// standard error and nothing else: not on standard output, and not in the
// file at log_file_path() (which must not appear or grow).
TEST(LogTest, WithoutAnObserverAMessageIsALineOnStandardError) {
    set_log_file("");
    struct stat before {};
    const bool existed = ::stat(log_file_path().c_str(), &before) == 0;
    const std::string module = "camera::ProfileStorage";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both forms resolve without ambiguity for string arguments.
    log_message(true, " **** %s Error: %s %s:%i", module.c_str(), "x", "Log.cpp", 7);
    log_message(false, " **** %s", "info");
    log_message(" **** ProfileStorage[%s] profile %s is updated", "film", "id");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              " **** camera::ProfileStorage Error: x Log.cpp:7\n **** info\n"
              " **** ProfileStorage[film] profile id is updated\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    struct stat after {};
    const bool exists = ::stat(log_file_path().c_str(), &after) == 0;
    EXPECT_EQ(exists, existed) << log_file_path();
    if (existed && exists) {
        EXPECT_EQ(after.st_size, before.st_size) << log_file_path();
    }
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The log file gets every line with its time and flag, is private to its
// owner, and is moved aside to "<path>.1" before a line would take it past
// its bound: the newest lines are always in the file, the log never holds
// more than two files of the bound.
TEST(LogTest, TheLogFileIsBoundedAndRotatedOnce) {
    const std::filesystem::path dir = testing::fresh_test_dir();
    const std::filesystem::path path = dir / "log.txt";
    set_log_file(path.string(), 1000);
    EXPECT_EQ(log_file(), path.string());
    ::testing::internal::CaptureStderr();
    log_message(true, " **** first %d", 1);
    const std::string first = file_text(path);
    EXPECT_NE(first.find(" E  **** first 1\n"), std::string::npos) << first;
    EXPECT_EQ(first.size(), std::string("2024-01-01 00:00:00 E  **** first 1\n").size());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    for (int i = 0; i < 200; ++i) log_message(" **** line %03d", i);
    set_log_file("");
    log_message(" **** after the file was unset");
    ::testing::internal::GetCapturedStderr();

    const std::string current = file_text(path);
    const std::string previous = file_text(path.string() + ".1");
    EXPECT_LE(current.size(), 1000u);
    EXPECT_LE(previous.size(), 1000u);
    EXPECT_GT(previous.size(), 900u);
    EXPECT_NE(current.find(" I  **** line 199\n"), std::string::npos);
    EXPECT_EQ(current.find("after the file was unset"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".2"));
    // The two files hold the last lines in order, each line whole.
    const std::string both = previous + current;
    EXPECT_LT(both.find("line 198"), both.find("line 199"));
    EXPECT_EQ(both.back(), '\n');
}

// A link planted where the log file goes is not written through.
TEST(LogTest, TheLogFileIsNeverWrittenThroughALink) {
    const std::filesystem::path dir = testing::fresh_test_dir();
    const std::filesystem::path target = dir / "target.txt";
    { std::ofstream(target) << "kept\n"; }
    std::filesystem::create_symlink(target, dir / "log.txt");
    set_log_file((dir / "log.txt").string());
    ::testing::internal::CaptureStderr();
    log_message(true, " **** through a link");
    set_log_file("");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), " **** through a link\n");
    EXPECT_EQ(file_text(target), "kept\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "log.txt"));
}

// An observer sees each message once, formatted and with its flag, and
// nothing after it is removed.
std::vector<std::pair<bool, std::string>> observed;
void record(bool is_error, const char* text) {
    observed.emplace_back(is_error, text);
}

TEST(LogTest, ObserverReceivesFormattedMessagesUntilRemoved) {
    observed.clear();
    EXPECT_EQ(set_log_observer(record), nullptr);
    log_message(true, " **********  Film Profile Cache error: file %s not found", "/p/film.xmp");
    log_message(" **** %s %i", "info", 7);
    const std::string long_text(2000, 'x');
    log_message(false, "%s", long_text.c_str());
    EXPECT_EQ(set_log_observer(nullptr), &record);
    log_message(true, " **** unseen");
    ASSERT_EQ(observed.size(), 3u);
    EXPECT_EQ(observed[0],
              std::make_pair(true, std::string(" **********  Film Profile Cache error: file /p/film.xmp not found")));
    EXPECT_EQ(observed[1], std::make_pair(false, std::string(" **** info 7")));
    EXPECT_EQ(observed[2].second, std::string(1023, 'x'));
}

}  // namespace
}  // namespace vorlance
