// A tiny effect plug-in that exercises the test host: for every command it
// writes one log line of what it received, calls back into the callbacks and
// suites the command offers, and answers as a well-behaved effect would. The
// tests read its log through fake_effect_log().
//
// What it does per command:
//   about            "PF ANSI Suite" sprintf "Fake v1.2" into the return message
//   global set-up    both platform-data paths; whether Contents/Resources sits
//                    beside the library; version and flags; for the second
//                    host, clears and adds its four pixel formats (13 with a
//                    message when the pixel format suite is missing)
//   params set-up    six parameters, their texts overwritten after each add
//   params UI        toggles the user-interface flags of parameter 2
//   changed param    writes 42 into slider 2 with the changed-value flag
//   pre-render       checks out layer 0 for red, green and blue; copies its
//                    rectangles; marks GPU rendering possible with a GPU
//   smart render     copies the input world's rows into the output's
//   GPU smart render copies the input device buffer into the output's on the
//                    host's own queue
//   legacy render    copies params[0]'s rows into the output's
//   GPU device setup keeps the GPU flag only for OpenCL
// The GPU filter instance copies its first input frame into the output frame
// on the device's queue and logs the parameters it reads.

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#include <cuda.h>
#include <cuda_runtime_api.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "video_host/host_interface.h"
#include "vorlance/foundation/Encodings.h"
#include "vorlance/foundation/Error.h"

// C linkage keeps the plain name and default visibility exports it, so that a function can be
// looked up by name in the loaded library.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using vorlance::format_string;

// Guards log_text, which the entry points append to and the two exported log functions read and
// clear.
std::mutex log_mutex;
std::string log_text;

// Adds the line and its line end under one lock, so lines from several threads do not mix.
void log_line(const std::string& line) {
    std::lock_guard lock(log_mutex);
    log_text += line + "\n";
}

// Sizes follow from four channels of 8, 16 or 32 bits. A format that is not listed counts as 16
// bytes a pixel.
size_t bytes_per_pixel(uint32_t format) {
    switch (format) {
        case PF_PixelFormat_ARGB32:
        case PrPixelFormat_BGRA_4444_8u:
        case PrPixelFormat_VUYA_4444_8u:
            return 4;
        case PF_PixelFormat_ARGB64:
        case PrPixelFormat_GPU_BGRA_4444_16f:
            return 8;
        default:
            return 16;
    }
}

// Copies the part both worlds have in common, from the top left corner, and leaves row padding
// alone. Both must have the same pixel format, because bytes are copied without conversion: 5
// pixels a row into 4 at 8 bytes each copies 32 bytes.
void copy_rows(const PF_EffectWorld& from, PF_EffectWorld& to, size_t pixel_bytes) {
    const auto* source = static_cast<const uint8_t*>(from.data);
    auto* target = static_cast<uint8_t*>(to.data);
    // Each world is stepped by its own signed rowbytes, so a bottom-up world can be copied into a
    // top-down one.
    for (int32_t y = 0; y < to.height && y < from.height; ++y)
        std::memcpy(target + ptrdiff_t(y) * to.rowbytes, source + ptrdiff_t(y) * from.rowbytes,
                    size_t(std::min(from.width, to.width)) * pixel_bytes);
}

// Gives null when there is no basic suite or the host refuses the name and version. The cast is
// unchecked, so the caller must name the suite that matches the template type. A suite that was
// acquired is given back with release_suite under the same name and version.
template <class Suite>
const Suite* acquire(const PF_BasicSuite* basic, const char* name, int32_t version) {
    const void* suite = nullptr;
    if (!basic || basic->acquire_suite(name, version, &suite) != PF_Err_NONE) return nullptr;
    return static_cast<const Suite*>(suite);
}

