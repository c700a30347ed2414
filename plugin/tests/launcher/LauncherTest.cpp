#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChildRecord.h"
#include "vorlance/plugin/Launcher.h"

namespace vorlance::platform {
namespace {

namespace fs = std::filesystem;
using vorlance::testing::read_record;
using vorlance::testing::Record;

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("VORLANCE_TEST_TMP");
        folder_ = fs::path(root && *root ? root : "/tmp/vorlance_launcher_tests") /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "companion programs");
        child_ = (folder_ / "companion programs" / "Recording Child").string();
        fs::copy_file(VORLANCE_RECORDING_CHILD, child_);
        record_file_ = folder_ / "record";
        setenv("VORLANCE_RECORD_FILE", record_file_.c_str(), 1);
        setenv("VORLANCE_RECORD_MARKER", "inherited \"environment\"", 1);
        unsetenv("VORLANCE_RECORD_EXIT");
        unsetenv("VORLANCE_RECORD_SLEEP_MS");
    }

    // Runs the child through the facade; the callback's arguments land in
    // `exit_call`.
    Error launch(const std::vector<std::string>& arguments) {
        Launcher launcher;
        EXPECT_FALSE(launcher.set_executable(child_));
        launcher.set_arguments(arguments);
        launcher.set_on_exit([this](int32_t pid, int32_t code) { exit_call_ = {pid, code}; });
        return launcher.run(true);
    }

    fs::path folder_;
    std::string child_;
    fs::path record_file_;
    std::pair<int32_t, int32_t> exit_call_{0, 0};
};

// Arguments arrive as one argument each, byte for byte: blanks, quotes, shell
// syntax, backslashes, an empty argument, non-ASCII text and line breaks.
TEST_F(LauncherTest, ArgumentsArriveByteForByte) {
    const std::vector<std::string> arguments{
        "--profile-state-file",
        "/tmp/a folder/\"quoted\" name.vlpreset",
        "--gpu-lib-path",
        "",
        "$(touch injected)",
        "`touch injected`; touch injected && echo | cat > injected",
        "back\\slash\\\" end\\",
        "Tävrel ünïcode 日本",
        "two\nlines\ttab",
        "*",
        "--title",
        "Vorlance LUT Generator",
    };
    fs::current_path(folder_);
    const Error e = launch(arguments);
    EXPECT_FALSE(e) << e.message();
    const Record record = read_record(record_file_);
    ASSERT_TRUE(record.complete);
    EXPECT_EQ(record.fields.at("argc"), std::to_string(arguments.size()));
    EXPECT_EQ(record.arguments, arguments);
    EXPECT_FALSE(fs::exists(folder_ / "injected")) << "no shell ran";
    EXPECT_EQ(record.fields.at("cwd"), folder_.string()) << "the working directory is inherited";
    EXPECT_EQ(record.fields.at("marker"), "inherited \"environment\"");
    EXPECT_EQ(std::to_string(exit_call_.first), record.fields.at("pid"));
    EXPECT_EQ(exit_call_.second, 0);
}

// The host's own descriptors stay with the host, and the child starts with no
// signal blocked, whatever the calling thread blocks.
TEST_F(LauncherTest, ChildGetsOnlyTheStandardDescriptorsAndNoBlockedSignals) {
    const int inherited = open("/dev/null", O_RDONLY);  // no close-on-exec
    const int pipe_ends[2] = {-1, -1};
    ASSERT_EQ(pipe(const_cast<int*>(pipe_ends)), 0);
    ASSERT_GT(inherited, 2);
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    const Error e = launch({"x"});
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(inherited);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    EXPECT_FALSE(e);
    const Record record = read_record(record_file_);
    EXPECT_EQ(record.fields.at("fds"), "0 1 2");
    EXPECT_EQ(record.fields.at("sigblk"), "0000000000000000");
}

