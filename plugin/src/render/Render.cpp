// The first host's renders (smart render on the CPU and the GPU, the legacy
// render of both hosts) and the worker they share in host memory.

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/QueueRelease.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/plugin/HostPixels.h"
#include "vorlance/plugin/HostSuites.h"
#include "vorlance/plugin/Params.h"
#include "vorlance/plugin/Placement.h"
#include "vorlance/plugin/Render.h"

namespace vorlance::plugin {

namespace {

// The objects a render makes wait for nothing themselves; the copy back
// into host memory is where the work is waited for.
constexpr bool render_waits = false;
const std::string no_library_path;

// A command queue borrowed from the device cache, given back however the
// render ends.
class BorrowedQueue {
public:
    BorrowedQueue(gpu_device_cache& cache, const void* device)
        : cache_(cache), queue_(cache.get_command_queue(get_gpu_device_id(device))) {
        if (!queue_) throw std::runtime_error("no command queue for device " + get_gpu_device_name(device));
    }
    ~BorrowedQueue() { cache_.return_command_queue(queue_); }
    BorrowedQueue(const BorrowedQueue&) = delete;
    BorrowedQueue& operator=(const BorrowedQueue&) = delete;
    const void* get() const { return queue_; }

private:
    gpu_device_cache& cache_;
    const void* queue_;
};

std::shared_ptr<TextureHolder> make_output_texture(const void* queue, uint64_t width, uint64_t height) {
    return TextureHolder::Make(queue, TextureDesc::rgba32float_2d(width, height));
}

// The device list entry a "Device" pop-up index names; a project from
// another machine may name one this machine lacks, which gets the first.
const void* choose_device(const std::vector<const void*>& devices, int device_index) {
    if (device_index >= 0 && size_t(device_index) < devices.size()) return devices[size_t(device_index)];
    log_message("Device %d is not in the device list of %zu, the first device renders", device_index + 1,
                devices.size());
    return devices.front();
}

// The parameters the smart render reads, checked out for the call and
// checked in again however it ends. The other entries stay cleared, which
// the State mapping reads as their defaults.
class CheckedOutParams {
public:
    explicit CheckedOutParams(const PF_InData& in_data) : in_data_(in_data) {
        static constexpr std::array<std::pair<int32_t, int32_t>, 20> spans = {{
            {2, 9},     {12, 14},   {17, 21},   {24, 28},   {31, 34},   {37, 44},   {47, 49},
            {51, 56},   {59, 69},   {72, 83},   {86, 96},   {99, 119},  {122, 128}, {131, 138},
            {141, 153}, {156, 162}, {165, 166}, {169, 169}, {172, 173}, {177, 177},
        }};
        for (size_t i = 0; i < defs_.size(); ++i) pointers_[i] = &defs_[i];
        if (!in_data_.inter.checkout_param) return;
        for (const auto& [first, last] : spans) {
            for (int32_t index = first; index <= last; ++index) {
                PF_ParamDef& def = defs_[size_t(index)];
                if (in_data_.inter.checkout_param(in_data_.effect_ref, index, in_data_.current_time, in_data_.time_step,
                                                  in_data_.time_scale, &def) == PF_Err_NONE)
                    checked_out_[size_t(index)] = true;
                else
                    def = PF_ParamDef{};
            }
        }
    }
    ~CheckedOutParams() {
        if (!in_data_.inter.checkin_param) return;
        for (size_t i = 0; i < defs_.size(); ++i)
            if (checked_out_[i]) in_data_.inter.checkin_param(in_data_.effect_ref, &defs_[i]);
    }
    CheckedOutParams(const CheckedOutParams&) = delete;
    CheckedOutParams& operator=(const CheckedOutParams&) = delete;

