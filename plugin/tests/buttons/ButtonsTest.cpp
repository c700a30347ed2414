// The "Export LUT" and "Check Profiles" buttons of both staged builds,
// pressed through the test host, with the recording child standing in for
// the LUT generator and the profile fetcher in a plug-in folder of the
// test's own: the arguments each program receives, the state file the LUT
// generator gets (owner-only, never a planted link, gone afterwards, and the
// look of the parameters), and the cases in which nothing may start.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "ChildRecord.h"
#include "TestDir.h"
#include "TestEnv.h"
#include "UserProfiles.h"
#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/plugin/Effect.h"
#include "vorlance/plugin/Lists.h"
#include "vorlance/plugin/Params.h"
#include "vorlance/plugin/PluginPaths.h"
#include "vorlance/plugin/StateWriter.h"
#include "vorlance/state/StateReader.h"
#include "vorlance/testhost/Host.h"
#include "vorlance/user/StateProfiles.h"

namespace vorlance::plugin {
namespace {

namespace fs = std::filesystem;
using testhost::Host;
using testhost::ParamArray;
using vorlance::testing::read_record;
using vorlance::testing::Record;
using vorlance::testing::ScopedEnv;

struct Build {
    const char* name;
    const char* path;
    bool cuda;
};

const Build builds[] = {{"opencl", VORLANCE_TAVREL_OPENCL, false}, {"cuda", VORLANCE_TAVREL_CUDA, true}};

std::shared_ptr<testhost::PluginLibrary> load_module(const std::string& path) {
    auto library = testhost::PluginLibrary::Make(path);
    if (!library) throw std::runtime_error(library.error().message());
    return *library;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
    return found;
}

class Buttons : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(install / "Contents" / "Resources");
        fs::copy(VORLANCE_SHIPPED_PROFILES, install / "Contents" / "Resources" / "profiles",
                 fs::copy_options::recursive);
        fs::copy_file(VORLANCE_RECORDING_CHILD, install / lut_generator_file_name);
        fs::copy_file(VORLANCE_RECORDING_CHILD, install / profile_fetcher_file_name);
        fs::create_directories(tmp);
        profiles.film("a-film", "A film");
        profiles.film("kodak-vision3-250d", "Vision3 250D");
        profiles.print("p1", "Print one");
    }

    // The build loaded as if installed in `install`, set up, its parameters
    // registered.
    std::unique_ptr<Host> set_up(const Build& build) {
        auto host = std::make_unique<Host>(load_module(build.path));
        host->set_reported_plugin_path((install / fs::path(build.path).filename()).string());
        EXPECT_EQ(host->global_setup().error, PF_Err_NONE);
        EXPECT_EQ(host->params_setup().error, PF_Err_NONE);
        return host;
    }

    // A look that differs from the defaults in several groups.
    static void change(ParamArray& params) {
        params.set_float(param::print_exposure, 0.75);
        params.set_popup(param::grain_profile, 2);
        params.set_checkbox(param::grain_enable, true);
        params.set_float(param::color_head_yellow, 12.5);
        params.set_popup(param::print_profile, 3);
        params.set_popup(param::perforation_mode, 3);
    }

    // The document the plug-in's own libraries write for these parameters
    // in this process, over the same container and installation.
    std::string expected_document(const Build& build, const ParamArray& params) {
        set_plugin_paths(install.string(), build.cuda);
        install_list_factories();
        make_controllers(profiles.user);
        State state;
        ParamArray copy = params;
        fill_state_from_params(state, copy.pointers());
        std::ostringstream text;
        EXPECT_FALSE(write_state_json(state, text, *profiles.user));
        delete_controllers();
        return text.str();
    }

    Record press(Host& host, ParamArray& params, int32_t index) {
        fs::remove(record_file);
        fs::remove(record_file.string() + ".copy");
        EXPECT_EQ(host.user_changed_param(params, index).error, PF_Err_NONE);
        return read_record(record_file);
    }

    fs::path dir = vorlance::testing::fresh_test_dir();
    fs::path install = dir / "Tavrel \"install\" folder";
    fs::path tmp = dir / "tmp";
    fs::path record_file = dir / "record";
    testing::UserProfiles profiles{dir / "user", plugin_container_id};
    ScopedEnv tmpdir{"TMPDIR", tmp.string()};
    ScopedEnv record{"VORLANCE_RECORD_FILE", record_file.string()};
    ScopedEnv copy_after{"VORLANCE_RECORD_COPY_AFTER", "--profile-state-file"};
    ScopedEnv exit_code{"VORLANCE_RECORD_EXIT", nullptr};
    ScopedEnv sleep{"VORLANCE_RECORD_SLEEP_MS", nullptr};
};

