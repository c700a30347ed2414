// The staged folder of each backend, laid out as an install, copied away from
// the build: every program and library in it finds what it needs inside the
// copy (or on the system), none of it in the build tree, and the test host
// renders a picture through the copied plug-in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "TestDir.h"
#include "vorlance/tools/TestChart.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int exit_code = -1;
    std::string output;
};

// The program with its arguments and extra environment, its output and
// errors together.
ProgramRun run_program(const fs::path& folder, std::vector<std::string> args,
                       const std::vector<std::string>& extra_environment = {}) {
    const fs::path out = folder / "program-output";
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = extra_environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    ProgramRun run;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(out, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

bool is_elf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

struct Stage {
    const char* name;
    const char* folder;
    const char* plugin;
};

const Stage stages[] = {{"opencl", VORLANCE_STAGE_OPENCL, "libTavrelOpenCL.so"},
                        {"cuda", VORLANCE_STAGE_CUDA, "libTavrelCUDA.so"}};

TEST(StageFolder, ACopyElsewhereLoadsNothingFromTheBuildAndRenders) {
    const fs::path dir = vorlance::testing::fresh_test_dir();
    const fs::path chart = dir / "chart.png";
    vorlance::tools::write_png16(chart.string(), vorlance::tools::make_test_chart(192, 108));
    const vorlance::tools::Image input = vorlance::tools::read_png(chart.string());
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        const fs::path copy = dir / "moved install" / stage.name;
        fs::create_directories(copy.parent_path());
        fs::copy(stage.folder, copy, fs::copy_options::recursive);

        // What the system's loader resolves for each program and library.
        size_t checked = 0;
        for (const auto& entry : fs::recursive_directory_iterator(copy)) {
            if (!entry.is_regular_file() || !is_elf(entry.path())) continue;
            SCOPED_TRACE(entry.path().filename().string());
            ++checked;
            const ProgramRun listed = run_program(dir, {VORLANCE_DYNAMIC_LOADER, "--list", entry.path().string()});
            EXPECT_EQ(listed.exit_code, 0) << listed.output;
            EXPECT_EQ(listed.output.find("not found"), std::string::npos) << listed.output;
            // "\tlibname.so => /resolved/path (0x...)": inside the copy, or not
            // in the build at all (the copy itself lies in the build folder).
            std::istringstream lines(listed.output);
            for (std::string line; std::getline(lines, line);) {
                const size_t arrow = line.find(" => ");
                if (arrow == std::string::npos) continue;
                const std::string resolved = line.substr(arrow + 4, line.rfind(" (") - arrow - 4);
                EXPECT_TRUE(resolved.rfind(copy.string() + "/", 0) == 0 ||
                            resolved.rfind(std::string(VORLANCE_BUILD_DIR) + "/", 0) != 0)
                    << line;
            }
        }
        // The plug-in, its Pellara and Sondrel at least (and the CUDA
        // stand-in with its module in the CUDA folder).
        EXPECT_GE(checked, 3u);

        const fs::path rendered = dir / (std::string(stage.name) + "-rendered.png");
        const ProgramRun render =
            run_program(dir,
                        {VORLANCE_TEST_HOST_PROGRAM, "--plugin", (copy / stage.plugin).string(), "--render",
                         chart.string(), "--output", rendered.string(), "--look", "print_colour_head"},
                        {"VORLANCE_USER_LOCAL=" + (dir / "user").string()});
        ASSERT_EQ(render.exit_code, 0) << render.output;
        const vorlance::tools::Image output = vorlance::tools::read_png(rendered.string());
        ASSERT_EQ(output.width, input.width);
        ASSERT_EQ(output.height, input.height);
        // The look's print stage and colour head change the picture.
        double difference = 0;
        for (size_t i = 0; i < input.rgba.size(); ++i) difference += std::fabs(output.rgba[i] - input.rgba[i]);
        EXPECT_GT(difference / double(input.rgba.size()), 0.01);
    }
}

}  // namespace