// A child's exit code is not the launcher's business: a failing child still
// gives Error 0 and (pid, 0); a missing program gives (-1, -1) before the
// result 500 with the command line, the program path unquoted at its head.
TEST_F(LauncherTest, ExitCodesAndFailedStarts) {
    setenv("VORLANCE_RECORD_EXIT", "7", 1);
    EXPECT_FALSE(launch({}));
    EXPECT_GT(exit_call_.first, 0);
    EXPECT_EQ(exit_call_.second, 0);
    EXPECT_EQ(read_record(record_file_).fields.at("argc"), "0");

    const std::string missing = (folder_ / "companion programs" / "Missing Program").string();
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> arguments;
        bool checked;
    } cases[] = {
        {"a missing program", missing, {"--container", "abc"}, false},
        {"a file that cannot run", (folder_ / "record").string(), {"a"}, true},
        {"an argument with a zero byte", child_, {std::string("nul\0byte", 8)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(folder_ / "record") << "not a program";
        winos::Launcher launcher;
        EXPECT_EQ(bool(launcher.set_executable(c.program)), !c.checked);
        launcher.set_arguments(c.arguments);
        std::vector<std::pair<int32_t, int32_t>> calls;
        launcher.set_on_exit([&](int32_t pid, int32_t code) { calls.emplace_back(pid, code); });
        const Error e = launcher.run(true);
        EXPECT_EQ(e.code(), 500);
        EXPECT_EQ(e.message(), "CreateProcess failed for " + launcher.command_line());
        EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{-1, -1}}));
        EXPECT_EQ(launcher.status(), -1);
    }

    // Through the facade with the unchecked path: the previous path (none)
    // is used, and the message shows the command line as it stands.
    Launcher launcher;
    EXPECT_EQ(launcher.status(), -1);
    const Error unchecked = launcher.set_executable(missing);
    EXPECT_EQ(unchecked.code(), 602);
    EXPECT_EQ(unchecked.message(), "Unknown error") << "no message of its own";
    launcher.set_arguments({"--container", "abc"});
    const Error e = launcher.run(true);
    EXPECT_EQ(e.code(), 500);
    EXPECT_EQ(e.message(), "CreateProcess failed for  \"--container\" \"abc\"");
    EXPECT_EQ(launcher.status(), -1);
}

TEST_F(LauncherTest, CommandLineShownInLogsAndMessages) {
    winos::Launcher launcher;
    EXPECT_FALSE(launcher.set_executable(child_));
    launcher.set_arguments({"a", "b c"});
    EXPECT_EQ(launcher.argument_tail(), " \"a\" \"b c\"");
    launcher.set_arguments({"--container", "abc"});
    EXPECT_EQ(launcher.command_line(), child_ + " \"--container\" \"abc\"");
    launcher.set_arguments({});
    EXPECT_EQ(launcher.argument_tail(), "");
    // A failed check keeps the path stored before.
    EXPECT_EQ(launcher.set_executable(child_ + ".missing").code(), 602);
    EXPECT_EQ(launcher.command_line(), child_);
}

std::atomic<int> alarms{0};

// Signals that interrupt the wait (here a timer every 10 ms, installed
// without restart) do not end it: run returns only once the child is done.
TEST_F(LauncherTest, WaitOutlastsInterruptingSignals) {
    struct sigaction action {};
    action.sa_handler = [](int) { ++alarms; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval timer{{0, 10000}, {0, 10000}};
    setitimer(ITIMER_REAL, &timer, nullptr);

    setenv("VORLANCE_RECORD_SLEEP_MS", "300", 1);
    const auto start = std::chrono::steady_clock::now();
    const Error e = launch({"slow"});
    const auto elapsed = std::chrono::steady_clock::now() - start;

    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_FALSE(e);
    EXPECT_GT(alarms.load(), 3);
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    EXPECT_TRUE(read_record(record_file_).complete);
    EXPECT_GT(exit_call_.first, 0);
}

}  // namespace
}  // namespace vorlance::platform
