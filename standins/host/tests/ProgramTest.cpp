// The test host's command line as a user meets it: --help and --version
// answer on standard output with exit code 0, the usage lists the sample
// looks, a wrong value is named with its option on standard error with exit
// code 2, and so is a plug-in that cannot be loaded or that the main job's
// GPU does not fit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestDir.h"
#include "vorlance/tools/SampleLooks.h"
#include "vorlance/tools/TestChart.h"

// POSIX leaves this declaration to the program. run_program walks the array up to its null end to
// hand the inherited variables on.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// What one run of the program left behind, filled in by run_program after the program has ended.
struct ProgramRun {
    // Stays -1 when the program could not be started. An ended program gives 0 or more, so the two
    // cannot be confused.
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Reads the whole file byte for byte. A file that cannot be opened gives an empty string, not an
// error.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program with the arguments, its two output streams to files of their
// own; the extra environment goes before the inherited one, which it
// overrides.
ProgramRun run_program(const fs::path& folder, const std::vector<std::string>& arguments,
                       std::vector<std::string> environment = {}) {
    // Each run in the same folder writes to these two files again. They are truncated on opening,
    // so a run does not see the text of the one before.
    const fs::path out = folder / "stdout", err = folder / "stderr";
    std::vector<std::string> args = {VORLANCE_TEST_HOST_PROGRAM};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // posix_spawn wants pointers to writable characters, so the arguments are copied into args
    // first. The pointers lead into those strings, so args must not change from here on.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The list has to be complete before envp takes its pointers, because a later push_back could
    // move the strings.
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty, so a program that reads it meets the end of the file instead of
    // waiting on a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ProgramRun run;
    // The program's path is taken as it stands, without a search through PATH.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // Destroyed before the result is looked at, so that both ways out release it.
    posix_spawn_file_actions_destroy(&actions);
    // The untouched result, with code -1 and empty texts, then fails the caller's check of the
    // exit code.
    if (spawned != 0) return run;
    int status = 0;
    // A wait that a signal interrupts is started again, since status is filled in only once the
    // child has been collected.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A program ended by a signal gets the shell's number for it: signal 6 gives 134, which no
    // test here takes for an expected 0 or 2.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read only after the wait, when the program has written all it will write.
    run.out = read_text(out);
    run.err = read_text(err);
    return run;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(TestHostProgram, HelpAndVersionAnswerOnStandardOutput) {
    const fs::path folder = vorlance::testing::fresh_test_dir();
    const ProgramRun help = run_program(folder, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(contains(help.out, "usage: vorlance_test_host --plugin <path>")) << help.out;
    EXPECT_TRUE(contains(help.out, "--render <input.png> --output <output.png>")) << help.out;
    EXPECT_TRUE(contains(help.out, "--main-job <folder>")) << help.out;
    // The name is sought with its two-space indent and both line ends, so a look whose name is
    // merely part of another one's does not count as listed.
    for (const std::string& look : vorlance::tools::sample_look_names())
        EXPECT_TRUE(contains(help.out, "\n  " + look + "\n")) << look;

    const ProgramRun version = run_program(folder, {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.err, "");
    // Compared as a whole, so one extra line or space on standard output fails the test.
    EXPECT_EQ(version.out, std::string("vorlance_test_host ") + VORLANCE_PROJECT_VERSION + "\n");
}

TEST(TestHostProgram, AWrongValueIsNamedWithItsOption) {
    const fs::path folder = vorlance::testing::fresh_test_dir();
    const std::string plugin = VORLANCE_FAKE_EFFECT;
    // Only named here, not created, so that the check at the end can tell whether a run made it.
    const std::string job = (folder / "job").string();
    // Each case holds the arguments and a part of the message they must lead to. The text is
    // searched for, not compared whole, so the program may put something before or after it.
    const struct {
        std::vector<std::string> arguments;
        std::string named;
    } cases[] = {
        {{"--plugin", plugin, "--gpu", "metal"}, "--gpu: \"metal\" is neither opencl nor cuda"},
        {{"--plugin", plugin, "--main-job", job, "--frames", "3x"},
         "--frames: \"3x\" is not a whole number of at least 1"},
        {{"--plugin", plugin, "--main-job", job, "--frames", "0"},
         "--frames: \"0\" is not a whole number of at least 1"},
        {{"--plugin", plugin, "--main-job", job, "--size", "960x"},
         "--size: \"960x\" is not <width>x<height>, each a whole number of at least 16"},
        {{"--plugin", plugin, "--main-job", job, "--size", "8x8"},
         "--size: \"8x8\" is not <width>x<height>, each a whole number of at least 16"},
        {{"--plugin", plugin, "--main-job", job, "--look", "sepia"}, "--look: no sample look is named \"sepia\""},
        {{"--plugin", plugin, "--main-job", job, "--second-host"}, "--main-job takes no --second-host"},
        {{"--plugin", plugin, "--main-job", job, "--gpu", "metal"}, "--gpu: \"metal\" is neither opencl nor cuda"},
        {{"--plugin", plugin, "--render", "in.png", "--output", "out.png", "--gpu", "cuda"},
         "--render takes neither --second-host nor --gpu"},
        {{"--plugin", plugin, "--render", "in.png"}, "--render <input.png> and --output <output.png> go together"},
        {{"--plugin", plugin, "--look", "identity"}, "--look goes with --render or --main-job"},
        {{"--plugin", plugin, "stray"}, "unexpected argument \"stray\""},
        {{"--second-host"}, "--plugin <path> is missing"},
        {{"--plugin", plugin, "--frobnicate"}, "unrecognized option '--frobnicate'"},
        {{"--plugin"}, "option '--plugin' requires an argument"},
    };
    // The runs share one folder, and the trace names the case that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const ProgramRun run = run_program(folder, c.arguments);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(contains(run.err, c.named)) << run.err;
        EXPECT_TRUE(contains(run.err, "usage: vorlance_test_host")) << run.err;
    }
    // Every one of the refused runs has to stop before it creates the folder of the main job.
    EXPECT_FALSE(fs::exists(job));
}

// A plug-in that cannot be loaded (no file there, or a library that is no
// plug-in) ends every command with exit code 2 and the loader's reason.
TEST(TestHostProgram, APlugInThatCannotBeLoadedEndsWithCode2) {
    const fs::path folder = vorlance::testing::fresh_test_dir();
    const std::string chart = (folder / "chart.png").string();
    // A real picture, so that the render command cannot fail for want of its input and the plug-in
    // is left as the cause.
    vorlance::tools::write_png16(chart, vorlance::tools::make_test_chart(16, 16));
    // Placed ahead of the inherited environment, this keeps the runs to a folder of this test.
    const std::string user = "VORLANCE_USER_LOCAL=" + (folder / "user").string();
    for (const std::string plugin : {(folder / "no-such-plugin.so").string(), std::string(VORLANCE_NOT_A_PLUGIN)}) {
        SCOPED_TRACE(plugin);
        // The three ways to use a plug-in: with no further option, rendering one picture, and
        // running the main job.
        const std::vector<std::string> commands[] = {
            {"--plugin", plugin},
            {"--plugin", plugin, "--render", chart, "--output", (folder / "out.png").string()},
            {"--plugin", plugin, "--main-job", (folder / "job").string(), "--frames", "1", "--size", "16x16"},
        };
        for (const auto& command : commands) {
            // The first command has only two elements, so the third may be read only from the
            // longer ones, where it is --render or --main-job.
            SCOPED_TRACE(command.size() > 2 ? command[2] : "listing");
            const ProgramRun run = run_program(folder, command, {user});
            EXPECT_EQ(run.exit_code, 2) << run.err;
            EXPECT_TRUE(contains(run.err, plugin)) << run.err;
        }
    }
    EXPECT_FALSE(fs::exists(folder / "out.png"));
}

// The main job of the CUDA build's plug-in renders on the CUDA stand-in with
// --gpu cuda; without it (on OpenCL, where that build does not render) it is
// refused with what to pass.
TEST(TestHostProgram, TheMainJobOfTheCudaBuildRendersWithGpuCuda) {
    const fs::path folder = vorlance::testing::fresh_test_dir();
    const std::string plugin = std::string(VORLANCE_STAGE_CUDA) + "/libTavrelCUDA.so";
    const std::string job = (folder / "job").string();
    const std::vector<std::string> environment = {"VORLANCE_USER_LOCAL=" + (folder / "user").string()};
    const std::vector<std::string> arguments = {"--plugin", plugin,   "--main-job", job,      "--frames",
                                                "2",        "--size", "32x18",      "--look", "identity"};

    // Run first, while the job folder holds no frames from the accepted run that uses the same
    // folder.
    const ProgramRun refused = run_program(folder, arguments, environment);
    EXPECT_EQ(refused.exit_code, 2) << refused.out << refused.err;
    EXPECT_TRUE(contains(refused.err, plugin + " does not render on opencl")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "pass --gpu cuda")) << refused.err;
    EXPECT_FALSE(fs::exists(fs::path(job) / "frames" / "frame-01.png"));

    // Only the --gpu option is added, so the different outcome can come from nothing else.
    std::vector<std::string> with_gpu = arguments;
    with_gpu.insert(with_gpu.end(), {"--gpu", "cuda"});
    const ProgramRun rendered = run_program(folder, with_gpu, environment);
    EXPECT_EQ(rendered.exit_code, 0) << rendered.out << rendered.err;
    EXPECT_TRUE(contains(rendered.out, "GPU smart render on the CUDA stand-in")) << rendered.out;
    EXPECT_TRUE(contains(rendered.out, "main job passed")) << rendered.out;
    // --frames 2 must leave two files, numbered from 01, each in the size asked for with --size.
    for (const char* frame : {"frame-01.png", "frame-02.png"}) {
        const vorlance::tools::Image image = vorlance::tools::read_png((fs::path(job) / "frames" / frame).string());
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(image.height, 18);
    }
}

}  // namespace
