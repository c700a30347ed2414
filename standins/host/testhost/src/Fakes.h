#pragma once
// The host's C callbacks and suite tables. Every function records one line
// in the active host and answers from it; see Fakes.cpp for the lines.

#include <string>

#include "video_host/host_interface.h"
#include "vorlance/testhost/Host.h"

namespace vorlance::testhost {

struct Host::CallContext {
    PF_Cmd cmd = 0;
    // Answers parameter checkouts.
    ParamArray* params = nullptr;
    PreRenderCall* pre_render = nullptr;
    SmartRenderCall* smart_render = nullptr;
    // add_param calls of this command.
    size_t adds = 0;
    // The records handed out by checkout_param, with their indices.
    std::map<const PF_ParamDef*, int32_t> checked_out;
};

namespace fakes {

PF_InteractCallbacks interact_callbacks();
PF_UtilCallbacks* util_callbacks();
const PF_BasicSuite* basic_suite();
PF_PreRenderCallbacks* pre_render_callbacks();
PF_SmartRenderCallbacks* smart_render_callbacks();
const PrSuiteTable* filter_suite_table();
PF_RegisterCallback register_callback();

// The function table of a suite the host offers at that version, or null.
const void* suite_table(const std::string& name, int32_t version);

}  // namespace fakes
}  // namespace vorlance::testhost
