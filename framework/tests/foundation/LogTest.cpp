#include "vorlance/foundation/Log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The sink writes nothing anywhere a writing sink would: not to the standard
// streams and not to the log file (which must not appear or grow).
TEST(LogTest, SinkWritesNothing) {
    struct stat before {};
    const bool existed = ::stat(log_file_path().c_str(), &before) == 0;
    const std::string module = "camera::ProfileStorage";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both forms resolve without ambiguity for string arguments.
    log_message(true, " **** %s Error: %s %s:%i", module.c_str(), "x", __FILE__, __LINE__);
    log_message(false, " **** %s", "info");
    log_message(" **** ProfileStorage[%s] profile %s is updated", "film", "id");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    struct stat after {};
    const bool exists = ::stat(log_file_path().c_str(), &after) == 0;
    EXPECT_EQ(exists, existed) << log_file_path();
    if (existed && exists) {
        EXPECT_EQ(after.st_size, before.st_size) << log_file_path();
    }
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