TEST_F(Buttons, ExportLutHandsTheLookToTheLutGenerator) {
    for (const Build& build : builds) {
        SCOPED_TRACE(build.name);
        auto host = set_up(build);
        ParamArray params = host->default_params();
        change(params);
        const ParamArray before = params;
        const Record received = press(*host, params, param::export_lut);
        ASSERT_TRUE(received.complete);
        ASSERT_EQ(received.arguments.size(), 10u);
        const std::string& state_path = received.arguments[1];
        // <TMPDIR>/<container id>_<seconds>_<six characters>.vlpreset
        const std::string prefix = tmp.string() + "/" + plugin_container_id + "_";
        ASSERT_EQ(state_path.substr(0, prefix.size()), prefix);
        EXPECT_TRUE(std::regex_match(state_path.substr(prefix.size()), std::regex("[0-9]+_[A-Za-z0-9]{6}\\.vlpreset")))
            << state_path;
        const std::vector<std::string> expected = {"--profile-state-file",
                                                   state_path,
                                                   "--container",
                                                   plugin_container_id,
                                                   "--title",
                                                   "Vorlance LUT Generator",
                                                   "--gpu-lib-path",
                                                   build.cuda ? (install / "VorlanceKernel_v7.fatbin").string() : "",
                                                   "--installation-path",
                                                   install.string()};
        EXPECT_EQ(received.arguments, expected);
        // The generator found an owner-only regular file of its own...
        EXPECT_EQ(received.fields.at("copy"), "600");
        // ...and once it has exited, nothing is left.
        EXPECT_TRUE(entries(tmp).empty());

        // The file holds the look of the parameters, as the LUT generator
        // reads it back.
        const std::string document = read_text(record_file.string() + ".copy");
        EXPECT_TRUE(document == expected_document(build, before));
        State read;
        std::istringstream in(document);
        const auto catalogue =
            std::make_shared<processor::video::StreamInputPlugin>(processor::video::StreamInputSettings{0, true, true});
        const Error loaded = load_state(read, in, *profiles.user, catalogue);
        ASSERT_FALSE(loaded) << loaded.message();
        EXPECT_EQ(read.print_options.exposure, 0.75f);
        EXPECT_EQ(read.print_options.color_head.yellow.value, 12.5f);
        EXPECT_EQ(read.print_options.print_media.profile.id, "p1");
        EXPECT_EQ(read.overscan.perforation_mode, 2);
        EXPECT_EQ(read.film.profile.id, "kodak-vision3-250d");
        EXPECT_TRUE(read.film.profile.is_exist);
        EXPECT_EQ(read.film.profile.storage_dir_path, profiles.container);
        // The grain of the shipped catalogue's first profile.
        std::ifstream grain(std::string(VORLANCE_SHIPPED_PROFILES) + "/grain/index_film.json");
        const auto catalogue_json = nlohmann::json::parse(grain);
        EXPECT_EQ(read.grain_options.amount.value,
                  catalogue_json.at("film").at("profiles").at(0).at("profile").at("amount").at("value").get<float>());

        // The button changes no parameter.
        for (size_t i = 1; i < params.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(params[i].change_flags, 0);
            EXPECT_EQ(params[i].u.fs_d.value, before[i].u.fs_d.value);
            EXPECT_EQ(params[i].u.pd.value, before[i].u.pd.value);
        }
        EXPECT_EQ(host->global_setdown().error, PF_Err_NONE);
    }
}

TEST_F(Buttons, CheckProfilesStartsTheProfileFetcherForTheContainer) {
    for (const Build& build : builds) {
        SCOPED_TRACE(build.name);
        auto host = set_up(build);
        ParamArray params = host->default_params();
        const Record received = press(*host, params, param::check_profiles);
        ASSERT_TRUE(received.complete);
        EXPECT_EQ(received.arguments,
                  (std::vector<std::string>{"--container", plugin_container_id, "--title", "Tavrel Ae/Pr"}));
        EXPECT_EQ(received.fields.count("copy"), 0u);
        EXPECT_TRUE(entries(tmp).empty());
        EXPECT_EQ(host->global_setdown().error, PF_Err_NONE);
    }
}

// Two exports in one second each get a file of their own.
TEST_F(Buttons, EveryExportGetsAFileOfItsOwn) {
    auto host = set_up(builds[0]);
    ParamArray params = host->default_params();
    const std::string first = press(*host, params, param::export_lut).arguments.at(1);
    const std::string second = press(*host, params, param::export_lut).arguments.at(1);
    EXPECT_NE(first, second);
    EXPECT_TRUE(entries(tmp).empty());
}

