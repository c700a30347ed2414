// The parameters of one frame turned into its look state, against copying a
// default State as the baseline of the same run. Every render call makes a
// default State and fills it, so FillDefaultLook / CopyDefaultState says what
// the mapping costs per frame in units of the cheapest thing a render does
// with a State anyway. The looks: every parameter at its default, and every
// tool switched on, once on its sliders ("Custom", with film breath and gate
// weave advancing the time curves) and once on a tool profile.

#include <benchmark/benchmark.h>

#include "InProcessPlugin.h"
#include "vorlance/plugin/Params.h"
#include "vorlance/plugin/TimeCurves.h"

namespace {

using namespace vorlance;
using namespace vorlance::plugin;

testhost::ParamArray make_params(bool all_tools, int32_t profile_item) {
    static const bool set_up = [] {
        fixtures::set_up_in_process(VORLANCE_PARAMS_FIXTURE_INSTALL);
        seed_time_curve_engine(1);
        return true;
    }();
    (void)set_up;
    testhost::ParamArray params = fixtures::default_param_array();
    for (const int32_t profile : {param::grain_profile, param::halation_profile, param::bloom_profile,
                                  param::damage_profile, param::breath_profile, param::weave_profile})
        params.set_popup(size_t(profile), profile_item);
    if (all_tools) {
        for (const int32_t on :
             {param::defringe_enabled, param::developer_enabled, param::compression_enabled, param::color_head_enable,
              param::grain_enable, param::halation_enabled, param::bloom_enabled, param::damage_enabled,
              param::breath_enabled, param::weave_enabled, param::overscan_enabled, param::vignette_enable})
            params.set_checkbox(size_t(on), true);
    }
    return params;
}

void CopyDefaultState(benchmark::State& state) {
    const State defaults;
    for (auto _ : state) {
        State copy(defaults);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(CopyDefaultState);

void DefaultConstructState(benchmark::State& state) {
    for (auto _ : state) {
        State made;
        benchmark::DoNotOptimize(made);
    }
}
BENCHMARK(DefaultConstructState);

void fill(benchmark::State& state, testhost::ParamArray params) {
    for (auto _ : state) {
        State look;
        fill_state_from_params(look, params.pointers());
        benchmark::DoNotOptimize(look);
    }
}

void FillDefaultLook(benchmark::State& state) {
    fill(state, make_params(false, 1));
}
BENCHMARK(FillDefaultLook);

void FillAllToolsOnSliders(benchmark::State& state) {
    fill(state, make_params(true, 1));
}
BENCHMARK(FillAllToolsOnSliders);

void FillAllToolsOnProfiles(benchmark::State& state) {
    fill(state, make_params(true, 2));
}
BENCHMARK(FillAllToolsOnProfiles);

}  // namespace
