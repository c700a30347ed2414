// The host's side of every callback and suite function the effect can call.
//
// Each function records one line in the active host, in the form
// "<function> <arguments>" for callbacks ("checkout_param 5 0 1 24") and
// "<suite name>.<function> <arguments>" for suite functions
// ("PF World Suite.get_pixel_format"). A function of a failing suite records
// its line, writes nothing and returns the host's failure code. Misuse (an
// unknown effect reference, world or frame, an index out of range) records
// " refused" after the line and returns PF_Err_BAD_CALLBACK_PARAM.

#include "Fakes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vorlance/foundation/Encodings.h"

namespace vorlance::testhost::fakes {

namespace {

// Looks the active host up again for each call, because the C tables below are shared and carry no
// host pointer. With no host active there is nowhere to record the call and nothing to answer
// from, so the process aborts after a message. Callers can therefore use the reference without a
// check.
Host& host() {
    Host* h = Host::active();
    if (!h) {
        std::fprintf(stderr, "test host: a host call arrived with no host active\n");
        std::abort();
    }
    return *h;
}

// Pads to eight digits, so 255 is recorded as 0x000000ff and expected lines have a fixed width.
std::string hex(uint32_t value) {
    return format_string("0x%08x", value);
}

// Records a line of its own. A suite function that has already gone through suite_call therefore
// leaves two lines when it refuses: the plain one, then the same call ending in " refused". The
// filter functions return this same code as their PrResult.
PF_Err refused(Host& h, const std::string& line) {
    h.record(line + " refused");
    return PF_Err_BAD_CALLBACK_PARAM;
}

// Records the line; true when the suite is failing (the caller then returns
// the failure code).
bool suite_call(Host& h, const char* suite, const std::string& what) {
    // The line goes in before the mode is looked up, so calls to a failing suite stay visible to a
    // test. The mode depends on the suite's name alone, which makes its functions fail together.
    h.record(std::string(suite) + "." + what);
    return h.mode_of(suite) == SuiteMode::failing;
}

// --- PF_InData callbacks ---------------------------------------------------

PF_Err checkout_param(PF_EffectRef effect_ref, int32_t index, int32_t what_time, int32_t time_step, uint32_t time_scale,
                      PF_ParamDef* param) {
    Host& h = host();
    // Built ahead of the checks so that a refused checkout shows the same arguments as a
    // successful one.
    const std::string line = format_string("checkout_param %d %d %d %u", index, what_time, time_step, time_scale);
    Host::CallContext* context = h.context_of(effect_ref);
    // The index counts from 0 and includes the first entry: with three parameters 2 is answered
    // and 3 is refused. A command that offers no parameters has a null params and refuses every
    // index.
    if (!context || !context->params || !param || index < 0 || size_t(index) >= context->params->size())
        return refused(h, line);
    h.record(line);
    *param = (*context->params)[size_t(index)];
    // Keyed by the address of the effect's own record, because that address is all checkin_param
    // receives. The effect must check in the very record it checked out into; a copy of it is not
    // found.
    context->checked_out[param] = index;
    h.note_param_checkout(+1);
    return PF_Err_NONE;
}

PF_Err checkin_param(PF_EffectRef effect_ref, PF_ParamDef* param) {
    Host& h = host();
    Host::CallContext* context = h.context_of(effect_ref);
    if (!context) return refused(h, "checkin_param");
    // A record that was never checked out, or was already checked in, is missing from the map. It
    // is refused and the count of open checkouts stays as it was.
    auto it = context->checked_out.find(param);
    if (it == context->checked_out.end()) return refused(h, "checkin_param");
    // The index exists only in the map entry, so it has to be read before the erase below
    // invalidates the iterator.
    h.record(format_string("checkin_param %d", it->second));
    context->checked_out.erase(it);
    h.note_param_checkout(-1);
    return PF_Err_NONE;
}

PF_Err add_param(PF_EffectRef effect_ref, int32_t index, PF_ParamDef* def) {
    Host& h = host();
    Host::CallContext* context = h.context_of(effect_ref);
    // Parameters can be added only while PF_Cmd_PARAMS_SETUP runs; during another command the call
    // is refused and not counted in adds.
    if (!context || !def || context->cmd != PF_Cmd_PARAMS_SETUP) return refused(h, "add_param");
    const ParamRecord record(index, *def);
    h.record(format_string("add_param %d %s \"%s\"", index, param_kind_name(def->param_type).c_str(),
                           record.label().c_str()));
    // Counted before the host gives its answer, so adds also includes parameters that the host
    // then turns down.
    ++context->adds;
    PF_Err answer = PF_Err_NONE;
    // The host may put an error into answer, which then becomes the effect's return value; left
    // alone it stays PF_Err_NONE.
    h.note_add_param(record, &answer);
    return answer;
}

// Writes the reported plug-in path as UTF-16 units or as plain bytes, depending on which. The
// effect's buffer must hold PF_MAX_PLATFORM_PATH units of that kind. A longer path is shortened,
// not refused, and another value of which leaves the buffer untouched.
PF_Err get_platform_data(PF_EffectRef effect_ref, int32_t which, void* data) {
    Host& h = host();
    const std::string line = format_string("get_platform_data %d", which);
    if (!h.context_of(effect_ref) || !data) return refused(h, line);
    const std::string& path = h.reported_plugin_path();
    if (which == PF_PlatData_EXE_FILE_PATH_W) {
        std::u16string wide = utf8_to_utf16(path);
        // Keeps room for the terminator. A path of exactly PF_MAX_PLATFORM_PATH units loses its
        // last one, and the copy of size() + 1 units below then fills the buffer to its end.
        if (wide.size() >= PF_MAX_PLATFORM_PATH) wide.resize(PF_MAX_PLATFORM_PATH - 1);
        std::memcpy(data, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    } else if (which == PF_PlatData_EXE_FILE_PATH_DEPRECATED) {
        const size_t length = std::min(path.size(), PF_MAX_PLATFORM_PATH - 1);
        std::memcpy(data, path.data(), length);
        static_cast<char*>(data)[length] = '\0';
    } else {
        return refused(h, line);
    }
    h.record(line);
    return PF_Err_NONE;
}

// Shared by both sprintf fakes. The buffer must have room for PF_MAX_RETURN_MESSAGE bytes, since
// that is the only bound known here. The result is vsnprintf's, the length of the full text, so it
// can exceed what was stored when the text was cut. A null buffer gives -1.
int32_t format_bounded(char* buffer, const char* format, va_list arguments) {
    return buffer ? std::vsnprintf(buffer, PF_MAX_RETURN_MESSAGE, format, arguments) : -1;
}

int32_t utils_sprintf(char* buffer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int32_t written = format_bounded(buffer, format, arguments);
    va_end(arguments);
    // Recorded after formatting because the line quotes the finished text, cut where the buffer
    // cut it.
    host().record(std::string("utils.sprintf \"") + (buffer ? buffer : "") + "\"");
    return written;
}

char* utils_strcpy(char* destination, const char* source) {
    // Recorded before the copy, with the source's length at the end, so "abc" is followed by 3 and
    // a null source by 0. With either pointer null nothing is copied and destination is returned
    // as it came.
    host().record(format_string("utils.strcpy \"%s\" %zu", source ? source : "", source ? std::strlen(source) : 0));
    return destination && source ? std::strcpy(destination, source) : destination;
}

// --- The basic suite ---------------------------------------------------------

PF_Err acquire_suite(const char* name, int32_t version, const void** suite) {
    // The basic suite keeps no state of its own: whether a suite is offered, and what is recorded
    // about it, is up to the active host.
    return host().acquire(name, version, suite);
}

PF_Err release_suite(const char* name, int32_t version) {
    return host().release(name, version);
}

// --- PF ANSI Suite -----------------------------------------------------------

int32_t ansi_sprintf(char* buffer, const char* format, ...) {
    Host& h = host();
    // Does not go through suite_call, because the full line is known only once the text is
    // formatted. A failing suite records the bare function name, leaves the buffer alone and
    // returns -1, the way sprintf reports an error.
    if (h.mode_of(PF_ANSI_SUITE_NAME) == SuiteMode::failing) {
        h.record(std::string(PF_ANSI_SUITE_NAME) + ".sprintf");
        return -1;
    }
    va_list arguments;
    va_start(arguments, format);
    const int32_t written = format_bounded(buffer, format, arguments);
    va_end(arguments);
    h.record(std::string(PF_ANSI_SUITE_NAME) + ".sprintf \"" + (buffer ? buffer : "") + "\"");
    return written;
}

char* ansi_strcpy(char* destination, const char* source) {
    Host& h = host();
    const bool failing = suite_call(h, PF_ANSI_SUITE_NAME, format_string("strcpy \"%s\"", source ? source : ""));
    // The return type leaves no room for an error code, so a failing suite shows itself only by
    // the untouched destination.
    if (failing || !destination || !source) return destination;
    return std::strcpy(destination, source);
}

// --- PF Pixel Format Suite -----------------------------------------------------

PF_Err clear_supported_pixel_formats(PF_EffectRef effect_ref) {
    Host& h = host();
    // The effect reference is checked ahead of the suite's mode. An unknown one is refused even
    // while the suite is failing, and the refused line then carries no suite name.
    if (!h.context_of(effect_ref)) return refused(h, "clear_supported_pixel_formats");
    if (suite_call(h, PF_PIXEL_FORMAT_SUITE_NAME, "clear_supported_pixel_formats")) return h.failure_code();
    h.note_pixel_formats_cleared();
    return PF_Err_NONE;
}

PF_Err add_supported_pixel_format(PF_EffectRef effect_ref, uint32_t pixel_format) {
    Host& h = host();
    if (!h.context_of(effect_ref)) return refused(h, "add_supported_pixel_format");
    // The code becomes part of the line, so a test can read from the record which formats were
    // offered and in what order.
    if (suite_call(h, PF_PIXEL_FORMAT_SUITE_NAME, "add_supported_pixel_format " + hex(pixel_format)))
        return h.failure_code();
    h.note_pixel_format_added(pixel_format);
    return PF_Err_NONE;
}

// Serves two suites that answer the same question. The suite argument picks both the name in the
// line and the mode to obey, so one of them can be made to fail while the other still answers.
PF_Err world_pixel_format(const char* suite, const PF_EffectWorld* world, uint32_t* pixel_format) {
    Host& h = host();
    if (suite_call(h, suite, "get_pixel_format")) return h.failure_code();
    // World::from leads from the record back to the World that owns it, which knows its layout. A
    // record that belongs to no World gives null and is refused.
    World* known = World::from(world);
    if (!known || !pixel_format) return refused(h, std::string(suite) + ".get_pixel_format");
    *pixel_format = known->pixel_format();
    return PF_Err_NONE;
}

PF_Err pixel_format_suite_get_pixel_format(const PF_EffectWorld* world, uint32_t* pixel_format) {
    return world_pixel_format(PF_PIXEL_FORMAT_SUITE_NAME, world, pixel_format);
}

// --- PF World Suite --------------------------------------------------------------

PF_Err world_suite_get_pixel_format(const PF_EffectWorld* world, uint32_t* pixel_format) {
    return world_pixel_format(PF_WORLD_SUITE_NAME, world, pixel_format);
}

// --- PF GPU Device Suite -----------------------------------------------------------

PF_Err effect_get_device_info(PF_EffectRef effect_ref, uint32_t device_index, PF_GPUDeviceInfo* info) {
    Host& h = host();
    const std::string what = format_string("get_device_info %u", device_index);
    // The mode comes before the argument checks, so a failing suite returns the failure code even
    // for a bad index or a null info.
    if (suite_call(h, PF_GPU_DEVICE_SUITE_NAME, what)) return h.failure_code();
    std::shared_ptr<GpuDevice> device = h.gpu_device(device_index);
    if (!h.context_of(effect_ref) || !device || !info)
        return refused(h, std::string(PF_GPU_DEVICE_SUITE_NAME) + "." + what);
    *info = PF_GPUDeviceInfo{device->effect_framework_code(), device->device(), device->context(), device->queue()};
    return PF_Err_NONE;
}

PF_Err get_gpu_world_data(PF_EffectRef effect_ref, PF_EffectWorld* world, void** data) {
    Host& h = host();
    if (suite_call(h, PF_GPU_DEVICE_SUITE_NAME, "get_gpu_world_data")) return h.failure_code();
    World* known = World::from(world);
    // A world in host memory has no device buffer and is refused here, just like an unknown
    // record.
    if (!h.context_of(effect_ref) || !known || !known->device_buffer() || !data)
        return refused(h, std::string(PF_GPU_DEVICE_SUITE_NAME) + ".get_gpu_world_data");
    *data = known->device_buffer();
    return PF_Err_NONE;
}

// --- PF Param Utils Suite ------------------------------------------------------------

PF_Err update_param_ui(PF_EffectRef effect_ref, int32_t index, const PF_ParamDef* param) {
    Host& h = host();
    const std::string what = format_string("update_param_ui %d", index);
    if (suite_call(h, PF_PARAM_UTILS_SUITE_NAME, what)) return h.failure_code();
    if (!h.context_of(effect_ref) || !param) return refused(h, std::string(PF_PARAM_UTILS_SUITE_NAME) + "." + what);
    // The index is passed on without a range check here; the host receives it together with the
    // record the effect filled in.
    h.note_ui_update(index, *param);
    return PF_Err_NONE;
}

// --- Smart render callbacks --------------------------------------------------------------

PF_Err checkout_layer(PF_EffectRef effect_ref, int32_t index, int32_t checkout_id, const PF_RenderRequest* request,
                      int32_t what_time, int32_t time_step, uint32_t time_scale, PF_CheckoutResult* result) {
    Host& h = host();
    // checkout_id appears only in the line. The answer does not depend on it, nor on the index or
    // the time.
    const std::string line =
        format_string("checkout_layer %d %d %d %d %u", index, checkout_id, what_time, time_step, time_scale);
    Host::CallContext* context = h.context_of(effect_ref);
    if (!context || !context->pre_render || !request || !result) return refused(h, line);
    h.record(line + format_string(" mask %s", hex(request->channel_mask).c_str()));
    // Stored before the prepared error is looked at, so a test can inspect the request even when
    // the checkout is made to fail. Repeated checkouts append, in call order.
    context->pre_render->checkout_requests.push_back(*request);
    if (context->pre_render->checkout_error) return context->pre_render->checkout_error;
    *result = context->pre_render->checkout;
    return PF_Err_NONE;
}

PF_Err checkout_layer_pixels(PF_EffectRef effect_ref, int32_t checkout_id, PF_EffectWorld** pixels) {
    Host& h = host();
    const std::string line = format_string("checkout_layer_pixels %d", checkout_id);
    Host::CallContext* context = h.context_of(effect_ref);
    if (!context || !context->smart_render || !pixels) return refused(h, line);
    h.record(line);
    SmartRenderCall& call = *context->smart_render;
    // A prepared error returns before the count below is raised, so a failed checkout leaves
    // nothing for the effect to check in.
    if (call.layer_checkout_error) return call.layer_checkout_error;
    // The line is already recorded by now, so a call without an input leaves both the plain and
    // the refused line.
    if (!call.input) return refused(h, line);
    *pixels = &call.input->world();
    // Raised only once the effect holds the pixels; checkin_layer_pixels lowers it again. A count
    // above zero after the render means a checkout was left open.
    h.note_layer_checkout(+1);
    return PF_Err_NONE;
}

PF_Err checkin_layer_pixels(PF_EffectRef effect_ref, int32_t checkout_id) {
    Host& h = host();
    const std::string line = format_string("checkin_layer_pixels %d", checkout_id);
    Host::CallContext* context = h.context_of(effect_ref);
    // Check-ins are matched by count, not by checkout_id: one is accepted while any layer checkout
    // is open, and refused once the count is back at zero.
    if (!context || !context->smart_render || h.open_layer_checkouts() <= 0) return refused(h, line);
    h.record(line);
    h.note_layer_checkout(-1);
    return PF_Err_NONE;
}

PF_Err checkout_output(PF_EffectRef effect_ref, PF_EffectWorld** output) {
    Host& h = host();
    Host::CallContext* context = h.context_of(effect_ref);
    if (!context || !context->smart_render || !output) return refused(h, "checkout_output");
    h.record("checkout_output");
    SmartRenderCall& call = *context->smart_render;
    // The output has no check-in callback in this table, so unlike the layer it is not counted as
    // open.
    if (call.output_checkout_error) return call.output_checkout_error;
    if (!call.output) return refused(h, "checkout_output");
    *output = &call.output->world();
    return PF_Err_NONE;
}

// --- Registration ------------------------------------------------------------------------

PF_Err register_effect(void* in_ptr, const char* display_name, const char* match_name, const char* category,
                       const char* entry_point_name, int32_t kind, int32_t api_version_major, int32_t api_version_minor,
                       int32_t reserved_info) {
    Host& h = host();
    // The plug-in has to hand back the in_ptr it was given, which must be the address of the
    // active host. Anything else is refused before the texts are read.
    if (in_ptr != &h) return refused(h, "register");
    // Turns a null text into an empty one, since a std::string must not be built from a null
    // pointer.
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    Registration r;
    r.display_name = text(display_name);
    r.match_name = text(match_name);
    r.category = text(category);
    r.entry_point_name = text(entry_point_name);
    r.kind = kind;
    r.api_version_major = api_version_major;
    r.api_version_minor = api_version_minor;
    r.reserved_info = reserved_info;
    h.record(format_string("register \"%s\" \"%s\" \"%s\" \"%s\" %s %d.%d %d", r.display_name.c_str(),
                           r.match_name.c_str(), r.category.c_str(), r.entry_point_name.c_str(),
                           hex(uint32_t(kind)).c_str(), api_version_major, api_version_minor, reserved_info));
    h.note_registration(r);
    return PF_Err_NONE;
}

// --- The GPU filter interface ----------------------------------------------------------------

const PF_BasicSuite* get_basic_suite() {
    Host& h = host();
    h.record("get_basic_suite");
    // Recorded either way; a host set up without a basic suite answers null, which lets a test see
    // how the filter copes.
    return h.basic_suite_present() ? basic_suite() : nullptr;
}

PrResult filter_get_device_info(uint32_t suite_version, uint32_t device_index, PrGPUDeviceInfo* info) {
    Host& h = host();
    // suite_version is only recorded. The device is found by device_index alone.
    const std::string what = format_string("get_device_info %u %u", suite_version, device_index);
    if (suite_call(h, PrSuite_GPU_DEVICE_SUITE_NAME, what)) return h.failure_code();
    // The same device that effect_get_device_info reports, with the same context and queue, but
    // described by the filter interface's own framework code.
    std::shared_ptr<GpuDevice> device = h.gpu_device(device_index);
    if (!device || !info) return refused(h, std::string(PrSuite_GPU_DEVICE_SUITE_NAME) + "." + what);
    *info = PrGPUDeviceInfo{device->filter_framework_code(), device->device(), device->context(), device->queue()};
    return PrGPUFilter_Err_NONE;
}

PrResult get_gpu_ppix_data(PPixHand frame, void** data) {
    Host& h = host();
    if (suite_call(h, PrSuite_GPU_DEVICE_SUITE_NAME, "get_gpu_ppix_data")) return h.failure_code();
    // A frame handle is a World pointer in disguise. World::find accepts it only if such a World
    // is alive, so a stale or foreign handle is refused without being dereferenced.
    World* world = World::find(frame);
    if (!world || !world->device_buffer() || !data)
        return refused(h, std::string(PrSuite_GPU_DEVICE_SUITE_NAME) + ".get_gpu_ppix_data");
    *data = world->device_buffer();
    return PrGPUFilter_Err_NONE;
}

// A query of the PPix suite: `answer` reads the frame's world.
template <class T, class Answer>
PrResult ppix_query(const char* what, PPixHand frame, T* out, Answer answer) {
    // Runs the common steps of the three frame queries: record, mode, frame, out pointer. The
    // answer callable runs only after these checks and can rely on a live World.
    Host& h = host();
    if (suite_call(h, PrSuite_PPIX_SUITE_NAME, what)) return h.failure_code();
    World* world = World::find(frame);
    if (!world || !out) return refused(h, std::string(PrSuite_PPIX_SUITE_NAME) + "." + what);
    *out = answer(*world);
    return PrGPUFilter_Err_NONE;
}

PrResult ppix_get_pixel_format(PPixHand frame, uint32_t* pixel_format) {
    return ppix_query("get_pixel_format", frame, pixel_format, [](const World& w) { return w.pixel_format(); });
}

PrResult ppix_get_row_bytes(PPixHand frame, int32_t* row_bytes) {
    return ppix_query("get_row_bytes", frame, row_bytes, [](const World& w) { return w.row_bytes(); });
}

PrResult ppix_get_bounds(PPixHand frame, PrRect* bounds) {
    return ppix_query("get_bounds", frame, bounds, [](const World& w) {
        // The bounds start at the world's origin on the layer, not at 0, 0. A 1920 by 1080 world
        // placed at 10, 20 gives 10, 20, 1930, 1100.
        const PF_EffectWorld& r = w.world();
        return PrRect{r.origin_x, r.origin_y, r.origin_x + r.width, r.origin_y + r.height};
    });
}

PrResult video_segment_get_param(int32_t node_id, int32_t param_index, PrTime time, PrParam* value) {
    Host& h = host();
    const std::string what = format_string("get_param %d %d %lld", node_id, param_index, static_cast<long long>(time));
    if (suite_call(h, PrSuite_VIDEO_SEGMENT_SUITE_NAME, what)) return h.failure_code();
    // The parameters are chosen by node. The time goes into the line but does not change the value
    // returned.
    const ParamArray* params = h.node_params(node_id);
    const std::string line = std::string(PrSuite_VIDEO_SEGMENT_SUITE_NAME) + "." + what;
    // The filter's index leaves out the input layer: its index i is entry i + 1.
    if (!params || !value || param_index < 0 || size_t(param_index) + 1 >= params->size()) return refused(h, line);
    // The range check above allows for the shift: with five entries the filter may ask for 0 to 3,
    // which are entries 1 to 4, and 4 is refused.
    const PF_ParamDef& def = (*params)[size_t(param_index) + 1];
    // The answer is built in a local and copied out at the end, so a parameter of an unsupported
    // kind is refused with *value unchanged.
    PrParam answer{};
    switch (def.param_type) {
        case PF_Param_FLOAT_SLIDER:
            answer.type = PrParamType_FLOAT64;
            answer.value.f64 = def.u.fs_d.value;
            break;
        case PF_Param_CHECKBOX:
            answer.type = PrParamType_INT8;
            // Any nonzero checkbox value is reported as exactly 1.
            answer.value.i8 = def.u.bd.value != 0 ? 1 : 0;
            break;
        case PF_Param_POPUP:
            answer.type = PrParamType_INT32;
            // Popup choices count from 1 in the effect's record and from 0 for the filter: the
            // third choice, 3, is answered as 2.
            answer.value.i32 = def.u.pd.value - 1;
            break;
        default:
            return refused(h, line);
    }
    *value = answer;
    return PrGPUFilter_Err_NONE;
}

template <const char* const* Name>
PrResult unused_function() {
    // Name points to the suite's name constant, because a string itself cannot be a template
    // argument. Each suite thus gets its own function and the line tells which one was called,
    // although the function takes no arguments.
    host().record(std::string(*Name) + ".unused");
    return PrGPUFilter_Err_NONE;
}

// --- Tables ------------------------------------------------------------------------------

const PF_ANSISuite1 ansi_suite{ansi_sprintf, ansi_strcpy};
// These tables are filled by position, so the functions must stand in the order of the struct's
// members.
const PF_PixelFormatSuite1 pixel_format_suite{clear_supported_pixel_formats, add_supported_pixel_format,
                                              pixel_format_suite_get_pixel_format};
const PF_WorldSuite2 world_suite{world_suite_get_pixel_format};
const PF_GPUDeviceSuite1 effect_gpu_device_suite{effect_get_device_info, get_gpu_world_data};
const PF_ParamUtilsSuite3 param_utils_suite{update_param_ui};

const PrGPUDeviceSuite2 filter_gpu_device_suite{filter_get_device_info, get_gpu_ppix_data};
const PrPPixSuite1 ppix_suite{ppix_get_pixel_format, ppix_get_row_bytes, ppix_get_bounds};
const PrVideoSegmentSuite9 video_segment_suite{video_segment_get_param};
// This suite and the three after it can be acquired, but their only function just records that it
// was called and reports success.
const PrGPUImageProcessingSuite1 image_processing_suite{unused_function<&PrSuite_GPU_IMAGE_PROCESSING_SUITE_NAME>};
const PrMemoryManagerSuite4 memory_manager_suite{unused_function<&PrSuite_MEMORY_MANAGER_SUITE_NAME>};
const PrPPix2Suite3 ppix2_suite{unused_function<&PrSuite_PPIX2_SUITE_NAME>};
const PrTransitionSuite2 transition_suite{unused_function<&PrSuite_TRANSITION_SUITE_NAME>};

const PF_BasicSuite the_basic_suite{acquire_suite, release_suite};
// This table and the two render tables are not const because their accessors below return pointers
// to non-const. They are shared by all hosts of the process, so a write through such a pointer
// would outlast the host.
PF_UtilCallbacks the_util_callbacks{get_platform_data, PF_ANSICallbacks{utils_sprintf, utils_strcpy}};
PF_PreRenderCallbacks the_pre_render_callbacks{checkout_layer};
PF_SmartRenderCallbacks the_smart_render_callbacks{checkout_layer_pixels, checkin_layer_pixels, checkout_output};
const PrSuiteUtilities the_suite_utilities{get_basic_suite};
const PrSuiteTable the_filter_suite_table{PrGPUFilter_INTERFACE_VERSION, &the_suite_utilities};

// One offered suite. The table is untyped, as the suites have different structs; whoever acquires
// it must cast to the struct belonging to that name and version.
struct SuiteEntry {
    const char* name;
    int32_t version;
    const void* table;
};

// The complete offer of the test host. A new suite needs a row here, otherwise suite_table does
// not find it.
const SuiteEntry suites[] = {
    {PF_ANSI_SUITE_NAME, PF_ANSI_SUITE_VERSION, &ansi_suite},
    {PF_PIXEL_FORMAT_SUITE_NAME, PF_PIXEL_FORMAT_SUITE_VERSION, &pixel_format_suite},
    {PF_WORLD_SUITE_NAME, PF_WORLD_SUITE_VERSION, &world_suite},
    {PF_GPU_DEVICE_SUITE_NAME, PF_GPU_DEVICE_SUITE_VERSION, &effect_gpu_device_suite},
    {PF_PARAM_UTILS_SUITE_NAME, PF_PARAM_UTILS_SUITE_VERSION, &param_utils_suite},
    {PrSuite_GPU_DEVICE_SUITE_NAME, PrSuite_GPU_DEVICE_SUITE_VERSION, &filter_gpu_device_suite},
    {PrSuite_GPU_IMAGE_PROCESSING_SUITE_NAME, PrSuite_GPU_IMAGE_PROCESSING_SUITE_VERSION, &image_processing_suite},
    {PrSuite_MEMORY_MANAGER_SUITE_NAME, PrSuite_MEMORY_MANAGER_SUITE_VERSION, &memory_manager_suite},
    {PrSuite_PPIX_SUITE_NAME, PrSuite_PPIX_SUITE_VERSION, &ppix_suite},
    {PrSuite_PPIX2_SUITE_NAME, PrSuite_PPIX2_SUITE_VERSION, &ppix2_suite},
    {PrSuite_TRANSITION_SUITE_NAME, PrSuite_TRANSITION_SUITE_VERSION, &transition_suite},
    {PrSuite_VIDEO_SEGMENT_SUITE_NAME, PrSuite_VIDEO_SEGMENT_SUITE_VERSION, &video_segment_suite},
};

}  // namespace

// Returned by value, so each caller gets its own copy, unlike the accessors below, which return
// pointers to tables that live as long as the process.
PF_InteractCallbacks interact_callbacks() {
    return PF_InteractCallbacks{checkout_param, checkin_param, add_param};
}

PF_UtilCallbacks* util_callbacks() {
    return &the_util_callbacks;
}

const PF_BasicSuite* basic_suite() {
    return &the_basic_suite;
}

PF_PreRenderCallbacks* pre_render_callbacks() {
    return &the_pre_render_callbacks;
}

PF_SmartRenderCallbacks* smart_render_callbacks() {
    return &the_smart_render_callbacks;
}

const PrSuiteTable* filter_suite_table() {
    return &the_filter_suite_table;
}

PF_RegisterCallback register_callback() {
    return register_effect;
}

const void* suite_table(const std::string& name, int32_t version) {
    // Name and version must both match exactly. A newer or older version of a known suite counts
    // as not offered and gives null.
    for (const SuiteEntry& entry : suites)
        if (name == entry.name && version == entry.version) return entry.table;
    return nullptr;
}

}  // namespace vorlance::testhost::fakes
