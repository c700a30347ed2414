// The film gate of both staged builds through the test host: a static gate
// keeps its frame from render to render, and switching the overscan off lets
// the next render with it on draw its gate afresh.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ModuleHost.h"
#include "vorlance/plugin/Params.h"
#include "vorlance/testhost/Host.h"

namespace vorlance::plugin {
namespace {

using testhost::Host;
using testhost::ParamArray;
using testhost::PixelLayout;
using testhost::SmartRenderCall;
using testhost::World;
using testhost::WorldShape;
using testing::load_module;

struct Build {
    const char* name;
    const char* path;
};

const Build builds[] = {{"opencl", VORLANCE_TAVREL_OPENCL}, {"cuda", VORLANCE_TAVREL_CUDA}};

class OverscanGate : public ::testing::TestWithParam<Build> {};

std::string build_name(const ::testing::TestParamInfo<Build>& info) {
    return info.param.name;
}

constexpr int32_t width = 320;
constexpr int32_t height = 180;

// The default look with a static gate and without perforations: every tool
// that changes from frame to frame (grain, damage, breath, weave) off, so
// that two frames differ only where the gate's frame differs.
void make_gate_look(ParamArray& params) {
    for (const int32_t index :
         {param::grain_enable, param::damage_enabled, param::breath_enabled, param::weave_enabled})
        params.set_checkbox(size_t(index), false);
    params.set_checkbox(param::overscan_enabled, true);
    params.set_checkbox(param::overscan_static_gate, true);
    params.set_popup(param::perforation_mode, 3);  // "OFF"
}

TEST_P(OverscanGate, SwitchingTheOverscanOffDrawsANewStaticGate) {
    Host host(load_module(GetParam().path));
    ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
    ASSERT_EQ(host.params_setup().error, PF_Err_NONE);
    ParamArray params = host.default_params();
    make_gate_look(params);

    auto input = World::Make(PixelLayout::argb32f, WorldShape{width, height, 0, false});
    std::vector<std::array<double, 4>> pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) pixels.push_back({1.0, 0.2 + 0.6 * x / width, 0.5, 0.8 - 0.5 * y / height});
    input->set_pixels(pixels);
    auto render = [&](bool overscan) {
        params.set_checkbox(param::overscan_enabled, overscan);
        auto output = World::Make(PixelLayout::argb32f, WorldShape{width, height, 0, false});
        SmartRenderCall call;
        call.input = input.get();
        call.output = output.get();
        EXPECT_EQ(host.smart_render(params, call).error, PF_Err_NONE);
        return output->bytes();
    };

    const std::vector<uint8_t> first = render(true);
    // While the overscan stays on, the static gate keeps its frame.
    EXPECT_EQ(render(true), first);
    EXPECT_EQ(render(true), first);
    // Off and on again, the gate is drawn anew from the shape's ten frames:
    // each time the same frame with a chance of one in ten, so in eight turns
    // some other frame shows (all eight the same: one in 10^8).
    int changed = 0;
    for (int turn = 0; turn < 8; ++turn) {
        // Without the gate, the frame's edge is not darkened.
        EXPECT_NE(render(false), first);
        if (render(true) != first) ++changed;
    }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(host.global_setdown().error, PF_Err_NONE);
}

INSTANTIATE_TEST_SUITE_P(Builds, OverscanGate, ::testing::ValuesIn(builds), build_name);

}  // namespace
}  // namespace vorlance::plugin
