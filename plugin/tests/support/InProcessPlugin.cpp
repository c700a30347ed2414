/*
 * Runs the plug-in's parameter set-up without a host by handing it a hand-made PF_InData.
 * ParamsSetup calls record_param for each definition, the records collect in one static vector,
 * and default_param_array turns them into an array. Call set_up_in_process first, so that paths
 * and controllers are in place.
 */
#include "InProcessPlugin.h"

#include <cstring>
#include <stdexcept>

#include "vorlance/plugin/Controls.h"
#include "vorlance/plugin/Params.h"
#include "vorlance/plugin/PluginPaths.h"

namespace vorlance::plugin::fixtures {

namespace {

std::vector<testhost::ParamRecord>& recorded() {
    static std::vector<testhost::ParamRecord> records;
    return records;
}

// The callback receives no pointer to a collector of ours, hence the static vector behind
// recorded().
PF_Err record_param(PF_EffectRef, int32_t index, PF_ParamDef* def) {
    recorded().emplace_back(index, *def);
    return PF_Err_NONE;
}

}  // namespace

void set_up_in_process(const std::string& installation, const ListSizes& sizes) {
    set_plugin_paths(installation, false);
    install_fixture_factories(sizes);
    make_controllers(nullptr);
}

std::vector<testhost::ParamRecord> register_in_process() {
    // Without this, a second registration would be appended to the first.
    recorded().clear();
    // Zeroed apart from strcpy: if ParamsSetup comes to use another callback, it has to be filled
    // in here.
    PF_UtilCallbacks utils{};
    utils.ansi.strcpy = std::strcpy;
    PF_InData in_data{};
    in_data.inter.add_param = record_param;
    in_data.utils = &utils;
    PF_OutData out_data{};
    const PF_Err error = ParamsSetup(&in_data, &out_data);
    if (error != PF_Err_NONE || out_data.num_params != param_count)
        throw std::runtime_error("the parameter set-up failed");
    return recorded();
}

testhost::ParamArray default_param_array() {
    return testhost::ParamArray::from_definitions(register_in_process());
}

}  // namespace vorlance::plugin::fixtures