// Copies `length` bytes between two device buffers on the host's queue.
std::string device_copy(bool opencl, void* context, void* queue, void* from, void* to, size_t length) {
    // On OpenCL the queue itself is asked for its context, which shows in the log whether the
    // context and the queue handed over by the host belong together.
    if (opencl) {
        cl_context queue_context = nullptr;
        clGetCommandQueueInfo(static_cast<cl_command_queue>(queue), CL_QUEUE_CONTEXT, sizeof queue_context,
                              &queue_context, nullptr);
        const cl_int status = clEnqueueCopyBuffer(static_cast<cl_command_queue>(queue), static_cast<cl_mem>(from),
                                                  static_cast<cl_mem>(to), 0, 0, length, 0, nullptr, nullptr);
        // The copy is only queued until here. Waiting for it means that the output is filled when
        // the render call returns.
        clFinish(static_cast<cl_command_queue>(queue));
        return format_string("opencl copy %d, queue of the context: %s", int(status),
                             queue_context == context ? "yes" : "no");
    }
    // The CUDA calls below work in the context current on this thread, so the host's is pushed
    // first and popped at the end to restore what was there.
    cuCtxPushCurrent(static_cast<CUcontext>(context));
    CUdeviceptr base = 0;
    size_t size = 0;
    // Finds the allocation that the input pointer lies in, so that the log can tell how much of it
    // is left from that pointer on.
    const CUresult range = cuMemGetAddressRange(&base, &size, CUdeviceptr(uintptr_t(from)));
    const cudaError_t status =
        cudaMemcpyAsync(to, from, length, cudaMemcpyDeviceToDevice, static_cast<cudaStream_t>(queue));
    // Waits for the copy while the context is still current, before it is popped.
    cudaStreamSynchronize(static_cast<cudaStream_t>(queue));
    CUcontext popped = nullptr;
    cuCtxPopCurrent(&popped);
    // An input that starts 256 bytes into an allocation of 4096 bytes is logged with 3840 bytes to
    // its end.
    return format_string("cuda copy %d, input range %d: %zu bytes to its end", int(status), int(range),
                         size - size_t(uintptr_t(from) - uintptr_t(base)));
}

// Needs the ANSI suite and answers with an error without it. The suite is given back as soon as
// the message is written.
PF_Err about(PF_InData* in, PF_OutData* out) {
    auto* ansi = acquire<PF_ANSISuite1>(in->basic_suite, PF_ANSI_SUITE_NAME, PF_ANSI_SUITE_VERSION);
    if (!ansi) return PF_Err_BAD_CALLBACK_PARAM;
    ansi->sprintf(out->return_msg, "%s v%d.%d", "Fake", 1, 2);
    in->basic_suite->release_suite(PF_ANSI_SUITE_NAME, PF_ANSI_SUITE_VERSION);
    return PF_Err_NONE;
}

// Logs the paths for either host, then states version and flags. Only the second host goes on to
// the pixel formats.
PF_Err global_setup(PF_InData* in, PF_OutData* out) {
    // Both buffers start zeroed, so a path the host does not write is logged as empty text.
    char16_t wide[PF_MAX_PLATFORM_PATH] = {};
    char narrow[PF_MAX_PLATFORM_PATH] = {};
    in->utils->get_platform_data(in->effect_ref, PF_PlatData_EXE_FILE_PATH_W, wide);
    in->utils->get_platform_data(in->effect_ref, PF_PlatData_EXE_FILE_PATH_DEPRECATED, narrow);
    const std::string path = vorlance::utf16_to_utf8(wide);
    log_line("path_w " + path);
    log_line(std::string("path ") + narrow);
    const size_t cut = path.rfind('/');
    struct stat info {};
    // The library's file name is cut off: /a/b/Fake.so leads to /a/b/Contents/Resources. A path
    // without a slash is used whole.
    const std::string resources = (cut == std::string::npos ? path : path.substr(0, cut)) + "/Contents/Resources";
    log_line(std::string("resources ") + (stat(resources.c_str(), &info) == 0 ? "found" : "missing"));

    out->my_version = PF_version(1, 2, 0, PF_Stage_RELEASE, 0);
    // Assigned, not added, so whatever the host left in the flags is replaced. The error flag
    // further down is then added to these.
    out->out_flags = PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_NON_PARAM_VARY;
    out->out_flags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE;
    if (in->appl_id != PF_APPL_ID_SECOND_HOST) return PF_Err_NONE;
    auto* formats =
        acquire<PF_PixelFormatSuite1>(in->basic_suite, PF_PIXEL_FORMAT_SUITE_NAME, PF_PIXEL_FORMAT_SUITE_VERSION);
    // The flag asks the host to show return_msg. The text is written through the callbacks in
    // utils, which need no suite.
    if (!formats) {
        out->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
        in->utils->ansi.sprintf(out->return_msg, "%s", "suite missing");
        return PF_Err_MISSING_SUITE;
    }
    // Clearing comes first, so that the host's list holds just the four formats, added with the
    // float ones ahead of the 8-bit ones.
    formats->clear_supported_pixel_formats(in->effect_ref);
    for (uint32_t format : {PrPixelFormat_VUYA_4444_32f, PrPixelFormat_BGRA_4444_32f, PrPixelFormat_VUYA_4444_8u,
                            PrPixelFormat_BGRA_4444_8u})
        formats->add_supported_pixel_format(in->effect_ref, format);
    in->basic_suite->release_suite(PF_PIXEL_FORMAT_SUITE_NAME, PF_PIXEL_FORMAT_SUITE_VERSION);
    return PF_Err_NONE;
}

