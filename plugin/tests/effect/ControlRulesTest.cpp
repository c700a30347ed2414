// The control state rules through the fixture plug-in: each case is the
// sequence of (index, UI flags) the effect sends through the host's
// parameter utility suite for the current values.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ModuleHost.h"

namespace vorlance::plugin {
namespace {

using testhost::Host;
using testhost::ParamArray;
using Updates = std::vector<std::pair<int32_t, int32_t>>;

constexpr int32_t hidden = PF_PUI_DISABLED | PF_PUI_INVISIBLE;
constexpr int32_t profiles[] = {59, 72, 86, 99, 122, 131};

// Every index from `first` to `last` with the same flags.
Updates run(int32_t first, int32_t last, int32_t flags) {
    Updates updates;
    for (int32_t index = first; index <= last; ++index) updates.emplace_back(index, flags);
    return updates;
}

Updates operator+(Updates a, const Updates& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ControlRules : public ::testing::Test {
protected:
    void SetUp() override {
        library = testing::load_module(VORLANCE_TAVREL_FIXTURE);
        host = std::make_unique<Host>(library);
        testing::set_fixture_lists(*library, {.sources = 7, .cameras = 2});
        ASSERT_EQ(host->global_setup().error, PF_Err_NONE);
        ASSERT_EQ(host->params_setup().error, PF_Err_NONE);
        params = host->default_params();
    }
    void TearDown() override {
        host->global_setdown();
        EXPECT_TRUE(host->unreleased_suites().empty());
    }
    // Sends the command; the host then keeps the flags the effect sent, and
    // the test gets what was sent.
    Updates update() {
        const size_t before = host->ui_updates().size();
        last = host->update_params_ui(params);
        Updates sent;
        const auto all = host->ui_updates();
        for (size_t i = before; i < all.size(); ++i) {
            sent.emplace_back(all[i].first, all[i].second.ui_flags);
            params[size_t(all[i].first)].ui_flags = all[i].second.ui_flags;
        }
        return sent;
    }
    void custom_everywhere() {
        for (const int32_t profile : profiles) params.set_popup(size_t(profile), 1);
    }
    std::shared_ptr<testhost::PluginLibrary> library;
    std::unique_ptr<Host> host;
    ParamArray params;
    testhost::CommandResult last;
};

TEST_F(ControlRules, CameraControlsFollowTheSourceAndTheCamera) {
    custom_everywhere();
    struct Case {
        const char* what;
        int32_t source, camera;
        Updates sent;
    };
    const Case cases[] = {
        {"camera source, no camera chosen", 7, 1, {{3, 0}, {4, PF_PUI_DISABLED}}},
        {"camera source, a camera chosen", 7, 2, {{3, 0}, {4, 0}}},
        {"another source, a camera chosen", 3, 3, {{3, PF_PUI_DISABLED}, {4, PF_PUI_DISABLED}}},
        {"another source, no camera", 1, 1, {{3, PF_PUI_DISABLED}, {4, PF_PUI_DISABLED}}},
        // Sent every time, whether they change or not.
        {"the same again", 1, 1, {{3, PF_PUI_DISABLED}, {4, PF_PUI_DISABLED}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        params.set_popup(2, c.source);
        params.set_popup(3, c.camera);
        EXPECT_EQ(update(), c.sent);
        EXPECT_EQ(last.error, PF_Err_NONE);
    }
}

TEST_F(ControlRules, TheFirstUpdateHidesEveryToolNotOnCustom) {
    // The fixture catalogues' default item is a profile in every tool.
    const Updates camera{{3, PF_PUI_DISABLED}, {4, PF_PUI_DISABLED}};
    EXPECT_EQ(update(), camera + run(60, 68, hidden) + run(73, 81, hidden) + run(87, 94, hidden) +
                            run(100, 118, hidden) + run(123, 127, hidden) + run(132, 137, hidden));
    // Hidden already and still not on Custom: nothing more for the groups.
    EXPECT_EQ(update(), camera);
}

TEST_F(ControlRules, AGroupIsShownAndHiddenWhole) {
    custom_everywhere();
    const Updates camera{{3, PF_PUI_DISABLED}, {4, PF_PUI_DISABLED}};
    EXPECT_EQ(update(), camera);
    // A grain profile hides the nine grain controls; "Enable" stays.
    params.set_popup(59, 2);
    EXPECT_EQ(update(), camera + run(60, 68, hidden));
    // The damage group hides all its 19 controls; only "Enabled" stays.
    params.set_popup(99, 3);
    EXPECT_EQ(update(), camera + run(100, 118, hidden));
    // Back on Custom, both show again, in group order.
    params.set_popup(59, 1);
    params.set_popup(99, 1);
    EXPECT_EQ(update(), camera + run(60, 68, 0) + run(100, 118, 0));
    // Other bits of the flags are left as they are.
    params[132].ui_flags |= 0x1000;
    params.set_popup(131, 2);
    const Updates sent = update();
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[2], std::make_pair(132, hidden | 0x1000));
    EXPECT_EQ(sent[7], std::make_pair(137, hidden));
}

TEST_F(ControlRules, TheFirstRefusalEndsTheUpdate) {
    host->set_failure_code(1234);
    host->set_suite_mode(PF_PARAM_UTILS_SUITE_NAME, testhost::SuiteMode::failing);
    host->take_calls();
    EXPECT_TRUE(update().empty());
    EXPECT_EQ(last.error, 1234);
    size_t tries = 0;
    for (const std::string& call : host->calls()) tries += call.find(".update_param_ui") != std::string::npos;
    EXPECT_EQ(tries, 1u);
}

TEST_F(ControlRules, WithoutTheSuiteTheHostGets516) {
    host->set_suite_mode(PF_PARAM_UTILS_SUITE_NAME, testhost::SuiteMode::absent);
    EXPECT_TRUE(update().empty());
    EXPECT_EQ(last.error, PF_Err_BAD_CALLBACK_PARAM);
    host->set_suite_mode(PF_PARAM_UTILS_SUITE_NAME, testhost::SuiteMode::present);
    host->set_basic_suite_present(false);
    EXPECT_TRUE(update().empty());
    EXPECT_EQ(last.error, PF_Err_BAD_CALLBACK_PARAM);
}

}  // namespace
}  // namespace vorlance::plugin
