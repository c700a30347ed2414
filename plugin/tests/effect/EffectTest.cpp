// The staged plug-in modules of both builds through the test host: what they
// export and register, the commands they dispatch, global set-up and
// set-down, and the tool profile catalogues they ship.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "ModuleHost.h"
#include "SqliteCli.h"
#include "TestDir.h"
#include "TestEnv.h"
#include "UserProfiles.h"
#include "vorlance/plugin/Effect.h"
#include "vorlance/plugin/ToolProfiles.h"

namespace vorlance::plugin {
namespace {

using testhost::Host;
using testhost::ParamRecord;
using testing::load_module;
using testing::record_at;

// One staged module as the tests loop over it. `name` labels failures through SCOPED_TRACE, and
// `cuda` picks the expectations that differ between the builds: file name, exported symbol, GPU
// framework and device name.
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
        // The part after the last slash is the file name. For a path without a slash, rfind gives
        // npos, npos + 1 wraps to 0, and substr keeps the whole string.
        EXPECT_EQ(library->path().substr(library->path().rfind('/') + 1),
                  testhost::plugin_file_name(build.cuda ? testhost::Backend::cuda : testhost::Backend::opencl));
        Host host(library);
        EXPECT_EQ(host.register_effect(), PF_Err_NONE);
        const testhost::Registration& r = host.registration();
        EXPECT_EQ(r.calls, 1);
        // The comparison is exact, so the two blanks before the version belong to the expected
        // name.
        EXPECT_EQ(r.display_name, "Tavrel  v7.5.0-beta2");
        EXPECT_EQ(r.match_name, "Vorlance v7");
        EXPECT_EQ(r.category, "Film Emulation");
        EXPECT_EQ(r.entry_point_name, "EffectMain");
        EXPECT_EQ(r.kind, 0x65464B54);
        EXPECT_EQ(r.api_version_major, 13);
        EXPECT_EQ(r.api_version_minor, 25);
        EXPECT_EQ(r.reserved_info, 8);
        // The symbol is a variable, not a function: the lookup gives its address, and the value
        // has to be read through the pointer. That is why the CUDA branch asserts that it is not
        // null before dereferencing, while the OpenCL module must not export the name at all.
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
        // This host keeps its default application id, for which no pixel formats are registered.
        // The test with the second host's id expects four.
        EXPECT_TRUE(host.supported_pixel_formats().empty());
        // A repeated set-up replaces what the first made; a set-down after
        // it leaves commands that find nothing, and no suite held.
        EXPECT_EQ(host.global_setup().error, PF_Err_NONE);
        EXPECT_EQ(host.global_setdown().error, PF_Err_NONE);
        EXPECT_EQ(host.params_setup().error, PF_Err_NONE);
        const auto records = host.added_params();
        // The count stays 179 even with the lists gone, as after a failed set-up further down: a
        // pop-up with nothing to list is still registered, so the parameter indexes used
        // throughout these tests do not shift.
        ASSERT_EQ(records.size(), 179u);
        EXPECT_EQ(record_at(records, 59).text(), "Custom");
        EXPECT_EQ(record_at(records, 3).text(), "Load profiles & restart plugin");
        auto params = host.default_params();
        // The update runs on an effect that has been set down, so it must not reach for lists that
        // global set-down released.
        EXPECT_EQ(host.update_params_ui(params).error, PF_Err_NONE);
        EXPECT_TRUE(host.unreleased_suites().empty());
    }
}

// The user container lives from global set-up to set-down; a repeated
// set-up releases the first one's.
TEST(Effect, TheUserContainerIsReleasedAtSetDown) {
    testing::UserProfiles profiles(vorlance::testing::fresh_test_dir(), plugin_container_id);
    const auto library = load_module(VORLANCE_TAVREL_FIXTURE);
    // Two argument-less functions that the fixture module exports for this test. `watch` marks the
    // container that exists at the moment and answers false if there is none; `lives` tells
    // whether the marked one is still there. Symbols come as untyped pointers, hence the casts.
    const auto watch = reinterpret_cast<bool (*)()>(library->symbol("vorlance_fixture_watch_user"));
    const auto lives = reinterpret_cast<bool (*)()>(library->symbol("vorlance_fixture_watched_user_lives"));
    ASSERT_TRUE(watch && lives);
    Host host(library);
    EXPECT_FALSE(watch());
    ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
    ASSERT_TRUE(watch());
    ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
    // The watch still points at the container of the first set-up, so false here means that the
    // second set-up let go of it and did not leak it.
    EXPECT_FALSE(lives()) << "the first set-up's container was released";
    // A fresh watch is needed before set-down: without it the next `lives` would speak of the
    // first container, which is gone already, and would pass whatever set-down did.
    ASSERT_TRUE(watch());
    EXPECT_EQ(host.global_setdown().error, PF_Err_NONE);
    EXPECT_FALSE(lives());
    EXPECT_FALSE(watch());
}