// Adds the parameters in the order that fixes their indices. The layer is 0 and the group start 1,
// so Amount is 2, Mode 3, Enabled 4, Press 5 and the group end 6. Other functions here address
// Amount as 2, so a parameter put in before it would shift them. The first add that fails ends the
// set-up with its error.
PF_Err params_setup(PF_InData* in, PF_OutData* out) {
    int count = 0;
    // Gives each definition the supervise flag and the next disk id, from 1 to 6, just before it
    // goes to the host.
    auto add = [&](PF_ParamDef& def) {
        def.flags = PF_ParamFlag_SUPERVISE;
        def.disk_id = ++count;
        return in->inter.add_param(in->effect_ref, PF_ADD_PARAM_APPEND, &def);
    };
    PF_ParamDef def{};
    def.param_type = PF_Param_GROUP_START;
    in->utils->ansi.strcpy(def.name, "Group");
    if (PF_Err e = add(def)) return e;

    // Starts from an empty definition each time, so that no name or value of the previous
    // parameter is carried over.
    def = PF_ParamDef{};
    def.param_type = PF_Param_FLOAT_SLIDER;
    in->utils->ansi.strcpy(def.name, "Amount");
    def.u.fs_d = PF_FloatSliderDef{50, 0, 100, 0, 100, 50, 1, 0, 0, 0.05f};
    if (PF_Err e = add(def)) return e;

    // The texts live in buffers the effect reuses right after each add.
    std::string items = "One | Two|Three";
    def = PF_ParamDef{};
    def.param_type = PF_Param_POPUP;
    in->utils->ansi.strcpy(def.name, "Mode");
    // The texts are parted by bars, with and without spaces around them, and the 3 matches their
    // number.
    def.u.pd = PF_PopupDef{2, 3, 2, items.c_str()};
    if (PF_Err e = add(def)) return e;
    // Overwritten in place at the same length: a host that kept the pointer instead of the text
    // would now list X's.
    items.assign(items.size(), 'X');

    char label[32] = "Enabled";
    def = PF_ParamDef{};
    def.param_type = PF_Param_CHECKBOX;
    // The text goes into the label and the name stays empty, so the host has to take it from
    // there.
    def.u.bd = PF_CheckBoxDef{1, 1, label};
    if (PF_Err e = add(def)) return e;
    // The button reuses the checkbox's buffer, so a host that kept the pointer would now show the
    // checkbox as "Press".
    std::strcpy(label, "Press");
    def = PF_ParamDef{};
    def.param_type = PF_Param_BUTTON;
    def.u.button_d = PF_ButtonDef{0, label};
    if (PF_Err e = add(def)) return e;
    // The last byte is spared and stays zero, so the buffer is still a terminated string.
    std::memset(label, 'Y', sizeof label - 1);

    def = PF_ParamDef{};
    def.param_type = PF_Param_GROUP_END;
    if (PF_Err e = add(def)) return e;
    // The host's count includes the input layer at index 0: six added parameters make 7.
    out->num_params = count + 1;
    return PF_Err_NONE;
}