// Links planted under the names an export could take (the container id and
// the seconds of the next moments, with and without a suffix) are neither
// followed nor replaced: the victim keeps its bytes, and the generator gets
// a regular file.
TEST_F(Buttons, PlantedLinksAreNotFollowed) {
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "victim's own bytes";
    const std::time_t now = std::time(nullptr);
    std::vector<fs::path> links;
    for (std::time_t seconds = now - 1; seconds <= now + 20; ++seconds) {
        const std::string stem = std::string(plugin_container_id) + "_" + std::to_string(seconds);
        for (const std::string& name : {stem + ".vlpreset", stem + "_XXXXXX.vlpreset", stem + "_aaaaaa.vlpreset"}) {
            links.push_back(tmp / name);
            fs::create_symlink(victim, links.back());
        }
    }
    auto host = set_up(builds[0]);
    ParamArray params = host->default_params();
    const Record received = press(*host, params, param::export_lut);
    ASSERT_TRUE(received.complete);
    EXPECT_EQ(received.fields.at("copy"), "600");
    EXPECT_EQ(read_text(victim), "victim's own bytes");
    for (const fs::path& link : links) EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(entries(tmp).size(), links.size());
}

// The children of a process, from /proc.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string state;
        pid_t ppid = 0;
        // The command is in parentheses and may hold blanks: read past them.
        std::string line;
        if (!std::getline(stat, line)) continue;
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        if (rest >> state >> ppid && ppid == parent) children.push_back(pid_t(std::stol(name)));
    }
    return children;
}

// A signal that reaches the host while the LUT generator runs (Ctrl-C in the
// terminal reaches both) leaves no state file behind, and still ends the host
// as it would have; a host that handles the signal itself keeps its way, and
// the export goes on to its end.
TEST_F(Buttons, ASignalWhileTheGeneratorRunsLeavesNoStateFile) {
    const struct {
        const char* name;
        int signal;
        bool host_handles;
    } cases[] = {
        {"interrupt", SIGINT, false},
        {"termination", SIGTERM, false},
        {"hang-up", SIGHUP, false},
        {"termination the host handles", SIGTERM, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("VORLANCE_RECORD_SLEEP_MS", c.host_handles ? "1500" : "60000", 1);
        fs::remove(record_file);
        const pid_t host_process = ::fork();
        ASSERT_GE(host_process, 0);
        if (host_process == 0) {
            ::setpgid(0, 0);
            static std::atomic<bool> handled{false};
            if (c.host_handles) std::signal(c.signal, [](int) { handled = true; });
            auto host = set_up(builds[0]);
            ParamArray params = host->default_params();
            const PF_Err error = host->user_changed_param(params, param::export_lut).error;
            ::_exit(error == PF_Err_NONE && handled ? 0 : 1);
        }
        ::setpgid(host_process, host_process);
        // Once the generator runs, its state file is in the temporary folder.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (children_of(host_process).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_FALSE(children_of(host_process).empty()) << "the generator never started";
        EXPECT_EQ(entries(tmp).size(), 1u);
        // The host's handler takes the signal alone; otherwise the whole
        // group gets it, as from a terminal.
        ::kill(c.host_handles ? host_process : -host_process, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(host_process, &status, 0), host_process);
        if (c.host_handles) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_TRUE(read_record(record_file).complete);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        EXPECT_TRUE(entries(tmp).empty());
    }
    ::unsetenv("VORLANCE_RECORD_SLEEP_MS");
}

// Cases in which the LUT generator must not run on a file, or cannot run:
// the button still answers 0, and no state file is left behind.
TEST_F(Buttons, NothingStartsAndNothingIsLeftWhenTheExportCannotGoOn) {
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool child_runs;
    } cases[] = {
        {"the LUT generator is missing", [this] { fs::remove(install / lut_generator_file_name); }, false},
        {"TMPDIR names no folder", [this] { fs::remove_all(tmp); }, false},
        {"the state file cannot be written whole",
         [] {
             // Files of this process may hold 1000 bytes; the look is longer.
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{1000, RLIM_INFINITY};
             ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
         },
         false},
        {"the LUT generator fails", [] { ::setenv("VORLANCE_RECORD_EXIT", "3", 1); }, true},
    };
    rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    auto host = set_up(builds[0]);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParamArray params = host->default_params();
        c.arrange();
        fs::remove(record_file);
        EXPECT_EQ(host->user_changed_param(params, param::export_lut).error, PF_Err_NONE);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        EXPECT_EQ(fs::exists(record_file), c.child_runs);
        if (fs::exists(tmp)) {
            EXPECT_TRUE(entries(tmp).empty());
        }
        // Back to a working installation for the next case.
        fs::create_directories(tmp);
        if (!fs::exists(install / lut_generator_file_name))
            fs::copy_file(VORLANCE_RECORDING_CHILD, install / lut_generator_file_name);
        ::unsetenv("VORLANCE_RECORD_EXIT");
    }
    // The profile fetcher missing: nothing runs, and the button answers 0.
    fs::remove(install / profile_fetcher_file_name);
    ParamArray params = host->default_params();
    fs::remove(record_file);
    EXPECT_EQ(host->user_changed_param(params, param::check_profiles).error, PF_Err_NONE);
    EXPECT_FALSE(fs::exists(record_file));
}

}  // namespace
}  // namespace vorlance::plugin
