// The small commands the effect answers itself: the about box, the GPU device
// set-up and set-down and the smart pre-render.

#include <algorithm>

#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/QueueRelease.h"
#include "vorlance/plugin/Effect.h"
#include "vorlance/plugin/HostSuites.h"
#include "vorlance/plugin/Params.h"

namespace vorlance::plugin {

namespace {

bool is_empty(const PF_Rect& rect) {
    return rect.left >= rect.right || rect.top >= rect.bottom;
}

// The host's command queue of the device a set-up or set-down names, when the
// device is of the build's framework and the host tells it; else null.
const void* host_queue_of(const PF_InData* in_data, const PF_GPUDeviceSetupInput& input, int32_t framework) {
    if (!in_data || input.what_gpu != framework) return nullptr;
    const ScopedSuite<PF_GPUDeviceSuite1> suite(in_data, PF_GPU_DEVICE_SUITE_NAME, PF_GPU_DEVICE_SUITE_VERSION);
    if (!suite || !suite->get_device_info) return nullptr;
    PF_GPUDeviceInfo info{};
    if (suite->get_device_info(in_data->effect_ref, input.device_index, &info) != PF_Err_NONE) return nullptr;
    return info.command_queue;
}

}  // namespace

void fold_rect(PF_Rect& into, const PF_Rect& from) {
    if (is_empty(into)) {
        into = from;
    } else if (!is_empty(from)) {
        into.left = std::min(into.left, from.left);
        into.top = std::min(into.top, from.top);
        into.right = std::max(into.right, from.right);
        into.bottom = std::max(into.bottom, from.bottom);
    }
}

PF_Err About(PF_InData* in_data, PF_OutData* out_data) {
    if (!out_data) return PF_Err_BAD_CALLBACK_PARAM;
    const ScopedSuite<PF_ANSISuite1> ansi(in_data, PF_ANSI_SUITE_NAME, PF_ANSI_SUITE_VERSION);
    if (!ansi || !ansi->sprintf) throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
    ansi->sprintf(out_data->return_msg, "%s v%d.%d\r%s", get_param_string(1), 7, 5, get_param_string(2));
    return PF_Err_NONE;
}

PF_Err GpuDeviceSetup(const PF_InData* in_data, PF_OutData* out_data, const PF_GPUDeviceSetupExtra* extra,
                      int32_t framework) {
    if (!out_data || !extra || !extra->input) return PF_Err_BAD_CALLBACK_PARAM;
    const int32_t offered = extra->input->what_gpu;
    log_message("GpuDeviceSetup %d", offered);
    if (offered == framework)
        out_data->out_flags2 |= PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
    else
        out_data->out_flags2 &= ~PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
    // A host that released a device without setting it down may hand out a
    // new queue at the old one's address: it starts with nothing cached.
    publish_queue_release(host_queue_of(in_data, *extra->input, framework));
    return PF_Err_NONE;
}

PF_Err GpuDeviceSetdown(const PF_InData* in_data, const PF_GPUDeviceSetupExtra* extra, int32_t framework) {
    if (extra && extra->input) publish_queue_release(host_queue_of(in_data, *extra->input, framework));
    return PF_Err_NONE;
}

PF_Err SmartPreRender(const PF_InData* in_data, PF_PreRenderExtra* extra, int32_t framework) {
    if (!in_data || !extra || !extra->input || !extra->output || !extra->cb || !extra->cb->checkout_layer)
        return PF_Err_BAD_CALLBACK_PARAM;
    // The effect never reads the input's alpha, nor cares for the colour of
    // fully transparent pixels.
    PF_RenderRequest request = extra->input->output_request;
    request.channel_mask = PF_ChannelMask_RED | PF_ChannelMask_GREEN | PF_ChannelMask_BLUE;
    request.preserve_rgb_of_zero_alpha = 0;
    PF_CheckoutResult checkout{};
    const PF_Err error = extra->cb->checkout_layer(in_data->effect_ref, 0, 1, &request, in_data->current_time,
                                                   in_data->time_step, in_data->time_scale, &checkout);
    if (error != PF_Err_NONE) {
        if (error == PF_Interrupt_CANCEL)
            log_message("PreRender: cancelled");
        else
            log_message(true, "PreRender checkout_layer error %d", error);
        return error;
    }
    fold_rect(extra->output->result_rect, checkout.result_rect);
    fold_rect(extra->output->max_result_rect, checkout.max_result_rect);
    if (extra->input->what_gpu == framework) extra->output->flags |= PF_RenderOutputFlag_GPU_RENDER_POSSIBLE;
    return PF_Err_NONE;
}

}  // namespace vorlance::plugin
