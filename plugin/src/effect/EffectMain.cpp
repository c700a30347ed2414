// The plug-in's exported entry points.

#include <exception>

#include "vorlance/foundation/Log.h"
#include "vorlance/plugin/Effect.h"
#include "vorlance/plugin/Params.h"

#define VORLANCE_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef VORLANCE_TAVREL_CUDA
#error "VORLANCE_TAVREL_CUDA must say whether this is the CUDA build (1) or the OpenCL build (0)"
#endif
#ifndef VORLANCE_TAVREL_RENDER
#error "VORLANCE_TAVREL_RENDER must say whether this build renders (1) or not (0)"
#endif

#if VORLANCE_TAVREL_RENDER
#include "vorlance/plugin/Render.h"
#endif

namespace vorlance::plugin {
namespace {

// The GPU framework of this build.
constexpr int32_t build_framework = VORLANCE_TAVREL_CUDA ? PF_GPU_Framework_CUDA : PF_GPU_Framework_OPENCL;

PF_Err dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
                void* extra) {
#if !VORLANCE_TAVREL_RENDER
    (void)output;
#endif
    switch (cmd) {
        case PF_Cmd_ABOUT:
            return About(in_data, out_data);
        case PF_Cmd_GLOBAL_SETUP:
            return GlobalSetup(in_data, out_data, VORLANCE_TAVREL_CUDA != 0);
        case PF_Cmd_GLOBAL_SETDOWN:
#if VORLANCE_TAVREL_RENDER
            release_film_processors(nullptr);
#endif
            GlobalSetdown();
            return PF_Err_NONE;
        case PF_Cmd_PARAMS_SETUP:
            return ParamsSetup(in_data, out_data);
        case PF_Cmd_USER_CHANGED_PARAM:
            // The change rules and the two buttons answer here; their result
            // is never the host's business.
            UserChangedParam(in_data, out_data, params, static_cast<const PF_UserChangedParamExtra*>(extra));
            return PF_Err_NONE;
        case PF_Cmd_UPDATE_PARAMS_UI:
            return UpdateParamsUI(in_data, params);
        case PF_Cmd_SMART_PRE_RENDER:
            return SmartPreRender(in_data, static_cast<PF_PreRenderExtra*>(extra), build_framework);
        case PF_Cmd_GPU_DEVICE_SETUP:
            return GpuDeviceSetup(in_data, out_data, static_cast<const PF_GPUDeviceSetupExtra*>(extra),
                                  build_framework);
        case PF_Cmd_GPU_DEVICE_SETDOWN:
            // The host is about to release the device's queue: the release
            // notice drops what every cache and the held film processors
            // keep for it.
            return GpuDeviceSetdown(in_data, static_cast<const PF_GPUDeviceSetupExtra*>(extra), build_framework);
#if VORLANCE_TAVREL_RENDER
        case PF_Cmd_RENDER:
            return LegacyRender(in_data, out_data, params, output);
        case PF_Cmd_SMART_RENDER:
            return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra), false);
        case PF_Cmd_SMART_RENDER_GPU:
            return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra), true);
#endif
        default:
            // Every command the effect does not take: 0, nothing touched.
            return PF_Err_NONE;
    }
}

}  // namespace
}  // namespace vorlance::plugin

VORLANCE_EXPORT PF_Err PluginDataEntryFunction(void* in_ptr, PF_RegisterCallback callback) {
    using namespace vorlance::plugin;
    if (!callback) return PF_Err_BAD_CALLBACK_PARAM;
    return callback(in_ptr, effect_display_name, effect_match_name, effect_category, effect_entry_point_name,
                    PF_Kind_EFFECT, effect_api_version_major, effect_api_version_minor, effect_reserved_info);
}

VORLANCE_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                  PF_LayerDef* output, void* extra) {
    // Nothing may leave this function as an exception: a host error code
    // thrown by a handler is its answer, anything else is logged.
    try {
        return vorlance::plugin::dispatch(cmd, in_data, out_data, params, output, extra);
    } catch (PF_Err error) {
        return error;
    } catch (const std::exception& e) {
        vorlance::log_message(true, " **** std::exception: %s ", e.what());
    } catch (...) {
        vorlance::log_message(true, " **** unknown error");
    }
    return PF_Err_BAD_CALLBACK_PARAM;
}

#if VORLANCE_TAVREL_RENDER
// The second host's GPU filter, for this build's framework only.
VORLANCE_EXPORT PrResult xGPUFilterEntry(uint32_t host_interface_version, int32_t* index, bool startup,
                                         const PrSuiteTable* suites, PrGPUFilterCallbacks* callbacks,
                                         PrGPUFilterInfo* info) {
    return vorlance::plugin::gpu_filter_entry(
        host_interface_version, index, startup, suites, callbacks, info,
        VORLANCE_TAVREL_CUDA ? PrGPUDeviceFramework_CUDA : PrGPUDeviceFramework_OPENCL);
}
#endif

#if VORLANCE_TAVREL_CUDA
// Asks hybrid-graphics drivers to run the host on the discrete GPU.
VORLANCE_EXPORT const int32_t NvOptimusEnablementCuda = 1;
#endif