// A set-up whose user container cannot be made still answers 0, and every
// later command finds the lists of the container empty and answers as usual;
// the next set-up that finds the container lists its profiles again.
TEST(Effect, CommandsAfterAPartFailedSetUpFindNothingAndAnswer) {
    const auto root = vorlance::testing::fresh_test_dir();
    testing::UserProfiles profiles(root, plugin_container_id);
    profiles.film("a-film", "A film");
    // A regular file used as a parent folder. No directory can be created below it, whatever
    // rights the test runs with, so the failure does not depend on permission bits that a
    // privileged user would pass.
    const auto not_a_folder = root / "a file";
    std::ofstream(not_a_folder) << "x";
    for (const Build& build : builds) {
        SCOPED_TRACE(build.name);
        Host host(load_module(build.path));
        {
            // The override covers the first set-up alone. It ends with the block, so the second
            // set-up in this round finds the container of `profiles` again, without the module
            // being loaded anew.
            vorlance::testing::ScopedEnv user_local("VORLANCE_USER_LOCAL", (not_a_folder / "below").string());
            ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
        }
        ASSERT_EQ(host.params_setup().error, PF_Err_NONE);
        auto records = host.added_params();
        ASSERT_EQ(records.size(), 179u);
        EXPECT_EQ(record_at(records, 3).text(), "Load profiles & restart plugin");
        EXPECT_EQ(record_at(records, 12).text(), "Load profiles & restart plugin");
        // Lists of no container are there as ever.
        EXPECT_EQ(record_at(records, 33).text(), "Normal | Luma");
        auto params = host.default_params();
        EXPECT_EQ(host.update_params_ui(params).error, PF_Err_NONE);
        // Item 2 lies past the end of a pop-up that holds just the notice. The change command has
        // to cope with a choice that matches no entry and still answer 0.
        params.set_popup(12, 2);
        EXPECT_EQ(host.user_changed_param(params, 12).error, PF_Err_NONE);
        testhost::PreRenderCall pre;
        pre.checkout = PF_CheckoutResult{PF_Rect{0, 0, 8, 8}, PF_Rect{0, 0, 8, 8}};
        EXPECT_EQ(host.smart_pre_render(pre).error, PF_Err_NONE);
        EXPECT_EQ(host.about().error, PF_Err_NONE);

        ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
        ASSERT_EQ(host.params_setup().error, PF_Err_NONE);
        records = host.added_params();
        // The list is read again at set-up and not kept from the failed one: the same index that
        // showed the notice now shows the film.
        EXPECT_EQ(record_at(records, 12).text(), "A film");
        EXPECT_EQ(host.global_setdown().error, PF_Err_NONE);
        EXPECT_TRUE(host.unreleased_suites().empty());
    }
}