    PF_ParamDef* const* array() const { return pointers_.data(); }

private:
    const PF_InData& in_data_;
    std::array<PF_ParamDef, param_count> defs_{};
    std::array<PF_ParamDef*, param_count> pointers_{};
    std::array<bool, param_count> checked_out_{};
};

// The layer's pixels checked out under id 1, checked in again on every return.
class CheckedOutLayer {
public:
    CheckedOutLayer(const PF_InData& in_data, const PF_SmartRenderCallbacks& cb) : in_data_(in_data), cb_(cb) {}
    PF_Err checkout() {
        const PF_Err error = cb_.checkout_layer_pixels(in_data_.effect_ref, 1, &world_);
        checked_out_ = error == PF_Err_NONE;
        return error;
    }
    ~CheckedOutLayer() {
        if (checked_out_ && cb_.checkin_layer_pixels) cb_.checkin_layer_pixels(in_data_.effect_ref, 1);
    }
    CheckedOutLayer(const CheckedOutLayer&) = delete;
    CheckedOutLayer& operator=(const CheckedOutLayer&) = delete;
    PF_EffectWorld* world() const { return world_; }

private:
    const PF_InData& in_data_;
    const PF_SmartRenderCallbacks& cb_;
    PF_EffectWorld* world_ = nullptr;
    bool checked_out_ = false;
};

int32_t device_index_of(PF_ParamDef* const* params) {
    const PF_ParamDef* device = params ? params[param::device] : nullptr;
    return device && device->param_type == PF_Param_POPUP ? device->u.pd.value - 1 : 0;
}

// The size two worlds are rendered over, or nothing (logged) when either
// has no pixels or rows too short for its width in that layout.
struct CommonSize {
    uint64_t width = 0;
    uint64_t height = 0;
};

bool rows_hold(int64_t row_bytes, uint64_t width, uint32_t pixel_bytes) {
    return row_bytes > 0 && uint64_t(row_bytes) >= width * pixel_bytes;
}

// `in_memory`: the worlds' pixels are in host memory, so they must have data.
std::optional<CommonSize> common_size(const char* path, const PF_EffectWorld& input, int64_t input_row_bytes,
                                      const PF_EffectWorld& output, int64_t output_row_bytes, int64_t height,
                                      uint32_t pixel_bytes, bool in_memory) {
    const int64_t width = std::min<int64_t>(input.width, output.width);
    if (width > 0 && height > 0 && (!in_memory || (input.data && output.data)) &&
        rows_hold(input_row_bytes, uint64_t(width), pixel_bytes) &&
        rows_hold(output_row_bytes, uint64_t(width), pixel_bytes))
        return CommonSize{uint64_t(width), uint64_t(height)};
    log_message(true, "%s: input %dx%d (%lld row bytes) and output %dx%d (%lld row bytes) cannot be rendered", path,
                input.width, input.height, static_cast<long long>(input_row_bytes), output.width, output.height,
                static_cast<long long>(output_row_bytes));
    return std::nullopt;
}

// The smart render's worlds, each rendered or written whole: true when each
// has pixels and rows that hold its width in that layout; else logged.
bool windows_hold(const char* path, const PF_EffectWorld& input, const PF_EffectWorld& output, uint32_t pixel_bytes,
                  bool in_memory) {
    const auto holds = [&](const PF_EffectWorld& world) {
        return world.width > 0 && world.height > 0 && (!in_memory || world.data) &&
               rows_hold(world.rowbytes, uint64_t(world.width), pixel_bytes);
    };
    if (holds(input) && holds(output)) return true;
    log_message(true, "%s: input %dx%d (%d row bytes) and output %dx%d (%d row bytes) cannot be rendered", path,
                input.width, input.height, input.rowbytes, output.width, output.height, output.rowbytes);
    return false;
}

// What a failed render leaves in host memory: the input's pixels, within the
// size both worlds hold, so that the host shows the frame unprocessed rather
// than whatever the output held. `in_rows` and `out_rows` are signed (a
// bottom-up world's are negative); row y of the picture is at data + y rows.
void copy_input_rows(const void* input, int64_t in_rows, void* output, int64_t out_rows, uint64_t width,
                     uint64_t height, uint32_t pixel_bytes) {
    const auto* from = static_cast<const uint8_t*>(input);
    auto* to = static_cast<uint8_t*>(output);
    for (uint64_t y = 0; y < height; ++y)
        std::memmove(to + int64_t(y) * out_rows, from + int64_t(y) * in_rows, size_t(width * pixel_bytes));
}

// The same for worlds in the host's device buffers: the input converted into
// a texture and written back into the output, without the look (into the
// part of the output its window covers). When that fails too (the device is
// what failed), the output stays as it was.
void copy_input_buffer(const void* queue, void* input, uint64_t input_row_bytes, uint64_t input_width,
                       uint64_t input_height, void* output, uint64_t output_row_bytes, uint64_t output_width,
                       uint64_t output_height, const Overlap& overlap, int format, int depth) {
    try {
        const Buffer2Texture source(queue, input, input_width, input_height, input_row_bytes, format, depth, true,
                                    render_waits, no_library_path);
        std::shared_ptr<TextureHolder> written = source.get_texture();
        std::optional<Buffer2Texture> canvas;
        if (!overlap.same_window) {
            canvas.emplace(queue, output, output_width, output_height, output_row_bytes, format, depth, true,
                           render_waits, no_library_path);
            place_result(queue, written, canvas->get_texture(), overlap);
            written = canvas->get_texture();
        }
        BufferFromTexture(queue, output_row_bytes, format, depth, output, written, true, render_waits, no_library_path);
    } catch (...) {
        log_message(true, "render: the input could not be copied to the output either");
        log_render_exception();
    }
}

// The CPU smart render's depth of a first-host pixel format, 0 for others.
int depth_of_cpu_format(uint32_t pixel_format) {
    switch (pixel_format) {
        case PF_PixelFormat_ARGB32:
            return 8;
        case PF_PixelFormat_ARGB64:
            return 16;
        case PF_PixelFormat_ARGB128:
            return 32;
        default:
            return 0;
    }
}

PF_Err smart_render_cpu(const CheckedOutParams& params, const PF_EffectWorld& input, const PF_EffectWorld& output,
                        uint32_t pixel_format) {
    const int depth = depth_of_cpu_format(pixel_format);
    if (depth == 0) return PF_Err_BAD_CALLBACK_PARAM;
    const uint32_t pixel_bytes = pixel_kernels(argb, depth).pixel_bytes;
    const bool holds = windows_hold("SmartRender", input, output, pixel_bytes, true);
    const Overlap overlap = overlap_of(input, output);
    try {
        State state;
        fill_state_from_params(state, params.array());
        if (!holds) return PF_Err_BAD_CALLBACK_PARAM;
        if (overlap.same_window) {
            render_host_buffers(input.data, state, device_index_of(params.array()), argb, depth, uint64_t(input.width),
                                uint64_t(input.height), uint64_t(input.rowbytes), uint64_t(output.rowbytes),
                                output.data);
            return PF_Err_NONE;
        }
        // Windows that differ: the input's whole picture is rendered into a
        // buffer laid out like it (holding the input until the result
        // replaces it), and the output takes the part its window covers.
        const size_t length = size_t(input.height) * size_t(input.rowbytes);
        const auto* input_bytes = static_cast<const uint8_t*>(input.data);
        std::vector<uint8_t> result(input_bytes, input_bytes + length);
        render_host_buffers(input.data, state, device_index_of(params.array()), argb, depth, uint64_t(input.width),
                            uint64_t(input.height), uint64_t(input.rowbytes), uint64_t(input.rowbytes), result.data());
        copy_overlap(result.data(), input.rowbytes, static_cast<uint8_t*>(output.data), output.rowbytes, overlap,
                     pixel_bytes);
        return PF_Err_NONE;
    } catch (...) {
        const PF_Err error = log_render_exception();
        if (holds)
            copy_overlap(static_cast<const uint8_t*>(input.data), input.rowbytes, static_cast<uint8_t*>(output.data),
                         output.rowbytes, overlap, pixel_bytes);
        return error;
    }
}

PF_Err smart_render_gpu(const PF_InData& in_data, PF_OutData& out_data, const PF_SmartRenderInput& render_input,
                        const CheckedOutParams& params, PF_EffectWorld& input, PF_EffectWorld& output,
                        uint32_t pixel_format) {
    const ScopedSuite<PF_GPUDeviceSuite1> suite(&in_data, PF_GPU_DEVICE_SUITE_NAME, PF_GPU_DEVICE_SUITE_VERSION);
    if (!suite || !suite->get_device_info || !suite->get_gpu_world_data) missing_suite(out_data);

    // A failed step ends the path; its message and those of the steps after
    // it are logged with its code.
    PF_GPUDeviceInfo info{};
    void* input_buffer = nullptr;
    void* output_buffer = nullptr;
    PF_Err error = pixel_format == PF_PixelFormat_GPU_BGRA128
                       ? suite->get_device_info(in_data.effect_ref, render_input.device_index, &info)
                       : PF_Err_UNSUPPORTED_PIXEL_FORMAT;
    if (error) log_message(true, "GetDeviceInfo error %d", error);
    if (!error) error = suite->get_gpu_world_data(in_data.effect_ref, &input, &input_buffer);
    if (error) log_message(true, "GetGPUWorldData input error %d", error);
    if (!error) error = suite->get_gpu_world_data(in_data.effect_ref, &output, &output_buffer);
    if (error) {
        log_message(true, "GetGPUWorldData output error %d", error);
        return error;
    }

    // The host's own queue; the device cache and the "Device" pop-up are not
    // this path's.
    const void* queue = info.command_queue;
    const bool holds = windows_hold("SmartRender GPU", input, output, pixel_kernels(gpu_bgra, 32).pixel_bytes, false);
    const Overlap overlap = overlap_of(input, output);
    try {
        State state;
        fill_state_from_params(state, params.array());
        if (!input_buffer || !output_buffer) {
            log_message(true, "SmartRender GPU: the host gave a GPU world without a buffer");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // The input's whole picture is rendered; with windows that differ
        // the output, as the host gave it, takes the part its window covers.
        if (!holds) return PF_Err_BAD_CALLBACK_PARAM;
        // A host may release its device and make it again, at the same
        // address, without setting it down or up.
        publish_release_if_remade(queue);
        Buffer2Texture source(queue, input_buffer, uint64_t(input.width), uint64_t(input.height),
                              uint64_t(input.rowbytes), gpu_bgra, 32, true, render_waits, no_library_path);
        std::shared_ptr<TextureHolder> destination =
            make_output_texture(queue, uint64_t(input.width), uint64_t(input.height));
        run_film(queue, state, source.get_texture(), destination);
        if (!overlap.same_window) {
            const Buffer2Texture canvas(queue, output_buffer, uint64_t(output.width), uint64_t(output.height),
                                        uint64_t(output.rowbytes), gpu_bgra, 32, true, render_waits, no_library_path);
            place_result(queue, destination, canvas.get_texture(), overlap);
            destination = canvas.get_texture();
        }
        BufferFromTexture(queue, uint64_t(output.rowbytes), gpu_bgra, 32, output_buffer, destination, true,
                          render_waits, no_library_path);
        return PF_Err_NONE;
    } catch (...) {
        const PF_Err error = log_render_exception();
        if (holds && input_buffer && output_buffer)
            copy_input_buffer(queue, input_buffer, uint64_t(input.rowbytes), uint64_t(input.width),
                              uint64_t(input.height), output_buffer, uint64_t(output.rowbytes), uint64_t(output.width),
                              uint64_t(output.height), overlap, gpu_bgra, 32);
        return error;
    }
}

// The second host's legacy frames: its four registered formats.
struct LegacyLayout {
    int format;
    int depth;
};

std::optional<LegacyLayout> legacy_layout_of(uint32_t pixel_format) {
    switch (pixel_format) {
        case PrPixelFormat_BGRA_4444_32f:
            return LegacyLayout{bgra, 32};
        case PrPixelFormat_BGRA_4444_8u:
            return LegacyLayout{bgra, 8};
        case PrPixelFormat_VUYA_4444_32f:
            return LegacyLayout{vuya, 32};
        case PrPixelFormat_VUYA_4444_8u:
            return LegacyLayout{vuya, 8};
        default:
            return std::nullopt;
    }
}

// A world's rows from the lowest address: the data pointer of that row and
// the positive row bytes (a bottom-up world's last row comes first).
struct MemoryRows {
    const uint8_t* data;
    int64_t row_bytes;
    bool bottom_up;
};

MemoryRows memory_rows(const PF_EffectWorld& world, int64_t height) {
    const auto* data = static_cast<const uint8_t*>(world.data);
    if (world.rowbytes >= 0 || !data || height <= 0) return MemoryRows{data, world.rowbytes, false};
    const int64_t row_bytes = -int64_t(world.rowbytes);
    return MemoryRows{data - (height - 1) * row_bytes, row_bytes, true};
}

std::mutex& legacy_render_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

PF_Err log_render_exception() {
    try {
        throw;
    } catch (PF_Err error) {
        // A host code thrown on the way (a missing suite) is the answer.
        log_message(true, " **** host error %d", error);
        return error;
    } catch (const texture::memory_exception& e) {
        log_message(true, " **** std::exception: %s ", e.what());
        return PF_Err_OUT_OF_MEMORY;
    } catch (const std::bad_alloc& e) {
        log_message(true, " **** std::exception: %s ", e.what());
        return PF_Err_OUT_OF_MEMORY;
    } catch (const std::system_error& e) {
        log_message(true, " **** system error: %s ", e.what());
    } catch (const std::exception& e) {
        log_message(true, " **** std::exception: %s ", e.what());
    } catch (...) {
        log_message(true, " **** unknown error");
    }
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
}

void render_host_buffers(const void* input, const State& state, int device_index, int format, int bit_depth,
                         uint64_t width, uint64_t height, uint64_t input_row_bytes, uint64_t output_row_bytes,
                         void* output, bool bottom_up) {
    gpu_device_cache& cache = gpu_device_cache::instance();
    const std::vector<const void*> devices = cache.get_device_list();
    if (devices.empty()) throw std::runtime_error("render: there is no GPU device, the frame is not rendered");
    const BorrowedQueue queue(cache, choose_device(devices, device_index));

    const std::shared_ptr<MemoryHolder> input_buffer =
        MemoryHolder::Make(queue.get(), input, size_t(height * input_row_bytes));
    const Buffer2Texture source(queue.get(), input_buffer->get_memory(), width, height, input_row_bytes, format,
                                bit_depth, true, render_waits, no_library_path);
    std::shared_ptr<TextureHolder> frame = source.get_texture();
    // A bottom-up frame is turned upright for the look, which places the
    // vignette, the gate and the weave by the picture's top.
    if (bottom_up) frame = TextureHolder::Flip(frame, FlipMode::vertical);
    std::shared_ptr<TextureHolder> destination = make_output_texture(queue.get(), width, height);
    run_film(queue.get(), state, frame, destination);
    if (bottom_up) destination = TextureHolder::Flip(destination, FlipMode::vertical);

    // Equal rows: the input's buffer carries the result back. Otherwise a
    // buffer of the output's rows, filled from the output first so that the
    // bytes between its rows come back as they were.
    const std::shared_ptr<MemoryHolder> output_buffer =
        output_row_bytes == input_row_bytes
            ? input_buffer
            : MemoryHolder::Make(queue.get(), output, size_t(height * output_row_bytes));
    BufferFromTexture(queue.get(), output_row_bytes, format, bit_depth, output_buffer->get_memory(), destination, true,
                      render_waits, no_library_path);
    if (const Error copied = output_buffer->get_bytes(output, size_t(height * output_row_bytes)))
        log_message(true, "render: the frame could not be copied back: %s", copied.message().c_str());
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra, bool gpu) {
    if (!in_data || !out_data || !extra || !extra->input || !extra->cb || !extra->cb->checkout_layer_pixels ||
        !extra->cb->checkout_output)
        return PF_Err_BAD_CALLBACK_PARAM;
    const PF_SmartRenderCallbacks& cb = *extra->cb;

    CheckedOutLayer layer(*in_data, cb);
    if (const PF_Err error = layer.checkout()) {
        if (error == PF_Interrupt_CANCEL)
            log_message("SmartRender: checkout_layer_pixels interrupted");
        else
            log_message(true, "checkout_layer_pixels error %d", error);
        return PF_Interrupt_CANCEL;
    }
    PF_EffectWorld* output = nullptr;
    if (const PF_Err error = cb.checkout_output(in_data->effect_ref, &output)) {
        if (error == PF_Interrupt_CANCEL) {
            log_message("SmartRender: checkout_output interrupted");
        } else {
            log_message(true, "checkout_output error %d", error);
        }
        return error;
    }
    if (!layer.world() || !output) {
        log_message(true, "SmartRender: the host checked out no world");
        return PF_Err_BAD_CALLBACK_PARAM;
    }

    const ScopedSuite<PF_WorldSuite2> world_suite(in_data, PF_WORLD_SUITE_NAME, PF_WORLD_SUITE_VERSION);
    if (!world_suite || !world_suite->get_pixel_format) missing_suite(*out_data);
    uint32_t pixel_format = PF_PixelFormat_INVALID;
    if (const PF_Err error = world_suite->get_pixel_format(layer.world(), &pixel_format)) {
        log_message(true, "PF_GetPixelFormat error %d", error);
        return error;
    }

    const CheckedOutParams params(*in_data);
    return gpu ? smart_render_gpu(*in_data, *out_data, *extra->input, params, *layer.world(), *output, pixel_format)
               : smart_render_cpu(params, *layer.world(), *output, pixel_format);
}

PF_Err LegacyRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output) {
    if (!in_data || !out_data || !params || !params[param::input_layer] || !output) return PF_Err_BAD_CALLBACK_PARAM;
    const std::scoped_lock lock(legacy_render_mutex());
    const PF_EffectWorld& input = params[param::input_layer]->u.ld;
    // Set once the frame's size and layout are known: what a failure copies.
    std::optional<CommonSize> size;
    uint32_t pixel_bytes = 0;
    try {
        State state;
        fill_state_from_params(state, params);
        const int32_t device_index = device_index_of(params);
        // The whole frame both worlds hold, also when the host asks for a
        // part of it only (its extent): the look is the frame's, so the
        // extent's pixels are those of the full render.
        const int64_t height = std::min(input.height, output->height);

        if (in_data->appl_id != PF_APPL_ID_SECOND_HOST) {
            const int depth = (output->world_flags & PF_WorldFlag_DEEP) ? 16 : 8;
            pixel_bytes = pixel_kernels(argb, depth).pixel_bytes;
            size = common_size("Render", input, input.rowbytes, *output, output->rowbytes, height, pixel_bytes, true);
            if (!size) return PF_Err_BAD_CALLBACK_PARAM;
            render_host_buffers(input.data, state, device_index, argb, depth, size->width, size->height,
                                uint64_t(input.rowbytes), uint64_t(output->rowbytes), output->data);
            return PF_Err_NONE;
        }

        const ScopedSuite<PF_PixelFormatSuite1> suite(in_data, PF_PIXEL_FORMAT_SUITE_NAME,
                                                      PF_PIXEL_FORMAT_SUITE_VERSION);
        if (!suite || !suite->get_pixel_format) missing_suite(*out_data);
        uint32_t pixel_format = PF_PixelFormat_ARGB32;
        suite->get_pixel_format(output, &pixel_format);
        const std::optional<LegacyLayout> layout = legacy_layout_of(pixel_format);
        if (!layout) return PF_Err_UNSUPPORTED_PIXEL_FORMAT;

        const MemoryRows in_rows = memory_rows(input, height);
        const MemoryRows out_rows = memory_rows(*output, height);
        pixel_bytes = pixel_kernels(layout->format, layout->depth).pixel_bytes;
        const std::optional<CommonSize> common =
            common_size("Render", input, in_rows.row_bytes, *output, out_rows.row_bytes, height, pixel_bytes, true);
        if (!common) return PF_Err_BAD_CALLBACK_PARAM;
        if (in_rows.bottom_up != out_rows.bottom_up) {
            log_message(true, "Render: one world is stored bottom-up and the other not");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        size = common;
        render_host_buffers(in_rows.data, state, device_index, layout->format, layout->depth, size->width, size->height,
                            uint64_t(in_rows.row_bytes), uint64_t(out_rows.row_bytes),
                            const_cast<uint8_t*>(out_rows.data), in_rows.bottom_up);
        return PF_Err_NONE;
    } catch (...) {
        const PF_Err error = log_render_exception();
        // Picture rows from the world's own data pointer and signed row
        // bytes, whichever way up the worlds are stored.
        if (size)
            copy_input_rows(input.data, input.rowbytes, output->data, output->rowbytes, size->width, size->height,
                            pixel_bytes);
        return error;
    }
}

}  // namespace vorlance::plugin
