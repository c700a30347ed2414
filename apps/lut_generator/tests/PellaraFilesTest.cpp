// The files of Pellara's run on the backend this test program is linked
// with: the state file it reads (a regular file, never waited on), the LUT
// files it writes (through links, beside what an earlier writer left, into
// folders that refuse them, onto a full disk) and what the user is told when
// a file cannot be written, and the program cache folder it loads code from.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PellaraTestSupport.h"
#include "TestEnv.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/lut_generator/Pellara.h"

namespace vorlance::lut_generator {
namespace {

namespace fs = std::filesystem;
using namespace lut_testing;

// The exit code and every alert of one run, as one text.
std::string outcome_of(const ExportRun& run, const std::vector<std::string>& answer,
                       pellara_build_t build = this_build()) {
    RecordingDialogs dialogs;
    dialogs.answer = answer;
    const int code = run_pellara(run.options(), build, dialogs);
    std::string text = "exit " + std::to_string(code);
    for (const std::string& alert : dialogs.alerts) text += ", alert: " + alert;
    return text;
}

bool is_lut(const fs::path& path) {
    return read_file(path).find("LUT_3D_SIZE 17\r\n") != std::string::npos;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The tests run as root here, which writes into any folder: a child that
// gives up the power to pass over permissions (as every other user lacks
// it) meets a folder without write permission as a user does.
void give_up_permission_override() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    ::syscall(SYS_capset, &header, data);
}

TEST(PellaraStateFile, OnlyARegularFileIsReadAndNoneIsWaitedOn) {
    ExportRun run;
    const fs::path fifo = run.folder / "look-fifo.vlpreset";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = run.folder / "look-folder.vlpreset";
    fs::create_directories(folder);
    const fs::path link = run.folder / "look-link.vlpreset";
    fs::create_symlink(run.state_file, link);
    const struct {
        fs::path path;
        std::string outcome;
    } cases[] = {
        // No writer will ever open it: the run must not wait for one.
        {fifo, "exit -1, alert: Profile state file " + fifo.string() + " is not a regular file"},
        {folder, "exit -1, alert: Profile state file " + folder.string() + " is not a regular file"},
        {"/dev/zero", "exit -1, alert: Profile state file /dev/zero is not a regular file"},
        {run.folder / "missing.vlpreset",
         "exit -1, alert: Profile state file " + (run.folder / "missing.vlpreset").string() + " has not found"},
        // The plug-in's own file reached through a link is the look (the
        // dialog is cancelled).
        {link, "exit 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // In a child: a run that waits is stopped by the watchdog.
        const auto child = vorlance::testing::run_in_child(
            [&] {
                run.state_file = c.path;  // in the child only
                return outcome_of(run, {}, pellara_build_t::opencl);
            },
            std::chrono::seconds(20));
        ASSERT_TRUE(child.ended) << "the run waited on the state file";
        EXPECT_EQ(child.text, c.outcome);
    }
}

// A write failure says why, and leaves no file and no temporary behind.
TEST(PellaraTargets, AFileThatCannotBeWrittenSaysWhy) {
    ExportRun run;
    const fs::path existing = run.folder / "kept.cube";
    std::ofstream(existing) << "earlier file";
    const fs::path read_only = run.folder / "read-only";
    fs::create_directories(read_only);
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const fs::path a_folder = run.folder / "a-folder.cube";
    fs::create_directories(a_folder);
    const fs::path loop = run.folder / "loop.cube";
    fs::create_symlink(loop.filename(), loop);
    const struct {
        const char* name;
        std::string target;
        std::string outcome;
        bool reaches_the_gpu = false;
    } cases[] = {
        {"a folder that does not exist", "/nonexistent-folder/x.cube",
         "exit 0, alert: The LUT /nonexistent-folder/x.cube could not be written: the folder /nonexistent-folder "
         "does not exist"},
        {"a folder no one may write to", (read_only / "x.cube").string(),
         "exit 0, alert: The LUT " + (read_only / "x.cube").string() + " could not be written: the folder " +
             read_only.string() + " takes no new file: Permission denied"},
        {"a link that leads to itself", loop.string(),
         "exit 0, alert: The LUT " + loop.string() + " could not be written: the link " + loop.string() +
             " leads through too many links"},
        {"a folder in place of the file", a_folder.string(),
         "exit 0, alert: The LUT " + a_folder.string() + " could not be written: it could not replace " +
             a_folder.string() + ": Is a directory",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reaches_the_gpu) {
            EXPECT_EQ(outcome_of(run, {c.target}), c.outcome);
            continue;
        }
        // In a child that writes only where permissions allow (and, failing
        // before the GPU is used, starts no GPU runtime).
        const auto child = vorlance::testing::run_in_child(
            [&] {
                give_up_permission_override();
                return outcome_of(run, {c.target});
            },
            std::chrono::seconds(60));
        ASSERT_TRUE(child.ended) << "the run hung";
        EXPECT_EQ(child.text, c.outcome);
    }
    EXPECT_EQ(names_in(read_only), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_directory(a_folder));
    EXPECT_EQ(names_in(run.folder), (std::vector<std::string>{"VorlanceKernel_v7.fatbin", "a-folder.cube", "kept.cube",
                                                              "look.vlpreset", "loop.cube", "read-only"}));
    // An existing file is replaced by the complete new one.
    EXPECT_EQ(read_file(existing), "earlier file");
    EXPECT_EQ(outcome_of(run, {existing.string()}), "exit 0");
    EXPECT_TRUE(is_lut(existing));
}

// Two exports in a fresh process of this test program: the first, with
// room, compiles the GPU programs (which the OpenCL runtime does through
// files of its own) and writes `first`; the second, whose files may then hold
// `bytes` as on a full disk, writes `target`. A child forked after this
// process has started its GPU runtime cannot use one, so the child starts
// over with exec and runs the case PellaraFreshProcess.ExportsWhatItIsAsked
// alone; the second export's outcome comes back in a file.
std::string outcome_on_a_full_disk(const ExportRun& run, const fs::path& first, const fs::path& target, size_t bytes) {
    const fs::path result = run.root / "fresh-process-outcome";
    fs::remove(result);
    using vorlance::testing::ScopedEnv;
    const ScopedEnv state("VORLANCE_PELLARA_FRESH_STATE", run.state_file.string());
    const ScopedEnv folder("VORLANCE_PELLARA_FRESH_FOLDER", run.folder.string());
    const ScopedEnv with_room("VORLANCE_PELLARA_FRESH_FIRST", first.string());
    const ScopedEnv answer("VORLANCE_PELLARA_FRESH_TARGET", target.string());
    const ScopedEnv limit("VORLANCE_PELLARA_FRESH_BYTES", std::to_string(bytes));
    const ScopedEnv outcome("VORLANCE_PELLARA_FRESH_RESULT", result.string());
    const auto child = vorlance::testing::run_case_in_fresh_process("PellaraFreshProcess.ExportsWhatItIsAsked");
    if (!child.started) return "no child process";
    if (!child.ended) return "the run hung";
    if (!fs::exists(result)) return "no outcome; the child ended with status " + std::to_string(child.status);
    return read_file(result);
}

// The exports outcome_on_a_full_disk asks for; skipped in every other run.
TEST(PellaraFreshProcess, ExportsWhatItIsAsked) {
    const char* target = std::getenv("VORLANCE_PELLARA_FRESH_TARGET");
    if (!target) GTEST_SKIP() << "the exports another case runs in a fresh process";
    pellara_options_t options;
    options.profile_state_file = std::getenv("VORLANCE_PELLARA_FRESH_STATE");
    options.container = vorlance::testing::test_container_id;
    options.installation_path = std::getenv("VORLANCE_PELLARA_FRESH_FOLDER");
    options.gpu_lib_path = test::is_cuda() ? test_module() : options.installation_path + "/VorlanceKernel_v7.fatbin";
    const auto export_to = [&](const std::string& path) {
        RecordingDialogs dialogs;
        dialogs.answer = {path};
        const int code = run_pellara(options, this_build(), dialogs);
        std::string text = "exit " + std::to_string(code);
        for (const std::string& alert : dialogs.alerts) text += ", alert: " + alert;
        return text;
    };
    std::string text = export_to(std::getenv("VORLANCE_PELLARA_FRESH_FIRST"));
    if (text == "exit 0")
        text = vorlance::testing::with_file_size_limit(std::stoul(std::getenv("VORLANCE_PELLARA_FRESH_BYTES")),
                                                       [&] { return export_to(target); });
    else
        text = "the export with room: " + text;
    std::ofstream(std::getenv("VORLANCE_PELLARA_FRESH_RESULT"), std::ios::binary) << text;
}

// A full disk: a process whose files may hold 100 KB (the databases fit, the
// LUT of 17 points does not) cannot write the LUT over an existing file: the
// alert says why, the existing file keeps its bytes and no temporary is left.
TEST(PellaraTargets, AFullDiskLeavesTheExistingFileWhole) {
    ExportRun run;
    const fs::path existing = run.folder / "kept.cube";
    std::ofstream(existing) << "earlier file";
    EXPECT_EQ(
        outcome_on_a_full_disk(run, run.folder / "first.cube", existing, 100 * 1024),
        "exit 0, alert: The LUT " + existing.string() + " could not be written: writing it failed: File too large");
    EXPECT_TRUE(is_lut(run.folder / "first.cube"));
    EXPECT_GT(fs::file_size(run.folder / "first.cube"), 100u * 1024);
    EXPECT_EQ(read_file(existing), "earlier file");
    EXPECT_EQ(names_in(run.folder),
              (std::vector<std::string>{"VorlanceKernel_v7.fatbin", "first.cube", "kept.cube", "look.vlpreset"}));
}

// A link chosen as the target is written through: the file it leads to gets
// the LUT, with the permissions it had, and the link stays a link.
TEST(PellaraTargets, ALinkIsWrittenThroughAndStaysALink) {
    ExportRun run;
    const fs::path elsewhere = run.folder / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path real = elsewhere / "real.cube";
    std::ofstream(real) << "earlier file";
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path absolute = run.folder / "absolute.cube";
    fs::create_symlink(real, absolute);
    const fs::path relative = run.folder / "relative.cube";
    fs::create_symlink("elsewhere/real.cube", relative);
    const fs::path chained = run.folder / "chained.cube";
    fs::create_symlink("relative.cube", chained);
    const fs::path dangling = run.folder / "dangling.cube";
    fs::create_symlink("elsewhere/new.cube", dangling);

    const struct {
        fs::path link;
        fs::path written;
    } cases[] = {{absolute, real}, {relative, real}, {chained, real}, {dangling, elsewhere / "new.cube"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.string());
        const fs::path points_to = fs::read_symlink(c.link);
        if (fs::exists(c.written)) std::ofstream(c.written, std::ios::trunc) << "earlier file";
        EXPECT_EQ(outcome_of(run, {c.link.string()}), "exit 0");
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_EQ(fs::read_symlink(c.link), points_to);
        EXPECT_TRUE(is_lut(c.written));
    }
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names_in(elsewhere), (std::vector<std::string>{"new.cube", "real.cube"}));
}

// What a writer killed on its way left beside the target goes with the next
// write of that target, and only that: other names, other targets, links and
// a temporary a writer at work still holds stay.
TEST(PellaraTargets, TheNextWriteRemovesWhatAKilledWriterLeft) {
    ExportRun run;
    const fs::path folder = run.folder / "luts";
    fs::create_directories(folder);
    const fs::path victim = run.folder / "victim";
    std::ofstream(victim) << "victim's own bytes";
    const std::vector<std::string> left = {".a.cube.pellara-Ab3xY9", ".a.cube.pellara-000000"};
    const std::vector<std::string> kept = {
        ".a.cube.pellara-Ab3xY",  // not the six characters
        ".a.cube.pellara-Ab3xY9z",
        ".a.cube.pellara-Ab3.Y9",
        "a.cube.pellara-Ab3xY9",
        ".b.cube.pellara-Ab3xY9",
        ".pellara-Ab3xY9",  // the pattern of no target
        "notes.txt",
    };
    for (const std::string& name : left) std::ofstream(folder / name) << "left by a killed writer";
    for (const std::string& name : kept) std::ofstream(folder / name) << "someone's file";
    const std::string link = ".a.cube.pellara-Link01";
    fs::create_symlink(victim, folder / link);
    // A writer at work holds its temporary locked.
    const std::string busy = ".a.cube.pellara-Busy01";
    std::ofstream(folder / busy) << "being written";
    const int held = ::open((folder / busy).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_EQ(outcome_of(run, {(folder / "a.cube").string()}), "exit 0");
    ::close(held);
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {link, busy, "a.cube"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder), expected);
    EXPECT_EQ(read_file(victim), "victim's own bytes");
    EXPECT_TRUE(is_lut(folder / "a.cube"));
}

// The OpenCL build loads the programs of its cache folder as code: only a
// folder of the user's own serves (one open to others is closed first);
// Pellara makes none.
TEST(PellaraProgramCache, OnlyAFolderOfTheUsersOwnIsUsed) {
    const std::string module = gpu_library_path();
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& elsewhere)> arrange;
        bool used;
    };
    const std::vector<Case> cases = {
        {"a folder of the user's own", [](const fs::path& f, const fs::path&) { fs::create_directory(f); }, true},
        {"a folder open to others",
         [](const fs::path& f, const fs::path&) {
             fs::create_directory(f);
             fs::permissions(f, fs::perms::all);
         },
         true},
        {"no folder", [](const fs::path&, const fs::path&) {}, false},
        {"a link to a folder elsewhere",
         [](const fs::path& f, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, f); }, false},
        {"a file", [](const fs::path& f, const fs::path&) { std::ofstream(f) << "not a folder"; }, false},
        {"a folder of another user",
         [](const fs::path& f, const fs::path&) {
             fs::create_directory(f);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
             }
         },
         ::geteuid() != 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportRun run;
        const fs::path folder = run.container / "opencl_cache";
        const fs::path elsewhere = run.folder / "planted";
        fs::create_directories(elsewhere);
        c.arrange(folder, elsewhere);
        EXPECT_EQ(outcome_of(run, {}, pellara_build_t::opencl), "exit 0");  // the dialog cancelled
        EXPECT_EQ(gpu_library_path(), c.used ? folder.string() : std::string());
        if (c.used) {
            EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
        }
        EXPECT_EQ(fs::exists(fs::symlink_status(folder)), std::string(c.name) != "no folder");
        set_gpu_library_path(module);
    }
}

}  // namespace
}  // namespace vorlance::lut_generator