// The formats are compared as a vector, so their order counts as well: the two 32-bit float
// formats come before the two 8-bit ones, and VUYA before BGRA within each pair.
TEST(Effect, TheSecondHostGetsItsPixelFormatsOrError13) {
    Host host(load_module(VORLANCE_TAVREL_OPENCL));
    host.set_application_id(PF_APPL_ID_SECOND_HOST);
    EXPECT_EQ(host.global_setup().error, PF_Err_NONE);
    EXPECT_EQ(host.supported_pixel_formats(),
              (std::vector<uint32_t>{PrPixelFormat_VUYA_4444_32f, PrPixelFormat_BGRA_4444_32f,
                                     PrPixelFormat_VUYA_4444_8u, PrPixelFormat_BGRA_4444_8u}));
    // The suite is taken away after a set-up that worked, so the refusal comes from a repeated
    // set-up. The set-down that follows must still leave no suite held.
    host.set_suite_mode(PF_PIXEL_FORMAT_SUITE_NAME, testhost::SuiteMode::absent);
    const auto refused = host.global_setup();
    EXPECT_EQ(refused.error, PF_Err_MISSING_SUITE);
    EXPECT_EQ(refused.return_message(), "Not able to acquire AEFX Suite.");
    // The flag asks the host to show the return message to the user; without it the text would be
    // filled in but not displayed.
    EXPECT_TRUE(refused.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    host.global_setdown();
    EXPECT_TRUE(host.unreleased_suites().empty());
}

// Every selector from 0 to 40 in one table: what it answers, whether the
// effect may call the host for it, and whether it may change the out record.
// The renders (11, 24, 31) are left out: they need worlds and parameters.
TEST(Effect, DispatchOverEverySelector) {
    struct Row {
        PF_Cmd cmd;
        PF_Err result;
        // The two flags are permissions, not demands. With false, the loop checks that no host
        // call was made or that the out record is unchanged; with true, that check is skipped and
        // nothing requires a call or a change.
        bool talks_to_host;
        bool writes_out_record;
    };
    std::vector<Row> rows = {
        {PF_Cmd_ABOUT, PF_Err_NONE, true, true},
        {PF_Cmd_GLOBAL_SETUP, PF_Err_NONE, true, true},
        {PF_Cmd_GLOBAL_SETDOWN, PF_Err_NONE, false, false},
        {PF_Cmd_PARAMS_SETUP, PF_Err_NONE, true, true},
        {PF_Cmd_UPDATE_PARAMS_UI, PF_Err_NONE, true, false},
    };
    // Selectors for which the effect has nothing to do: each must answer 0 without a host call and
    // with the out record untouched.
    for (const PF_Cmd cmd : {2,  5,  6,  7,  8,  9,  10, 12, 15, 16, 17, 18, 19, 20, 21,
                             22, 25, 26, 27, 28, 29, 30, 33, 34, 35, 36, 37, 38, 39, 40})
        rows.push_back({cmd, PF_Err_NONE, false, false});
    for (const Build& build : builds) {
        SCOPED_TRACE(build.name);
        Host host(load_module(build.path));
        ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
        ASSERT_EQ(host.params_setup().error, PF_Err_NONE);
        auto params = host.default_params();
        // The rows share one host and run in order, so each command meets the state its
        // predecessors left. The global set-up row, for example, is a repeated set-up, because the
        // host was set up before the loop.
        for (const Row& row : rows) {
            SCOPED_TRACE(row.cmd);
            // Emptying the log here leaves in it just the calls of this row's command when it is
            // read again below.
            host.take_calls();
            // A copy taken before the command. Comparing with it, not with fixed numbers, lets the
            // check hold for whatever values the earlier rows left in the record.
            const PF_OutData before = host.effect_out_data();
            const auto result = row.cmd == PF_Cmd_UPDATE_PARAMS_UI ? host.update_params_ui(params)
                                                                   : host.send(row.cmd, params.pointers());
            EXPECT_EQ(result.error, row.result);
            if (!row.talks_to_host) {
                EXPECT_TRUE(host.take_calls().empty());
            }
            if (!row.writes_out_record) {
                EXPECT_EQ(result.out.my_version, before.my_version);
                EXPECT_EQ(result.out.out_flags, before.out_flags);
                EXPECT_EQ(result.out.out_flags2, before.out_flags2);
                EXPECT_EQ(result.out.num_params, before.num_params);
                EXPECT_EQ(result.return_message(), "");
            }
            // Set-down and set-up again, so that the next rows meet a set-up
            // effect.
            if (row.cmd == PF_Cmd_GLOBAL_SETDOWN) {
                ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
            }
        }
        // The change rules and the buttons answer 0 whatever happens inside.
        EXPECT_EQ(host.user_changed_param(params, 174).error, PF_Err_NONE);
        EXPECT_EQ(host.global_setdown().error, PF_Err_NONE);
        EXPECT_TRUE(host.unreleased_suites().empty());
    }
}

TEST(Effect, TheAboutBoxNamesTheEffectOrAnswers516) {
    for (const Build& build : builds) {
        SCOPED_TRACE(build.name);
        Host host(load_module(build.path));
        // No global set-up comes first: the about box has to work on an effect that was merely
        // loaded.
        const auto about = host.about();
        EXPECT_EQ(about.error, PF_Err_NONE);
        EXPECT_EQ(about.return_message(), "Vorlance v7.5\rVorlance");
        host.set_suite_mode(PF_ANSI_SUITE_NAME, testhost::SuiteMode::absent);
        EXPECT_EQ(host.about().error, PF_Err_BAD_CALLBACK_PARAM);
        // The first suite is put back before the basic suite is removed, so the second refusal has
        // one cause. Without the basic suite no other suite can be acquired, and the message must
        // stay empty.
        host.set_suite_mode(PF_ANSI_SUITE_NAME, testhost::SuiteMode::present);
        host.set_basic_suite_present(false);
        const auto without_basic_suite = host.about();
        EXPECT_EQ(without_basic_suite.error, PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(without_basic_suite.return_message(), "");
        EXPECT_TRUE(host.unreleased_suites().empty());
    }
}

// GPU rendering is announced for the build's own framework alone, at device
// set-up and in the pre-render; no device data is made.
TEST(Effect, EachBuildTakesItsOwnGpuFrameworkOnly) {
    for (const Build& build : builds) {
        SCOPED_TRACE(build.name);
        const int32_t own = build.cuda ? PF_GPU_Framework_CUDA : PF_GPU_Framework_OPENCL;
        Host host(load_module(build.path));
        ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
        // One host goes through all five frameworks, so a refusal must not stick. For OpenCL the
        // order is refused, taken, then refused three times; for CUDA three refusals come before
        // the one that is taken.
        for (const int32_t framework : {PF_GPU_Framework_NONE, PF_GPU_Framework_OPENCL, PF_GPU_Framework_METAL,
                                        PF_GPU_Framework_CUDA, PF_GPU_Framework_DIRECTX}) {
            SCOPED_TRACE(framework);
            const bool taken = framework == own;
            // The pointer starts as something other than null, so finding null afterwards shows
            // that it was cleared and not merely left alone.
            void* gpu_data = &host;
            const auto setup = host.gpu_device_setup(framework, 0, &gpu_data);
            EXPECT_EQ(setup.error, PF_Err_NONE);
            // The two values differ in the bit 0x2000000 alone (0x2001400 - 0x1400): a framework
            // of another build clears that bit and keeps the rest of the flags.
            EXPECT_EQ(setup.out.out_flags2, taken ? 0x2001400 : 0x1400);
            EXPECT_EQ(setup.out.out_flags, 0x2000004);
            EXPECT_EQ(gpu_data, nullptr);

            testhost::PreRenderCall pre;
            pre.what_gpu = framework;
            pre.checkout = PF_CheckoutResult{PF_Rect{0, 0, 8, 8}, PF_Rect{0, 0, 8, 8}};
            // A bit set beforehand shows that the GPU flag is added to the output flags and does
            // not replace them; for a framework that is not taken, 0x10 must come back alone.
            pre.output.flags = 0x10;
            EXPECT_EQ(host.smart_pre_render(pre).error, PF_Err_NONE);
            EXPECT_EQ(pre.output.flags, taken ? 0x10 | PF_RenderOutputFlag_GPU_RENDER_POSSIBLE : 0x10);
        }
        host.global_setdown();
    }
}

TEST(Effect, ThePreRenderChecksOutTheInputAndFoldsItsRectangles) {
    const PF_Rect empty{0, 0, 0, 0};
    // `folded` is the smallest rectangle around both: {3, 4, 10, 12} and {1, 6, 8, 20} give left
    // 1, top 4, right 10, bottom 20. A rectangle with left >= right or top >= bottom counts as
    // empty and is dropped, not united: {5, 0, 5, 9} would otherwise pull the top of {1, 2, 30,
    // 40} from 2 up to 0.
    const struct {
        const char* name;
        PF_Rect output;
        PF_Rect checkout;
        PF_Rect folded;
    } cases[] = {
        {"an empty output takes the checkout's", empty, {1, 2, 30, 40}, {1, 2, 30, 40}},
        {"an output with left at right is empty", {5, 0, 5, 9}, {1, 2, 30, 40}, {1, 2, 30, 40}},
        {"an output with top below bottom is empty", {0, 9, 9, 3}, {1, 2, 30, 40}, {1, 2, 30, 40}},
        {"an empty checkout leaves the output", {3, 4, 10, 12}, empty, {3, 4, 10, 12}},
        {"a checkout with top at bottom is empty", {3, 4, 10, 12}, {0, 7, 50, 7}, {3, 4, 10, 12}},
        {"both make the union", {3, 4, 10, 12}, {1, 6, 8, 20}, {1, 4, 10, 20}},
        {"negative corners", {-10, -5, 0, 0}, {-2, -8, 4, 1}, {-10, -8, 4, 1}},
    };
    Host host(load_module(VORLANCE_TAVREL_OPENCL));
    ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
    // Three different numbers, so that a swap of time, step and scale would show in the logged
    // checkout call below.
    host.set_time(48, 2, 25);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testhost::PreRenderCall pre;
        // The request differs on purpose from what the effect must ask for: mask 0xF goes out as
        // 0xE and the last flag changes from 1 to 0, while the 64 by 48 rectangle is passed on as
        // it is.
        pre.request = PF_RenderRequest{PF_Rect{0, 0, 64, 48}, 0, 0xF, 1};
        pre.output.result_rect = c.output;
        pre.output.max_result_rect = c.output;
        pre.checkout = PF_CheckoutResult{c.checkout, c.checkout};
        host.take_calls();
        EXPECT_EQ(host.smart_pre_render(pre).error, PF_Err_NONE);
        EXPECT_EQ(host.take_calls(), std::vector<std::string>{"checkout_layer 0 1 48 2 25 mask 0x0000000e"});
        ASSERT_EQ(pre.checkout_requests.size(), 1u);
        EXPECT_EQ(pre.checkout_requests[0].channel_mask, 0xEu);
        EXPECT_EQ(pre.checkout_requests[0].preserve_rgb_of_zero_alpha, 0);
        EXPECT_EQ(pre.checkout_requests[0].rect.right, 64);
        EXPECT_EQ(pre.checkout_requests[0].rect.bottom, 48);
        for (const PF_Rect& got : {pre.output.result_rect, pre.output.max_result_rect}) {
            EXPECT_EQ(got.left, c.folded.left);
            EXPECT_EQ(got.top, c.folded.top);
            EXPECT_EQ(got.right, c.folded.right);
            EXPECT_EQ(got.bottom, c.folded.bottom);
        }
        // The effect hands over no data of its own, so there is nothing for the host to keep or
        // free between pre-render and render.
        EXPECT_EQ(pre.output.pre_render_data, nullptr);
    }
    // The checkout's own error is the answer; the output is left as it was.
    for (const PF_Err error : {PF_Err(PF_Interrupt_CANCEL), PF_Err(512)}) {
        SCOPED_TRACE(error);
        testhost::PreRenderCall pre;
        // The build's own framework is set, so a pre-render that worked would announce GPU
        // rendering. Flags of 0 below show that a failed checkout stops that too.
        pre.what_gpu = PF_GPU_Framework_OPENCL;
        pre.output.result_rect = PF_Rect{3, 4, 10, 12};
        pre.checkout = PF_CheckoutResult{PF_Rect{1, 2, 30, 40}, PF_Rect{1, 2, 30, 40}};
        pre.checkout_error = error;
        EXPECT_EQ(host.smart_pre_render(pre).error, error);
        // Folding would have moved the right edge to 30, the larger of 10 and 30; 10 means that
        // the checkout's rectangle was not used.
        EXPECT_EQ(pre.output.result_rect.right, 10);
        EXPECT_EQ(pre.output.flags, 0);
    }
    host.global_setdown();
}

// The plug-in file reported inside a folder with non-ASCII characters: its
// catalogues are read from there (the wide path comes as UTF-16).
TEST(Effect, TheInstallationFolderComesFromTheReportedPath) {
    // The name mixes two-byte and three-byte UTF-8 sequences, so widening byte by byte would give
    // a folder that does not exist. A hex escape runs on while hex digits follow; here a `t`, a
    // blank or the next backslash ends each one, which an edit of the name has to preserve.
    const auto folder = vorlance::testing::fresh_test_dir() / "Programme \xC3\xA9t\xC3\xA9 \xE6\x98\xA0";
    const auto grain = folder / "Contents" / "Resources" / "profiles" / "grain";
    std::filesystem::create_directories(grain);
    std::filesystem::copy_file(std::string(VORLANCE_SHIPPED_PROFILES) + "/grain/index_film.json",
                               grain / "index_film.json");
    Host host(load_module(VORLANCE_TAVREL_OPENCL));
    // Only the reported path points into the new folder; the module itself is loaded from its
    // staged place and is not copied. A list read from beside the loaded file would therefore fill
    // the other tools too.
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
    // `index` is the tool's profile pop-up and `group` the key of its catalogue inside the file.
    // Damage differs from the others in both file name and key.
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
            // Parsing a stream that did not open would throw and hide the path, so the test stops
            // here with the path in the message.
            ASSERT_TRUE(in.is_open()) << path;
            const auto document = nlohmann::json::parse(in);
            const auto& catalogue = document.at(tool.group);
            std::string items = "Custom";
            // Items count from 1 and "Custom" is item 1, so the first profile is 2. With three
            // profiles and the second as default, `item` ends at 4 and `default_item` at 3. The 0
            // stays if no profile has the default id, and the check for at least 2 then fails.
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
    // The expected number is 12.3 rounded to float and widened back to double: the value passes
    // through single precision on its way to the other sliders, so a comparison with 12.3 itself
    // would fail.
    EXPECT_EQ(params[47].u.fs_d.value, 12.300000190734863);
    EXPECT_EQ(params[48].change_flags, PF_ChangeFlag_CHANGED_VALUE);
    // The slider the user moved is not marked as changed by the effect; the mark belongs to the
    // sliders that the rule moved.
    EXPECT_EQ(params[49].change_flags, 0);
    host.global_setdown();
}

// Both builds register the lists of the user's container and of their own
// device cache.
TEST(Effect, ThePopUpListsComeFromTheUsersContainerAndTheDeviceCache) {
    testing::UserProfiles profiles(vorlance::testing::fresh_test_dir(), plugin_container_id);
    profiles.vendor("va", "Alpha", "Alpha");
    profiles.model("m1", "va", "One", "One");
    // The bar in the caption is deliberate. It separates the items of a pop-up, so the effect has
    // to replace it: the camera is listed as "Alpha / One / Log / C". Left in place, it would
    // split one camera into two items and make 3 choices instead of 2.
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
        // Supervision makes the host send a change command when the user picks another item;
        // without it the change rules would not hear of the choice.
        EXPECT_EQ(camera.def().flags, PF_ParamFlag_SUPERVISE);
        const ParamRecord& film = record_at(records, 12);
        EXPECT_EQ(film.text(), "A film | Vision3 250D");
        // The default is not simply the first item: "A film" is listed first, yet the second film
        // is preselected, both as default and as current value.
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

// The plug-in only reads the profile databases, whatever they hold: another
// program's table of the same name keeps its row, a 0-byte file stays empty,
// a missing database is not made. The pop-ups say that the profiles cannot
// be read where a database could not be, and that there are none where none
// is installed.
TEST(Effect, TheProfileDatabasesAreOnlyRead) {
    const auto root = vorlance::testing::fresh_test_dir();
    vorlance::testing::ScopedEnv user_local("VORLANCE_USER_LOCAL", root.string());
    // The container is laid out by hand here, not through UserProfiles, because the databases have
    // to be foreign, empty or absent.
    const std::filesystem::path container = root / "vorlance" / plugin_container_id;
    std::filesystem::create_directories(container);
    const auto film = container / "film_profiles_1_4.db";
    const auto camera = container / "camera_profile_1_4.db";
    const auto print = container / "print_profiles_1_4.db";
    ASSERT_EQ(vorlance::testing::sqlite3_cli(film, "CREATE TABLE profiles (x); INSERT INTO profiles VALUES (1);"), "");
    // SQLite takes a 0-byte file for a valid database without tables, so it opens but the query
    // for cameras fails. A program that wrote to it would leave a header, which the size check at
    // the end would notice.
    std::ofstream(camera).close();
    const auto bytes_of = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Read once before the loop, so a change made by the first build also shows up in the round of
    // the second.
    const std::string film_bytes = bytes_of(film);
    const char* unreadable = "Profiles cannot be read: check profiles & restart plugin";
    for (const Build& build : builds) {
        SCOPED_TRACE(build.name);
        Host host(load_module(build.path));
        ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
        ASSERT_EQ(host.params_setup().error, PF_Err_NONE);
        const auto records = host.added_params();
        for (const int index : {3, 12}) {
            const ParamRecord& popup = record_at(records, index);
            EXPECT_EQ(popup.text(), unreadable) << index;
            EXPECT_EQ(popup.def().u.pd.num_choices, 1) << index;
            EXPECT_EQ(popup.def().ui_flags, PF_PUI_DISABLED) << index;
        }
        // The print database is missing, not unreadable, so the pop-up carries no notice and keeps
        // its built-in items, without the installed one that the test above finds between them.
        EXPECT_EQ(record_at(records, 37).text(), "Linear | Cineon Film Log | Kodak Endura Glossy Paper");
        EXPECT_EQ(host.global_setdown().error, PF_Err_NONE);
        // Compared inside EXPECT_TRUE so that a failure prints the short message and not two
        // binary files.
        EXPECT_TRUE(bytes_of(film) == film_bytes) << "the film database was changed";
        EXPECT_EQ(vorlance::testing::sqlite3_cli(film, "SELECT * FROM profiles;"), "1\n");
        EXPECT_EQ(std::filesystem::file_size(camera), 0u);
        EXPECT_FALSE(std::filesystem::exists(print));
    }
}

// A Sondrel killed in the middle of a commit leaves a hot journal beside the
// film database, and the database file itself holds pages of the commit that
// never ended. The film pop-up lists the films of the last commit, and the
// plug-in leaves the database, the journal and the container as they were.
TEST(Effect, AWriterKilledMidCommitLeavesTheLastCommittedProfilesListed) {
    testing::UserProfiles profiles(vorlance::testing::fresh_test_dir(), plugin_container_id);
    profiles.film("a-film", "A film");
    profiles.film("kodak-vision3-250d", "Vision3 250D");
    const std::filesystem::path container = profiles.container;
    const auto film = container / "film_profiles_1_4.db";
    // The unfinished commit gives every film another caption and deletes "a-film". A reader that
    // ignored the journal could list "never committed" or miss the first film, so the two plain
    // captions expected below show that the journal was taken into account.
    vorlance::testing::sqlite3_killed_mid_write(
        film,
        "UPDATE profiles SET caption = 'never committed', data = randomblob(200000); DELETE FROM profiles "
        "WHERE id = 'a-film';");
    // Without a journal on disk there would be nothing to recover and the rest would pass without
    // testing it, so the test stops here.
    ASSERT_TRUE(std::filesystem::exists(container / "film_profiles_1_4.db-journal")) << "the killed writer's journal";
    // The databases and whatever SQLite keeps beside them (journals, locks).
    const auto files_of = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(container)) {
            // The name is searched, not compared at its end, so that companions such as
            // "film_profiles_1_4.db-journal" are taken in along with the databases.
            if (entry.path().filename().string().find("_1_4.db") == std::string::npos) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    };
    const auto before = files_of();
    for (const Build& build : builds) {
        SCOPED_TRACE(build.name);
        Host host(load_module(build.path));
        ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
        ASSERT_EQ(host.params_setup().error, PF_Err_NONE);
        const auto records = host.added_params();
        const ParamRecord& popup = record_at(records, 12);
        EXPECT_EQ(popup.text(), "A film | Vision3 250D");
        EXPECT_EQ(popup.def().u.pd.num_choices, 2);
        EXPECT_EQ(host.global_setdown().error, PF_Err_NONE);
        // An ordinary SQLite connection with write access would play a hot journal back into the
        // database and delete it. The files are read again after set-down to show that the right
        // list was obtained without doing so.
        const auto after = files_of();
        for (const auto& [name, bytes] : after) {
            const auto was = before.find(name);
            EXPECT_TRUE(was != before.end() && was->second == bytes) << name << " was changed or made";
        }
        // The loop finds files that are new or changed but not one that has vanished. If it found
        // nothing new, equal counts mean that none is gone, the journal included.
        EXPECT_EQ(after.size(), before.size());
    }
}

}  // namespace
}  // namespace vorlance::plugin