// Changes a copy of the parameter and passes that to the suite, so the record in params stays as
// the host gave it.
PF_Err update_params_ui(PF_InData* in, PF_ParamDef* params[]) {
    auto* utils =
        acquire<PF_ParamUtilsSuite3>(in->basic_suite, PF_PARAM_UTILS_SUITE_NAME, PF_PARAM_UTILS_SUITE_VERSION);
    if (!utils) return PF_Err_BAD_CALLBACK_PARAM;
    PF_ParamDef copy = *params[2];
    // Exclusive or flips both flags, so a second call puts them back as they were.
    copy.ui_flags ^= PF_PUI_DISABLED | PF_PUI_INVISIBLE;
    const PF_Err e = utils->update_param_ui(in->effect_ref, 2, &copy);
    in->basic_suite->release_suite(PF_PARAM_UTILS_SUITE_NAME, PF_PARAM_UTILS_SUITE_VERSION);
    return e;
}

// Asks for the input under checkout id 1, the id that smart_render later uses to fetch the pixels.
// The two must stay the same.
PF_Err smart_pre_render(PF_InData* in, PF_PreRenderExtra* extra) {
    // Starts from the host's request, so the rectangle and the other fields are passed on and only
    // the channels and the zero-alpha choice differ.
    PF_RenderRequest request = extra->input->output_request;
    request.channel_mask = PF_ChannelMask_RED | PF_ChannelMask_GREEN | PF_ChannelMask_BLUE;
    request.preserve_rgb_of_zero_alpha = 0;
    PF_CheckoutResult result{};
    const PF_Err e = extra->cb->checkout_layer(in->effect_ref, 0, 1, &request, in->current_time, in->time_step,
                                               in->time_scale, &result);
    if (e) return e;
    // The output covers just what the input can deliver, because the effect only copies and
    // neither grows nor shrinks the picture.
    extra->output->result_rect = result.result_rect;
    extra->output->max_result_rect = result.max_result_rect;
    if (extra->input->what_gpu != PF_GPU_Framework_NONE)
        extra->output->flags |= PF_RenderOutputFlag_GPU_RENDER_POSSIBLE;
    return PF_Err_NONE;
}

// Serves both smart render commands: the check-outs, the logged value and the logged format are
// the same, and only the copy differs. Input, parameter and suites are given back at the end.
PF_Err smart_render(PF_InData* in, PF_SmartRenderExtra* extra, bool gpu) {
    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    if (PF_Err e = extra->cb->checkout_layer_pixels(in->effect_ref, 1, &input)) return e;
    if (PF_Err e = extra->cb->checkout_output(in->effect_ref, &output)) {
        // The input is already checked out at this point, so it is given back before the error is
        // returned.
        extra->cb->checkin_layer_pixels(in->effect_ref, 1);
        return e;
    }
    PF_ParamDef amount{};
    // Index 2 is the Amount slider. The record was zeroed, so an amount the host does not fill in
    // is logged as 0.
    in->inter.checkout_param(in->effect_ref, 2, in->current_time, in->time_step, in->time_scale, &amount);
    log_line(format_string("amount %g", amount.u.fs_d.value));

    auto* worlds = acquire<PF_WorldSuite2>(in->basic_suite, PF_WORLD_SUITE_NAME, PF_WORLD_SUITE_VERSION);
    // Logged as it is when the world suite is missing or leaves the format unset.
    uint32_t format = PF_PixelFormat_INVALID;
    if (worlds) worlds->get_pixel_format(input, &format);
    log_line(format_string("format 0x%08x", format));
    if (!gpu) {
        // The input's format sets the pixel size for both worlds, so the output has to be in the
        // same one.
        copy_rows(*input, *output, bytes_per_pixel(format));
    } else if (auto* device = acquire<PF_GPUDeviceSuite1>(in->basic_suite, PF_GPU_DEVICE_SUITE_NAME,
                                                          PF_GPU_DEVICE_SUITE_VERSION)) {
        PF_GPUDeviceInfo info{};
        void* from = nullptr;
        void* to = nullptr;
        // The device index comes from the render call, and the device's own context and queue are
        // then used for the copy.
        device->get_device_info(in->effect_ref, extra->input->device_index, &info);
        device->get_gpu_world_data(in->effect_ref, input, &from);
        device->get_gpu_world_data(in->effect_ref, output, &to);
        log_line(format_string("framework %d", info.device_framework));
        // Copies whole rows with their padding in one piece: rows of 1024 bytes and a height of 36
        // make 36864 bytes. This needs an output buffer with the same row size as the input's.
        log_line(device_copy(info.device_framework == PF_GPU_Framework_OPENCL, info.context, info.command_queue, from,
                             to, size_t(std::abs(input->rowbytes)) * size_t(input->height)));
        in->basic_suite->release_suite(PF_GPU_DEVICE_SUITE_NAME, PF_GPU_DEVICE_SUITE_VERSION);
    }
    if (worlds) in->basic_suite->release_suite(PF_WORLD_SUITE_NAME, PF_WORLD_SUITE_VERSION);
    in->inter.checkin_param(in->effect_ref, &amount);
    extra->cb->checkin_layer_pixels(in->effect_ref, 1);
    return PF_Err_NONE;
}

