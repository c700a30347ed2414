#include "vorlance/foundation/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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

TEST(LogTest, SinkIgnoresEveryCall) {
    // Both forms resolve without ambiguity for string arguments, and nothing is
    // formatted or written.
    const std::string module = "camera::ProfileStorage";
    log_message(true, " **** %s Error: %s %s:%i", module.c_str(), "x", __FILE__, __LINE__);
    log_message(false, " **** %s", "info");
    log_message(" **** ProfileStorage[%s] profile %s is updated", "film", "id");
    SUCCEED();
}

}  // namespace
}  // namespace vorlance
