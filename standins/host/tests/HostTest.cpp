/*
 * Checks the host and the fake effect on worlds in ordinary memory, from loading and registration
 * through parameters to renders on several threads. Most tests send a command and compare up to
 * three things: its result, the lines the effect logged and the calls the host recorded. Reading
 * either log empties it, so bare calls to effect_log and calls mark where a check begins. Each
 * test has its own host, but suite modes, application id and parameter definitions last until the
 * test changes them, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "HostSupport.h"

namespace vorlance::testhost {
namespace {

using testing::HostTest;
using Lines = std::vector<std::string>;

TEST_F(HostTest, LoadsFromTheStagedFolderAndReportsThatPath) {
    EXPECT_EQ(library_->path(), testing::staged_fake_effect());
    EXPECT_EQ(library_->folder() + "/libFakeEffect.so", testing::staged_fake_effect());
    EXPECT_NE(library_->gpu_filter_entry(), nullptr);
    // A name the library does not export gives null, not an error.
    EXPECT_EQ(library_->symbol("NvOptimusEnablementCuda"), nullptr);

    EXPECT_EQ(host_->register_effect(), PF_Err_NONE);
    const Registration& r = host_->registration();
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.display_name, "Fake  v1.2");
    EXPECT_EQ(r.match_name, "Fake Match");
    EXPECT_EQ(r.category, "Fake Category");
    EXPECT_EQ(r.entry_point_name, "EffectMain");
    EXPECT_EQ(r.kind, PF_Kind_EFFECT);
    EXPECT_EQ(r.api_version_major, 13);
    EXPECT_EQ(r.api_version_minor, 25);
    EXPECT_EQ(r.reserved_info, 8);

    const CommandResult setup = host_->global_setup();
    EXPECT_EQ(setup.error, PF_Err_NONE);
    const std::string& path = testing::staged_fake_effect();
    // The log begins with command 1 although registration ran before it, so registering writes no
    // line. The resources are found only if the reported path is right, because the staging puts
    // Contents/Resources beside the library.
    EXPECT_EQ(effect_log(), (Lines{"command 1", "path_w " + path, "path " + path, "resources found"}));
    EXPECT_EQ(host_->effect_out_data().my_version, PF_version(1, 2, 0, PF_Stage_RELEASE, 0));
    EXPECT_EQ(host_->effect_out_data().out_flags, 0x2000004);
}

TEST_F(HostTest, RefusesWhatIsNoPlugin) {
    // The two refusals have different codes: 602 for a file that is not there, 400 for one that
    // exists but is no plug-in.
    auto missing = PluginLibrary::Make(testing::test_root() / "no_such_plugin.so");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), 602);
    auto other = PluginLibrary::Make(VORLANCE_NOT_A_PLUGIN);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().code(), 400);
    // The fixture's own host is alive here, so a second one must throw. Tests in one process can
    // follow each other only because each fixture destroys its host at the end.
    EXPECT_THROW(Host second(library_), std::logic_error) << "one host per process";
}

// The platform-data paths as the effect receives them: UTF-16 and 8-bit
// forms of the same text, cut to the buffer the selectors fill.
TEST_F(HostTest, ReportedPathsInBothForms) {
    // This is 2001 ASCII characters, each one byte and one UTF-16 unit, so both forms are cut at
    // the same place, with the last unit of the buffer left for the terminating zero.
    const std::string long_path = "/" + std::string(2000, 'p');
    const struct {
        std::string reported;
        std::string received;
    } cases[] = {
        {"Plugin.so", "Plugin.so"},
        {"/opt/プラグイン/ä/libTavrel.so", "/opt/プラグイン/ä/libTavrel.so"},
        {long_path, long_path.substr(0, PF_MAX_PLATFORM_PATH - 1)},
    };
    for (const auto& c : cases) {
        host_->set_reported_plugin_path(c.reported);
        host_->global_setup();
        const Lines log = effect_log();
        // Three lines are enough for the two paths. What the effect says about resources after
        // them depends on the reported folder and is not compared.
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[1], "path_w " + c.received);
        EXPECT_EQ(log[2], "path " + c.received);
    }
    // The loop never reads the calls, so they have piled up over all the set-ups and the first
    // entry belongs to the first case.
    EXPECT_EQ(calls()[0], "get_platform_data 1");
}

// A suite present, absent, failing, or no basic suite at all, seen through
// the about command.
TEST_F(HostTest, SuitePresentAbsentOrFailing) {
    // Absent and no basic suite both end in 516, but only the former leaves a recorded acquire. A
    // failing suite is still acquired and released, and the command returns 0 with an empty
    // message.
    const struct {
        const char* name;
        SuiteMode mode;
        bool basic_suite;
        PF_Err error;
        std::string message;
        Lines calls;
    } cases[] = {
        {"present",
         SuiteMode::present,
         true,
         0,
         "Fake v1.2",
         {"acquire_suite PF ANSI Suite 1", "PF ANSI Suite.sprintf \"Fake v1.2\"", "release_suite PF ANSI Suite 1"}},
        {"absent", SuiteMode::absent, true, 516, "", {"acquire_suite PF ANSI Suite 1 absent"}},
        {"failing",
         SuiteMode::failing,
         true,
         0,
         "",
         {"acquire_suite PF ANSI Suite 1", "PF ANSI Suite.sprintf", "release_suite PF ANSI Suite 1"}},
        {"no basic suite", SuiteMode::present, false, 516, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both switches are set in every case because they persist; otherwise the last case would
        // still run with the failing mode of the one before.
        host_->set_suite_mode(PF_ANSI_SUITE_NAME, c.mode);
        host_->set_basic_suite_present(c.basic_suite);
        const CommandResult about = host_->about();
        EXPECT_EQ(about.error, c.error);
        EXPECT_EQ(about.return_message(), c.message);
        EXPECT_EQ(calls(), c.calls);
        EXPECT_TRUE(host_->unreleased_suites().empty());
    }

    // Only the versions a host offers are found, and releases are counted.
    const void* suite = reinterpret_cast<const void*>(1);
    host_->set_suite_mode(PF_ANSI_SUITE_NAME, SuiteMode::present);
    // The pointer starts as the non-null value 1, so finding null afterwards shows that the failed
    // acquire cleared it. These calls go to the host directly and work although the last case
    // withheld the basic suite.
    EXPECT_EQ(host_->acquire(PF_ANSI_SUITE_NAME, 2, &suite), PF_Suite_Err_NOT_FOUND);
    EXPECT_EQ(suite, nullptr);
    EXPECT_EQ(host_->acquire(PF_WORLD_SUITE_NAME, 2, &suite), PF_Err_NONE);
    EXPECT_NE(suite, nullptr);
    EXPECT_EQ(host_->unreleased_suites(), (std::map<std::string, int>{{"PF World Suite 2", 1}}));
    EXPECT_EQ(host_->release(PF_WORLD_SUITE_NAME, 2), PF_Err_NONE);
    // The first release brought the count back to zero, so this one has nothing to give back: it
    // returns not found and is recorded as unbalanced.
    EXPECT_EQ(host_->release(PF_WORLD_SUITE_NAME, 2), PF_Suite_Err_NOT_FOUND);
    EXPECT_EQ(calls().back(), "release_suite PF World Suite 2 unbalanced");
}

TEST_F(HostTest, SecondHostTakesPixelFormatsOrReportsTheMissingSuite) {
    host_->set_application_id(PF_APPL_ID_SECOND_HOST);
    EXPECT_EQ(host_->global_setup().error, PF_Err_NONE);
    EXPECT_EQ(host_->supported_pixel_formats(),
              (std::vector<uint32_t>{0x61795556, 0x61724742, 0x61797576, 0x61726762}));
    const Lines recorded = calls();
    // The comparison starts at the third call, leaving out what the set-up does before it acquires
    // the suite. The clear has to come before the adds, or it would remove the formats just added.
    EXPECT_EQ(Lines(recorded.begin() + 2, recorded.end()),
              (Lines{"acquire_suite PF Pixel Format Suite 1", "PF Pixel Format Suite.clear_supported_pixel_formats",
                     "PF Pixel Format Suite.add_supported_pixel_format 0x61795556",
                     "PF Pixel Format Suite.add_supported_pixel_format 0x61724742",
                     "PF Pixel Format Suite.add_supported_pixel_format 0x61797576",
                     "PF Pixel Format Suite.add_supported_pixel_format 0x61726762",
                     "release_suite PF Pixel Format Suite 1"}));

    host_->set_suite_mode(PF_PIXEL_FORMAT_SUITE_NAME, SuiteMode::absent);
    const CommandResult missing = host_->global_setup();
    EXPECT_EQ(missing.error, PF_Err_MISSING_SUITE);
    EXPECT_EQ(missing.return_message(), "suite missing");
    // Other flags are set in the same field, so only this bit is compared.
    EXPECT_EQ(missing.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, PF_OutFlag_DISPLAY_ERROR_MESSAGE);

    // The suite is still absent at this point. Even a failed acquire would be recorded with the
    // suite's name, so finding no such line shows that the effect does not ask for it under the
    // first host.
    host_->set_application_id(PF_APPL_ID_FIRST_HOST);
    calls();
    host_->global_setup();
    for (const std::string& line : calls()) EXPECT_EQ(line.find("Pixel Format"), std::string::npos) << line;
}

// A command the effect does not handle shows as no call at all and an out
// record exactly as it went in.
TEST_F(HostTest, CommandsWithoutHandlerLeaveNoTrace) {
    host_->global_setup();
    calls();
    effect_log();
    PF_OutData before = host_->effect_out_data();
    // The record in each result is expected to carry an all-zero message, whatever the set-up left
    // there. The whole array is cleared because memcmp also compares the bytes behind the
    // terminator.
    std::memset(before.return_msg, 0, sizeof before.return_msg);
    for (PF_Cmd cmd = 0; cmd <= 40; ++cmd) {
        // These ten numbers are the commands the fake handles, which leaves 31 of the 41 to send.
        // A handler added to the fake needs its number here, or its effects would fail the checks
        // below.
        const bool handled = cmd == 0 || cmd == 1 || cmd == 4 || cmd == 11 || cmd == 13 || cmd == 14 || cmd == 23 ||
                             cmd == 24 || cmd == 31 || cmd == 32;
        if (handled) continue;
        const CommandResult result = host_->send(cmd);
        EXPECT_EQ(result.error, PF_Err_NONE) << cmd;
        EXPECT_EQ(std::memcmp(&result.out, &before, sizeof before), 0) << cmd;
        EXPECT_EQ(calls(), Lines{}) << cmd;
        // The effect logs a command's number even when it has no handler for it, which proves that
        // the command arrived.
        EXPECT_EQ(effect_log(), Lines{"command " + std::to_string(cmd)});
    }
}

TEST_F(HostTest, ParameterSetUpCopiesEveryTextAtTheAdd) {
    const CommandResult setup = host_->params_setup();
    EXPECT_EQ(setup.error, PF_Err_NONE);
    // Six definitions are added; the seventh parameter is the input layer at index 0, which the
    // effect does not add itself.
    EXPECT_EQ(setup.out.num_params, 7);
    const std::vector<ParamRecord> added = host_->added_params();
    ASSERT_EQ(added.size(), 6u);
    EXPECT_EQ(added[0].name(), "Group");
    EXPECT_EQ(added[2].text(), "One | Two|Three") << "the effect overwrote its own buffer after the add";
    EXPECT_EQ(added[2].def().u.pd.num_choices, 3);
    EXPECT_EQ(added[3].label(), "Enabled");
    EXPECT_EQ(added[4].label(), "Press");
    EXPECT_EQ(added[5].def().param_type, PF_Param_GROUP_END);
    for (const ParamRecord& record : added) EXPECT_EQ(record.index_argument(), PF_ADD_PARAM_APPEND);
    const Lines recorded = calls();
    EXPECT_EQ(recorded[0], "utils.strcpy \"Group\" 5");
    EXPECT_EQ(recorded[1], "add_param -1 group start \"Group\"");
    EXPECT_EQ(recorded[5], "add_param -1 pop-up \"Mode\"");
    EXPECT_EQ(recorded[6], "add_param -1 checkbox \"Enabled\"");

    // With the layer at index 0, definition i of the added list is entry i + 1 here: the pop-up is
    // added[2] and params[3], the checkbox added[3] and params[4].
    ParamArray params = host_->default_params();
    ASSERT_EQ(params.size(), 7u);
    EXPECT_EQ(params.find("Amount"), 2u);
    EXPECT_EQ(params.find_in_group("Group", "Enabled"), 4u);
    EXPECT_EQ(params[3].u.pd.value, 2);
    EXPECT_STREQ(params[3].u.pd.names, "One | Two|Three");

    // A host that refuses the third add: the effect passes the error on and
    // two definitions stay registered.
    host_->refuse_add_param_from(3, 7);
    // Each set-up starts a new list of definitions: two are left now, not the six from before plus
    // two.
    EXPECT_EQ(host_->params_setup().error, 7);
    EXPECT_EQ(host_->added_params().size(), 2u);
    // This 7 is the parameter count and has nothing to do with the error code 7 used above.
    EXPECT_EQ(host_->effect_out_data().num_params, 7) << "kept from the set-up that succeeded";
}

TEST_F(HostTest, UserInterfaceUpdatesAndChangedValues) {
    host_->params_setup();
    ParamArray params = host_->default_params();
    calls();
    EXPECT_EQ(host_->update_params_ui(params).error, PF_Err_NONE);
    // Entry 2 is the float parameter "Amount"; the pair holds the index and the definition the
    // effect passed to the suite.
    auto updates = host_->ui_updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].first, 2);
    EXPECT_EQ(updates[0].second.ui_flags, PF_PUI_DISABLED | PF_PUI_INVISIBLE);
    EXPECT_EQ(params[2].ui_flags, 0) << "the host's record changes only through the suite";

    host_->set_suite_mode(PF_PARAM_UTILS_SUITE_NAME, SuiteMode::failing);
    EXPECT_EQ(host_->update_params_ui(params).error, 512);
    host_->set_suite_mode(PF_PARAM_UTILS_SUITE_NAME, SuiteMode::absent);
    EXPECT_EQ(host_->update_params_ui(params).error, PF_Err_BAD_CALLBACK_PARAM);
    // The list keeps the update of the successful call and gains nothing from the two that failed.
    EXPECT_EQ(host_->ui_updates().size(), 1u);

    effect_log();
    // The changed parameter is the pop-up at 3. In answer the effect writes 42 into entry 2 of the
    // host's own array and flags it as changed, unlike the interface flags above, which go through
    // the suite.
    EXPECT_EQ(host_->user_changed_param(params, 3).error, PF_Err_NONE);
    EXPECT_EQ(effect_log(), (Lines{"command 13", "changed 3"}));
    EXPECT_EQ(params[2].u.fs_d.value, 42.0);
    EXPECT_EQ(params[2].change_flags, PF_ChangeFlag_CHANGED_VALUE);
}

// Input and output share a layout but may differ in padding and row direction, so copying the
// buffer as one block would not do.
struct RenderCase {
    PixelLayout layout;
    WorldShape input;
    WorldShape output;
};

// Names the failing case in a trace: after the layout's name, a padded input and a bottom-up
// output with padding give "5x4 padded into 5x4 padded bottom-up".
std::string case_name(const RenderCase& c) {
    auto shape = [](const WorldShape& s) {
        return std::to_string(s.width) + "x" + std::to_string(s.height) + (s.row_padding ? " padded" : "") +
               (s.bottom_up ? " bottom-up" : "");
    };
    return layout_name(c.layout) + " " + shape(c.input) + " into " + shape(c.output);
}

// The value 10 * y + x differs for every pixel up to a width of 10, so swapped rows or columns
// show. At x 3, y 2 it is 23: integer layouts get 23, 24, 227, 7 and float layouts 0.359375,
// -0.71875, 23.5, 1. The integers fit 8 bits at the sizes used here, and the floats are exact and
// go outside 0 to 1, so clamping would show too.
void fill(World& world) {
    std::vector<std::array<double, 4>> pixels;
    const bool floats = is_float_layout(world.layout());
    for (int32_t y = 0; y < world.height(); ++y)
        for (int32_t x = 0; x < world.width(); ++x) {
            const double v = 10 * y + x;
            pixels.push_back(floats ? std::array<double, 4>{v / 64, -v / 32, v + 0.5, 1}
                                    : std::array<double, 4>{v, v + 1, 250 - v, 7});
        }
    world.set_pixels(pixels);
}

// Worlds of every host layout and row form reach the effect through the
// checkouts (smart render) and the parameter array (legacy render); the fake
// copies rows by each world's own row bytes, so the output must hold the
// input's pixels and the padding stay untouched.
TEST_F(HostTest, WorldsOfEveryLayoutReachTheEffect) {
    const WorldShape tight{5, 4};
    const WorldShape padded{5, 4, 24};
    const WorldShape bottom_up{5, 4, 8, true};
    const RenderCase smart[] = {
        {PixelLayout::argb8, tight, tight},       {PixelLayout::argb8, padded, bottom_up},
        {PixelLayout::argb16, padded, tight},     {PixelLayout::argb16, bottom_up, padded},
        {PixelLayout::argb32f, tight, bottom_up}, {PixelLayout::argb32f, bottom_up, bottom_up},
    };
    host_->params_setup();
    ParamArray params = host_->default_params();
    effect_log();
    for (const RenderCase& c : smart) {
        SCOPED_TRACE(case_name(c));
        auto input = World::Make(c.layout, c.input);
        auto output = World::Make(c.layout, c.output);
        fill(*input);
        SmartRenderCall call;
        call.input = input.get();
        call.output = output.get();
        calls();
        EXPECT_EQ(host_->smart_render(params, call).error, PF_Err_NONE);
        // The shapes can differ, so the comparison is by pixel and not by raw bytes.
        EXPECT_EQ(output->pixels(), input->pixels());
        EXPECT_TRUE(output->padding_intact());
        EXPECT_EQ(effect_log(),
                  (Lines{"command 24", "amount 50", vorlance::format_string("format 0x%08x", input->pixel_format())}));
        // The order is part of the check: each checkout of a layer or parameter has its check-in,
        // and the suite is released in between. In "checkout_param 2 0 1 24" the 2 is the index of
        // "Amount" and the rest is the host's default time, step and scale.
        EXPECT_EQ(calls(), (Lines{"checkout_layer_pixels 1", "checkout_output", "checkout_param 2 0 1 24",
                                  "acquire_suite PF World Suite 2", "PF World Suite.get_pixel_format",
                                  "release_suite PF World Suite 2", "checkin_param 2", "checkin_layer_pixels 1"}));
        EXPECT_EQ(host_->open_param_checkouts(), 0);
        EXPECT_EQ(host_->open_layer_checkouts(), 0);
    }

    const RenderCase legacy[] = {
        {PixelLayout::bgra8, tight, bottom_up},
        {PixelLayout::bgra32f, bottom_up, padded},
        {PixelLayout::vuya8, padded, padded},
        {PixelLayout::vuya32f, bottom_up, tight},
    };
    // Under this application id the effect asks the pixel format suite for the format, where the
    // smart renders above used the world suite.
    host_->set_application_id(PF_APPL_ID_SECOND_HOST);
    for (const RenderCase& c : legacy) {
        SCOPED_TRACE(case_name(c));
        auto input = World::Make(c.layout, c.input);
        auto output = World::Make(c.layout, c.output);
        fill(*input);
        // The array is reused, so its layer entry must be replaced in each round; otherwise the
        // render would be given the previous round's input.
        params.set_layer(*input);
        calls();
        EXPECT_EQ(host_->render(params, *output).error, PF_Err_NONE);
        EXPECT_EQ(output->pixels(), input->pixels());
        EXPECT_TRUE(output->padding_intact());
        EXPECT_EQ(effect_log(),
                  (Lines{"command 11", vorlance::format_string("format 0x%08x", output->pixel_format())}));
        const Lines recorded = calls();
        EXPECT_EQ(recorded[1], "PF Pixel Format Suite.get_pixel_format");
        // Three calls leave room for the format query and one call on either side of it, so any
        // further callback fails here.
        EXPECT_EQ(recorded.size(), 3u) << "the effect left the output world's record alone";
    }
}

TEST_F(HostTest, CheckoutErrorsAndThePreRender) {
    host_->params_setup();
    ParamArray params = host_->default_params();
    auto input = World::Make(PixelLayout::argb8, WorldShape{2, 2});
    auto output = World::Make(PixelLayout::argb8, WorldShape{2, 2});
    SmartRenderCall call;
    call.input = input.get();
    call.output = output.get();
    call.layer_checkout_error = PF_Interrupt_CANCEL;
    EXPECT_EQ(host_->smart_render(params, call).error, PF_Interrupt_CANCEL);
    // The call record is reused, so the first error has to be cleared for the render to get as far
    // as the output checkout.
    call.layer_checkout_error = 0;
    call.output_checkout_error = 9;
    EXPECT_EQ(host_->smart_render(params, call).error, 9);
    // The layer is checked out before the output, so the second failure comes while the layer is
    // held. The effect has to check it in on the error path as well.
    EXPECT_EQ(host_->open_layer_checkouts(), 0);

    PreRenderCall pre;
    pre.request.rect = PF_Rect{0, 0, 64, 32};
    // The two rectangles differ so that a mix-up shows: top 2 in the result comes from the first,
    // bottom 48 in the maximum from the second.
    pre.checkout = PF_CheckoutResult{PF_Rect{1, 2, 30, 40}, PF_Rect{0, 0, 64, 48}};
    pre.what_gpu = PF_GPU_Framework_OPENCL;
    calls();
    EXPECT_EQ(host_->smart_pre_render(pre).error, PF_Err_NONE);
    ASSERT_EQ(pre.checkout_requests.size(), 1u);
    EXPECT_EQ(pre.checkout_requests[0].channel_mask, 0xEu);
    EXPECT_EQ(pre.checkout_requests[0].preserve_rgb_of_zero_alpha, 0);
    EXPECT_EQ(pre.checkout_requests[0].rect.right, 64);
    EXPECT_EQ(pre.output.result_rect.top, 2);
    EXPECT_EQ(pre.output.max_result_rect.bottom, 48);
    EXPECT_EQ(pre.output.flags, PF_RenderOutputFlag_GPU_RENDER_POSSIBLE);
    EXPECT_EQ(calls(), Lines{"checkout_layer 0 1 0 1 24 mask 0x0000000e"});

    host_->set_time(48, 2, 25);
    pre.checkout_error = PF_Interrupt_CANCEL;
    EXPECT_EQ(host_->smart_pre_render(pre).error, PF_Interrupt_CANCEL);
    // The request is recorded even though it is cancelled. Its numbers 48 2 25 are the time, step
    // and scale just set, in place of the default 0 1 24.
    EXPECT_EQ(calls(), Lines{"checkout_layer 0 1 48 2 25 mask 0x0000000e"});
}

// Renders from several host threads at once: every call keeps its own
// records and checkouts.
TEST_F(HostTest, ConcurrentRendersKeepTheirOwnCalls) {
    host_->params_setup();
    const ParamArray params = host_->default_params();
    std::vector<std::thread> threads;
    // It has its full size before the threads start, and each thread writes only its own element,
    // so no lock is needed.
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread renders with a copy of the parameters, so none can see what a render
            // does to another's array.
            ParamArray own = params;
            for (int i = 0; i < 25; ++i) {
                // Each thread has its own row form: thread 0 is tight, 1 has padding 4 and is
                // bottom-up, 2 has padding 8, and 3 has padding 12 and is bottom-up.
                auto input = World::Make(PixelLayout::argb16, WorldShape{8, 8, 4 * t, t % 2 == 1});
                auto output = World::Make(PixelLayout::argb16, WorldShape{8, 8});
                fill(*input);
                SmartRenderCall call;
                call.input = input.get();
                call.output = output.get();
                if (host_->smart_render(own, call).error == 0 && output->pixels() == input->pixels()) ++good[t];
            }
        });
    // The counts may be read only after every thread has been joined; 25 in each place means that
    // no render failed or mixed up its pixels.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good, (std::vector<int>{25, 25, 25, 25}));
    // Checkouts and suites are counted for the whole host, so these must be back at zero however
    // the threads' calls interleaved.
    EXPECT_EQ(host_->open_param_checkouts(), 0);
    EXPECT_EQ(host_->open_layer_checkouts(), 0);
    EXPECT_TRUE(host_->unreleased_suites().empty());
}

}  // namespace
}  // namespace vorlance::testhost