// The deep flag tells 8 bytes a pixel from 4. The second host has layouts the flag cannot tell
// apart, such as 16-byte floats, so there the pixel format suite is asked instead.
PF_Err legacy_render(PF_InData* in, PF_ParamDef* params[], PF_LayerDef* output) {
    size_t pixel_bytes = (output->world_flags & PF_WorldFlag_DEEP) ? 8 : 4;
    if (in->appl_id == PF_APPL_ID_SECOND_HOST) {
        auto* formats =
            acquire<PF_PixelFormatSuite1>(in->basic_suite, PF_PIXEL_FORMAT_SUITE_NAME, PF_PIXEL_FORMAT_SUITE_VERSION);
        if (!formats) return PF_Err_MISSING_SUITE;
        uint32_t format = PF_PixelFormat_ARGB32;
        formats->get_pixel_format(output, &format);
        log_line(format_string("format 0x%08x", format));
        pixel_bytes = bytes_per_pixel(format);
        in->basic_suite->release_suite(PF_PIXEL_FORMAT_SUITE_NAME, PF_PIXEL_FORMAT_SUITE_VERSION);
    }
    // Parameter 0 is the input layer, whose definition holds the world to copy from.
    copy_rows(params[0]->u.ld, *output, pixel_bytes);
    return PF_Err_NONE;
}

// The GPU filter instance.
class FakeFilter final : public PrGPUFilterBase {
public:
    // Takes over the instance's ids and acquires the suites once, for later render calls. The
    // device's description is fetched here too, as render needs its framework, context and queue.
    PrResult initialize(PrGPUFilterInstance* instance) override {
        suites = instance->suites;
        device_index = instance->device_index;
        node_id = instance->node_id;
        timeline_id = instance->timeline_id;
        const PF_BasicSuite* basic = suites->utilities->get_basic_suite();
        gpu_device_suite = acquire<PrGPUDeviceSuite2>(basic, PrSuite_GPU_DEVICE_SUITE_NAME, 2);
        gpu_image_processing_suite =
            acquire<PrGPUImageProcessingSuite1>(basic, PrSuite_GPU_IMAGE_PROCESSING_SUITE_NAME, 1);
        memory_manager_suite = acquire<PrMemoryManagerSuite4>(basic, PrSuite_MEMORY_MANAGER_SUITE_NAME, 4);
        ppix_suite = acquire<PrPPixSuite1>(basic, PrSuite_PPIX_SUITE_NAME, 1);
        ppix2_suite = acquire<PrPPix2Suite3>(basic, PrSuite_PPIX2_SUITE_NAME, 3);
        transition_suite = acquire<PrTransitionSuite2>(basic, PrSuite_TRANSITION_SUITE_NAME, 2);
        video_segment_suite = acquire<PrVideoSegmentSuite9>(basic, PrSuite_VIDEO_SEGMENT_SUITE_NAME, 9);
        // Only the suites this filter calls are required. The others may be null, so code that
        // starts to use one of them has to add it to this check.
        if (!gpu_device_suite || !ppix_suite || !video_segment_suite) return PrGPUFilter_Err_NOT_PROVIDED;
        gpu_device_suite->get_device_info(PrSuite_GPU_DEVICE_SUITE_VERSION, device_index, &device_info);
        log_line(format_string("filter framework %d", device_info.device_framework));
        return PrGPUFilter_Err_NONE;
    }

