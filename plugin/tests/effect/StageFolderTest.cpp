// The staged folder of each backend, laid out as an install, copied out of
// the build into a folder of its own: every program and library in it finds
// what it needs inside the copy (or on the system), and the test host renders
// a picture through the copied plug-in, reading no file of the build but the
// test host's own program and libraries (the stand-in's CUDA driver among
// them, which the host and the plug-in share as they would share a system's
// driver).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vorlance/tools/TestChart.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int exit_code = -1;
    std::string output;
};

// The program with its arguments and extra environment (which wins over the
// inherited one), run in `folder`, its output and errors together.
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
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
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

bool is_below(const fs::path& path, const fs::path& folder) {
    const std::string prefix = folder.string() + "/";
    return path.string().rfind(prefix, 0) == 0;
}

// A fresh folder of the system's temporary folder, outside the build, removed
// with everything in it at the end.
struct OutsideFolder {
    fs::path path;
    OutsideFolder() {
        std::string pattern = (fs::temp_directory_path() / "vorlance-stage-copy-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = fs::canonical(pattern);
    }
    ~OutsideFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// The files a program's loader resolves for it.
std::vector<fs::path> resolved_libraries(const fs::path& folder, const fs::path& program) {
    const ProgramRun listed = run_program(folder, {VORLANCE_DYNAMIC_LOADER, "--list", program.string()});
    EXPECT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_EQ(listed.output.find("not found"), std::string::npos) << listed.output;
    // "\tlibname.so => /resolved/path (0x...)"
    std::vector<fs::path> found;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t arrow = line.find(" => ");
        if (arrow == std::string::npos) continue;
        found.emplace_back(line.substr(arrow + 4, line.rfind(" (") - arrow - 4));
    }
    return found;
}

// Every file the traced processes opened or ran, as strace wrote the
// successful calls, made absolute against the folder they ran in.
std::set<fs::path> opened_files(const fs::path& trace, const fs::path& folder) {
    std::set<fs::path> files;
    const std::regex call(R"re(\b(?:open|openat|openat2|execve|execveat)\((?:[^,"]*, )?"([^"]+)")re");
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, call)) continue;
        const fs::path path = match[1].str();
        files.insert((path.is_absolute() ? path : folder / path).lexically_normal());
    }
    return files;
}

TEST(StageFolder, ACopyElsewhereLoadsNothingFromTheBuildAndRenders) {
    const OutsideFolder outside;
    ASSERT_FALSE(outside.path.empty()) << "no folder of the system's temporary folder";
    const fs::path build = fs::canonical(VORLANCE_BUILD_DIR);
    ASSERT_FALSE(is_below(outside.path, build)) << outside.path << " is inside the build";
    const fs::path chart = outside.path / "chart.png";
    vorlance::tools::write_png16(chart.string(), vorlance::tools::make_test_chart(192, 108));
    const vorlance::tools::Image input = vorlance::tools::read_png(chart.string());
    // What of the build the test host itself brings: its program and the
    // libraries it is linked with.
    std::set<fs::path> host_files = {fs::canonical(VORLANCE_TEST_HOST_PROGRAM)};
    for (const fs::path& library : resolved_libraries(outside.path, VORLANCE_TEST_HOST_PROGRAM))
        host_files.insert(fs::weakly_canonical(library));
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        const fs::path copy = outside.path / "moved install" / stage.name;
        fs::create_directories(copy.parent_path());
        fs::copy(stage.folder, copy, fs::copy_options::recursive);

        // What the system's loader resolves for each program and library:
        // inside the copy, or outside the build.
        size_t checked = 0;
        for (const auto& entry : fs::recursive_directory_iterator(copy)) {
            if (!entry.is_regular_file() || !is_elf(entry.path())) continue;
            SCOPED_TRACE(entry.path().filename().string());
            ++checked;
            for (const fs::path& resolved : resolved_libraries(outside.path, entry.path()))
                EXPECT_TRUE(is_below(resolved, copy) || !is_below(fs::weakly_canonical(resolved), build)) << resolved;
        }
        // The plug-in, its Pellara and Sondrel at least (and the CUDA
        // stand-in with its module in the CUDA folder).
        EXPECT_GE(checked, 3u);

        // The render, with every file it opens traced: its user folder and
        // PoCL's cache are the copy's neighbours.
        const fs::path rendered = outside.path / (std::string(stage.name) + "-rendered.png");
        const fs::path trace = outside.path / (std::string(stage.name) + "-files.trace");
        std::vector<std::string> environment = {"VORLANCE_USER_LOCAL=" + (outside.path / "user").string(),
                                                "POCL_CACHE_DIR=" + (outside.path / "pocl-cache").string()};
        // The leak check at exit stops the threads with the tracer's own
        // call, which a traced process cannot answer.
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            environment.push_back("ASAN_OPTIONS=" + std::string(asan) + ":detect_leaks=0");
        const ProgramRun render =
            run_program(outside.path,
                        {VORLANCE_STRACE, "-f", "-qq", "-z", "-e", "trace=open,openat,openat2,execve,execveat", "-o",
                         trace.string(), VORLANCE_TEST_HOST_PROGRAM, "--plugin", (copy / stage.plugin).string(),
                         "--render", chart.string(), "--output", rendered.string(), "--look", "print_colour_head"},
                        environment);
        ASSERT_EQ(render.exit_code, 0) << render.output;
        const std::set<fs::path> opened = opened_files(trace, outside.path);
        EXPECT_EQ(opened.count(copy / stage.plugin), 1u) << "the copied plug-in was loaded";
        for (const fs::path& file : opened) {
            if (is_below(file, build) && !host_files.count(fs::weakly_canonical(file)))
                ADD_FAILURE() << "read from the build: " << file;
        }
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
