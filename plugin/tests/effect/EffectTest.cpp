// The staged plug-in modules of both builds through the test host: what they
// export and register, the commands they dispatch, global set-up and
// set-down, and the tool profile catalogues they ship.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "ModuleHost.h"
#include "TestDir.h"
#include "UserProfiles.h"
#include "vorlance/plugin/Effect.h"
#include "vorlance/plugin/ToolProfiles.h"

namespace vorlance::plugin {
namespace {

using testhost::Host;
using testhost::ParamRecord;
using testing::load_module;
using testing::record_at;

struct Build {
    const char* name;
    const char* path;
    bool cuda;
};

const Build builds[] = {{"opencl", VORLANCE_TAVREL_OPENCL, false}, {"cuda", VORLANCE_TAVREL_CUDA, true}};

TEST(Effect, BothBuildsRegisterAndExportTheirEntryPoints) {
    for (const Build& build : builds) {
        SCOPED_TRACE(build.name);
        const auto library = load_module(build.path);
        EXPECT_EQ(library->path().substr(library->path().rfind('/') + 1),
                  testhost::plugin_file_name(build.cuda ? testhost::Backend::cuda : testhost::Backend::opencl));
        Host host(library);
        EXPECT_EQ(host.register_effect(), PF_Err_NONE);
        const testhost::Registration& r = host.registration();
        EXPECT_EQ(r.calls, 1);
        EXPECT_EQ(r.display_name, "Tavrel  v7.5.0-beta2");
        EXPECT_EQ(r.match_name, "Vorlance v7");
        EXPECT_EQ(r.category, "Film Emulation");
        EXPECT_EQ(r.entry_point_name, "EffectMain");
        EXPECT_EQ(r.kind, 0x65464B54);
        EXPECT_EQ(r.api_version_major, 13);
        EXPECT_EQ(r.api_version_minor, 25);
        EXPECT_EQ(r.reserved_info, 8);
        const auto* optimus = static_cast<const int32_t*>(library->symbol("NvOptimusEnablementCuda"));
        if (build.cuda) {
            ASSERT_NE(optimus, nullptr);
            EXPECT_EQ(*optimus, 1);
        } else {
            EXPECT_EQ(optimus, nullptr);
        }
        // Nothing of the libraries inside is exported.
        EXPECT_EQ(library->symbol("_ZN8vorlance6plugin11ParamsSetupEP9PF_InDataP10PF_OutData"), nullptr);
    }
}

TEST(Effect, GlobalSetUpAndSetDown) {
    for (const Build& build : builds) {
        SCOPED_TRACE(build.name);
        Host host(load_module(build.path));
        const auto setup = host.global_setup();
        EXPECT_EQ(setup.error, PF_Err_NONE);
        EXPECT_EQ(setup.out.my_version, 0x3A8600u);
        EXPECT_EQ(setup.out.out_flags, 0x2000004);
        EXPECT_EQ(setup.out.out_flags2, 0x2001400);
        EXPECT_TRUE(host.supported_pixel_formats().empty());
        // A repeated set-up replaces what the first made; a set-down after
        // it leaves commands that find nothing, and no suite held.
        EXPECT_EQ(host.global_setup().error, PF_Err_NONE);
        EXPECT_EQ(host.global_setdown().error, PF_Err_NONE);
        EXPECT_EQ(host.params_setup().error, PF_Err_NONE);
        const auto records = host.added_params();
        ASSERT_EQ(records.size(), 179u);
        EXPECT_EQ(record_at(records, 59).text(), "Custom");
        EXPECT_EQ(record_at(records, 3).text(), "Load profiles & restart plugin");
        auto params = host.default_params();
        EXPECT_EQ(host.update_params_ui(params).error, PF_Err_NONE);
        EXPECT_TRUE(host.unreleased_suites().empty());
    }
}

TEST(Effect, TheSecondHostGetsItsPixelFormatsOrError13) {
    Host host(load_module(VORLANCE_TAVREL_OPENCL));
    host.set_application_id(PF_APPL_ID_SECOND_HOST);
    EXPECT_EQ(host.global_setup().error, PF_Err_NONE);
    EXPECT_EQ(host.supported_pixel_formats(),
              (std::vector<uint32_t>{PrPixelFormat_VUYA_4444_32f, PrPixelFormat_BGRA_4444_32f,
                                     PrPixelFormat_VUYA_4444_8u, PrPixelFormat_BGRA_4444_8u}));
    host.set_suite_mode(PF_PIXEL_FORMAT_SUITE_NAME, testhost::SuiteMode::absent);
    const auto refused = host.global_setup();
    EXPECT_EQ(refused.error, PF_Err_MISSING_SUITE);
    EXPECT_EQ(refused.return_message(), "Not able to acquire AEFX Suite.");
    EXPECT_TRUE(refused.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    host.global_setdown();
    EXPECT_TRUE(host.unreleased_suites().empty());
}

TEST(Effect, CommandsItDoesNotTakeAnswerZeroAndTouchNothing) {
    Host host(load_module(VORLANCE_TAVREL_OPENCL));
    ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
    host.take_calls();
    for (const PF_Cmd cmd :
         {2, 5, 6, 7, 8, 9, 10, 12, 15, 16, 17, 18, 19, 20, 21, 22, 25, 26, 27, 28, 29, 30, 33, 40}) {
        SCOPED_TRACE(cmd);
        const auto result = host.send(cmd);
        EXPECT_EQ(result.error, PF_Err_NONE);
        EXPECT_EQ(result.out.num_params, 0);
        EXPECT_TRUE(host.take_calls().empty());
    }
    // The change rules answer 0 whatever happens inside.
    auto params = testhost::ParamArray(180);
    EXPECT_EQ(host.user_changed_param(params, 174).error, PF_Err_NONE);
    host.global_setdown();
}

// The plug-in file reported inside a folder with non-ASCII characters: its
// catalogues are read from there (the wide path comes as UTF-16).
TEST(Effect, TheInstallationFolderComesFromTheReportedPath) {
    const auto folder = vorlance::testing::fresh_test_dir() / "Programme \xC3\xA9t\xC3\xA9 \xE6\x98\xA0";
    const auto grain = folder / "Contents" / "Resources" / "profiles" / "grain";
    std::filesystem::create_directories(grain);
    std::filesystem::copy_file(std::string(VORLANCE_SHIPPED_PROFILES) + "/grain/index_film.json",
                               grain / "index_film.json");
    Host host(load_module(VORLANCE_TAVREL_OPENCL));
    host.set_reported_plugin_path((folder / "libTavrelOpenCL.so").string());
    ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
    ASSERT_EQ(host.params_setup().error, PF_Err_NONE);
    const auto records = host.added_params();
    EXPECT_EQ(record_at(records, 59).text(), "Custom | Fine 50 | Medium 250 | Coarse 500 | Reversal 100");
    // Only grain has a catalogue there.
    EXPECT_EQ(record_at(records, 72).text(), "Custom");
    host.global_setdown();
}

// Our own catalogues, as staged beside each build, read whole: every profile
// of every file is listed, and each tool's default item is a profile.
TEST(Effect, TheShippedCataloguesAreReadWhole) {
    const struct {
        const char* folder;
        const char* file;
        const char* group;
        size_t index;
    } tools[] = {
        {"grain", "index_film.json", "film", 59},        {"halation", "index_film.json", "film", 72},
        {"bloom", "index_film.json", "film", 86},        {"damage", "index_dirt.json", "dirt", 99},
        {"film_breath", "index_film.json", "film", 122}, {"gate_weave", "index_film.json", "film", 131},
    };
    for (const Build& build : builds) {
        SCOPED_TRACE(build.name);
        Host host(load_module(build.path));
        ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
        ASSERT_EQ(host.params_setup().error, PF_Err_NONE);
        const auto records = host.added_params();
        for (const auto& tool : tools) {
            SCOPED_TRACE(tool.folder);
            const std::string path =
                host.plugin()->folder() + "/Contents/Resources/profiles/" + tool.folder + "/" + tool.file;
            std::ifstream in(path);
            ASSERT_TRUE(in.is_open()) << path;
            const auto document = nlohmann::json::parse(in);
            const auto& catalogue = document.at(tool.group);
            std::string items = "Custom";
            int32_t default_item = 0;
            int32_t item = 1;
            for (const auto& profile : catalogue.at("profiles")) {
                items += " | " + profile.at("name").get<std::string>();
                ++item;
                if (profile.at("id") == catalogue.at("default_id")) default_item = item;
            }
            EXPECT_GE(item, 3);
            const ParamRecord& popup = record_at(records, tool.index);
            EXPECT_EQ(popup.text(), items);
            EXPECT_EQ(popup.def().u.pd.num_choices, item);
            EXPECT_GE(default_item, 2);
            EXPECT_EQ(popup.def().u.pd.default_item, default_item);
        }
        host.global_setdown();
    }
}

// A user's change reaches the change rules: with "Gang" on, moving one
// colour head slider moves the other two.
TEST(Effect, AUsersChangeRunsTheChangeRules) {
    Host host(load_module(VORLANCE_TAVREL_OPENCL));
    ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
    ASSERT_EQ(host.params_setup().error, PF_Err_NONE);
    auto params = host.default_params();
    params.set_checkbox(50, true);
    params.set_float(49, 12.3);
    EXPECT_EQ(host.user_changed_param(params, 49).error, PF_Err_NONE);
    EXPECT_EQ(params[47].u.fs_d.value, 12.300000190734863);
    EXPECT_EQ(params[48].change_flags, PF_ChangeFlag_CHANGED_VALUE);
    EXPECT_EQ(params[49].change_flags, 0);
    host.global_setdown();
}

// Both builds register the lists of the user's container and of their own
// device cache.
TEST(Effect, ThePopUpListsComeFromTheUsersContainerAndTheDeviceCache) {
    testing::UserProfiles profiles(vorlance::testing::fresh_test_dir(), plugin_container_id);
    profiles.vendor("va", "Alpha", "Alpha");
    profiles.model("m1", "va", "One", "One");
    profiles.camera("c1", "va", "m1", "Log | C");
    profiles.film("a-film", "A film");
    profiles.film("kodak-vision3-250d", "Vision3 250D");
    profiles.print("p1", "Print one");
    for (const Build& build : builds) {
        SCOPED_TRACE(build.name);
        Host host(load_module(build.path));
        ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
        ASSERT_EQ(host.params_setup().error, PF_Err_NONE);
        const auto records = host.added_params();
        const ParamRecord& camera = record_at(records, 3);
        EXPECT_EQ(camera.text(), "Camera not selected | Alpha / One / Log / C");
        EXPECT_EQ(camera.def().u.pd.num_choices, 2);
        EXPECT_EQ(camera.def().ui_flags, PF_PUI_DISABLED);
        EXPECT_EQ(camera.def().flags, PF_ParamFlag_SUPERVISE);
        const ParamRecord& film = record_at(records, 12);
        EXPECT_EQ(film.text(), "A film | Vision3 250D");
        EXPECT_EQ(film.def().u.pd.default_item, 2);
        EXPECT_EQ(film.def().u.pd.value, 2);
        EXPECT_EQ(record_at(records, 37).text(), "Linear | Cineon Film Log | Print one | Kodak Endura Glossy Paper");
        EXPECT_EQ(record_at(records, 2).def().u.pd.num_choices, 7);
        EXPECT_EQ(record_at(records, 33).text(), "Normal | Luma");
        EXPECT_EQ(record_at(records, 141).def().u.pd.default_item, 5);
        EXPECT_EQ(record_at(records, 142).def().u.pd.num_choices, 4);
        // One device on either backend here (PoCL's CPU device, the stand-in's
        // device): registered disabled.
        const ParamRecord& device = record_at(records, 177);
        EXPECT_EQ(device.def().u.pd.num_choices, 1);
        EXPECT_EQ(device.def().ui_flags, PF_PUI_DISABLED);
        if (build.cuda)
            EXPECT_EQ(device.text(), "Vorlance CPU stand-in");
        else
            EXPECT_FALSE(device.text().empty());
        EXPECT_EQ(host.global_setdown().error, PF_Err_NONE);
    }
}

}  // namespace
}  // namespace vorlance::plugin