    // Logs the output frame and the parameters first and copies last, so a call without input
    // frames still leaves its log lines.
    PrResult render(const PrGPUFilterRenderParams* render_params, const PPixHand* frames, size_t frame_count,
                    PPixHand* out_frame) override {
        uint32_t format = PF_PixelFormat_INVALID;
        int32_t row_bytes = 0;
        PrRect bounds{};
        ppix_suite->get_pixel_format(*out_frame, &format);
        ppix_suite->get_row_bytes(*out_frame, &row_bytes);
        ppix_suite->get_bounds(*out_frame, &bounds);
        log_line(format_string("frame 0x%08x %d %dx%d", format, row_bytes, bounds.right - bounds.left,
                               bounds.bottom - bounds.top));
        // Each value starts empty, and the type the host sets picks the union member that may be
        // read. Types other than these three leave no line.
        for (int32_t index = 1; index <= 3; ++index) {
            PrParam value{};
            video_segment_suite->get_param(node_id, index, render_params->clip_time, &value);
            if (value.type == PrParamType_FLOAT64) log_line(format_string("param %d float %g", index, value.value.f64));
            if (value.type == PrParamType_INT32) log_line(format_string("param %d int %d", index, value.value.i32));
            if (value.type == PrParamType_INT8) log_line(format_string("param %d byte %d", index, value.value.i8));
        }
        // With no input there is nothing to copy, and the call still counts as a success.
        if (frame_count == 0) return PrGPUFilter_Err_NONE;
        void* from = nullptr;
        void* to = nullptr;
        gpu_device_suite->get_gpu_ppix_data(frames[0], &from);
        gpu_device_suite->get_gpu_ppix_data(*out_frame, &to);
        // The length comes from the output frame's rows and height, so the input frame must have
        // the same row size and at least as many rows.
        log_line(device_copy(device_info.device_framework == PrGPUDeviceFramework_OPENCL, device_info.context,
                             device_info.command_queue, from, to,
                             size_t(std::abs(row_bytes)) * size_t(bounds.bottom - bounds.top)));
        return PrGPUFilter_Err_NONE;
    }
};

// Valid only between a successful create_instance and dispose_instance, as private_data holds the
// filter just for that time.
FakeFilter* filter_of(PrGPUFilterInstance* instance) {
    return static_cast<FakeFilter*>(instance->private_data);
}

PrResult create_instance(PrGPUFilterInstance* instance) {
    auto* filter = new FakeFilter();
    const PrResult result = filter->initialize(instance);
    // A negative result counts as a failure: the filter is deleted here and private_data is left
    // untouched, so the instance never points to a deleted object.
    if (result < 0) {
        delete filter;
        return result;
    }
    instance->private_data = filter;
    return result;
}

// Frees the filter that create_instance made and clears the pointer, so that it does not outlive
// the object.
PrResult dispose_instance(PrGPUFilterInstance* instance) {
    delete filter_of(instance);
    instance->private_data = nullptr;
    return PrGPUFilter_Err_NONE;
}

// FakeFilter does not override this method or optional_second, so both calls end in the base
// class.
PrResult optional_first(PrGPUFilterInstance* instance, const PrGPUFilterRenderParams* params, int32_t argument,
                        void* data) {
    return filter_of(instance)->optional_first(params, argument, data);
}

PrResult optional_second(PrGPUFilterInstance* instance, const PrGPUFilterRenderParams* params, int32_t argument,
                         void* data) {
    return filter_of(instance)->optional_second(params, argument, data);
}

// Turns the host's plain function call into a method call on the filter stored in the instance.
PrResult render(PrGPUFilterInstance* instance, const PrGPUFilterRenderParams* params, const PPixHand* frames,
                size_t frame_count, PPixHand* out_frame) {
    return filter_of(instance)->render(params, frames, frame_count, out_frame);
}

}  // namespace

// Returns a copy that belongs to the calling thread. The pointer holds until that thread calls
// again, and lines logged or cleared in the meantime do not change the text.
FAKE_EXPORT const char* fake_effect_log() {
    std::lock_guard lock(log_mutex);
    static thread_local std::string copy;
    copy = log_text;
    return copy.c_str();
}

// Empties only the log itself. Text that fake_effect_log returned earlier is a copy and stays
// readable.
FAKE_EXPORT void fake_effect_clear_log() {
    std::lock_guard lock(log_mutex);
    log_text.clear();
}

// Hands the effect's description to the host and returns the host's answer. "EffectMain" has to
// match the name of the function exported below, or the host could not find it.
FAKE_EXPORT PF_Err PluginDataEntryFunction(void* in_ptr, PF_RegisterCallback callback) {
    return callback(in_ptr, "Fake  v1.2", "Fake Match", "Fake Category", "EffectMain", PF_Kind_EFFECT, 13, 25, 8);
}

// Every command is logged before it is handled, so one that the effect does nothing for still
// shows in the log and is answered with success.
FAKE_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                              PF_LayerDef* output, void* extra) {
    log_line(format_string("command %d", cmd));
    switch (cmd) {
        case PF_Cmd_ABOUT:
            return about(in_data, out_data);
        case PF_Cmd_GLOBAL_SETUP:
            return global_setup(in_data, out_data);
        case PF_Cmd_PARAMS_SETUP:
            return params_setup(in_data, out_data);
        case PF_Cmd_UPDATE_PARAMS_UI:
            return update_params_ui(in_data, params);
        case PF_Cmd_USER_CHANGED_PARAM: {
            log_line(format_string("changed %d", static_cast<PF_UserChangedParamExtra*>(extra)->param_index));
            // Parameter 2 is the Amount slider, so the slider member of the union is the right
            // one. The flag marks the new value for the host.
            params[2]->u.fs_d.value = 42;
            params[2]->change_flags |= PF_ChangeFlag_CHANGED_VALUE;
            return PF_Err_NONE;
        }
        case PF_Cmd_SMART_PRE_RENDER:
            return smart_pre_render(in_data, static_cast<PF_PreRenderExtra*>(extra));
        case PF_Cmd_SMART_RENDER:
            return smart_render(in_data, static_cast<PF_SmartRenderExtra*>(extra), false);
        case PF_Cmd_SMART_RENDER_GPU:
            return smart_render(in_data, static_cast<PF_SmartRenderExtra*>(extra), true);
        case PF_Cmd_RENDER:
            return legacy_render(in_data, params, output);
        case PF_Cmd_GPU_DEVICE_SETUP: {
            // Only the GPU bit is changed, so the flags stated at global set-up stay as they are
            // in out_flags2.
            const int32_t what_gpu = static_cast<PF_GPUDeviceSetupExtra*>(extra)->input->what_gpu;
            log_line(format_string("what_gpu %d", what_gpu));
            if (what_gpu == PF_GPU_Framework_OPENCL)
                out_data->out_flags2 |= PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
            else
                out_data->out_flags2 &= ~PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
            return PF_Err_NONE;
        }
        default:
            return PF_Err_NONE;
    }
}

// The host asks for filters by index, and this library has one, at index 0. The callbacks are
// filled in before the index is looked at, so they are set even when the answer is that there are
// no more filters.
FAKE_EXPORT PrResult xGPUFilterEntry(uint32_t /*host_interface_version*/, int32_t* index, bool startup,
                                     const PrSuiteTable* /*suites*/, PrGPUFilterCallbacks* callbacks,
                                     PrGPUFilterInfo* info) {
    // A call that is not for start-up has nothing to undo, and leaves index, callbacks and info as
    // they were.
    if (!startup) return PrGPUFilter_Err_NONE;
    *callbacks = PrGPUFilterCallbacks{create_instance, dispose_instance, optional_first, optional_second, render};
    if (*index > 0) return PrGPUFilter_Err_NO_MORE_FILTERS;
    // A negative index is raised by one, so -1 comes back as 0, while 0 is left as it is.
    if (*index < 0) *index += 1;
    info->interface_version = PrGPUFilter_INTERFACE_VERSION;
    std::memset(info->reserved, 0, sizeof info->reserved);
    return PrGPUFilter_Err_NONE;
}
