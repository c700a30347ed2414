// The second host's GPU filter: one VorlancePR per effect instance and GPU
// device, rendering the host's GPU frames on the host's own command queue.

#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/QueueRelease.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/plugin/HostPixels.h"
#include "vorlance/plugin/Params.h"
#include "vorlance/plugin/Render.h"

namespace vorlance::plugin {

namespace {

// The GPU work of every frame of every instance runs one frame at a time.
std::mutex premiere_render_mutex;

// The second host tells of its device's queue only through the instances it
// makes on it: the first instance on a queue starts it afresh and the last
// one to go ends it. Either way its release is published
// (vorlance/gpu/QueueRelease.h), so that nothing cached for a queue the host
// released reaches a new queue at the same address.
class HostQueueUsers {
public:
    void enter(const void* queue) {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            first = ++users_[queue] == 1;
        }
        if (first) publish_queue_release(queue);
    }
    void leave(const void* queue) {
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            const auto found = users_.find(queue);
            if (found == users_.end()) return;
            last = --found->second == 0;
            if (last) users_.erase(found);
        }
        if (last) publish_queue_release(queue);
    }

private:
    std::mutex mutex_;
    std::map<const void*, int> users_;
};

HostQueueUsers& host_queue_users() {
    static HostQueueUsers users;
    return users;
}

// The effect's parameters as the second host answers them: its index leaves
// out the input layer, sliders arrive as 64-bit floats, checkboxes as one
// byte and pop-ups counted from 0. A value the host does not give, or gives
// with another type, counts as missing (the State mapping's default).
class SegmentValues : public ParamValues {
public:
    SegmentValues(const PrVideoSegmentSuite9& suite, int32_t node_id, PrTime time)
        : suite_(suite), node_id_(node_id), time_(time) {}

    std::optional<double> slider(int32_t index) const override {
        const std::optional<PrParam> p = read(index);
        // The host's record is packed (its double lies 4 bytes in): the value
        // is copied out, never bound to a reference, which needs 8-byte
        // alignment.
        if (p && p->type == PrParamType_FLOAT64) return double(p->value.f64);
        if (p && p->type == PrParamType_FLOAT32) return double(p->value.f32);
        return std::nullopt;
    }
    std::optional<int32_t> item(int32_t index) const override {
        const std::optional<PrParam> p = read(index);
        if (!p || p->type != PrParamType_INT32) return std::nullopt;
        const int32_t value = p->value.i32;
        return value == std::numeric_limits<int32_t>::max() ? value : value + 1;
    }
    std::optional<bool> checkbox(int32_t index) const override {
        const std::optional<PrParam> p = read(index);
        if (p && p->type == PrParamType_INT8) return p->value.i8 != 0;
        return std::nullopt;
    }

private:
    std::optional<PrParam> read(int32_t index) const {
        PrParam value;
        std::memset(&value, 0, sizeof value);
        if (suite_.get_param(node_id_, index - 1, time_, &value) != PrGPUFilter_Err_NONE) return std::nullopt;
        return value;
    }

    const PrVideoSegmentSuite9& suite_;
    int32_t node_id_;
    PrTime time_;
};

// What the filter needs to know of one GPU frame.
struct FrameInfo {
    uint32_t pixel_format = PF_PixelFormat_INVALID;
    int32_t row_bytes = 0;
    PrRect bounds{0, 0, 0, 0};
    void* data = nullptr;
    int64_t width() const { return int64_t(bounds.right) - bounds.left; }
    int64_t height() const { return int64_t(bounds.bottom) - bounds.top; }
};

class VorlancePR final : public PrGPUFilterBase {
public:
    // `framework`: the build's own (PrGPUDeviceFramework_...).
    explicit VorlancePR(int32_t framework) : framework_(framework) {}
    ~VorlancePR() override;

    PrResult initialize(PrGPUFilterInstance* instance) override;
    PrResult render(const PrGPUFilterRenderParams* render_params, const PPixHand* frames, size_t frame_count,
                    PPixHand* out_frame) override;

    // The host's queue of the instance's device (null before initialize).
    const void* command_queue() const { return device_info.command_queue; }

private:
    FrameInfo query(PPixHand frame) const;
    void render_frame(const State& state, const FrameInfo& input, const FrameInfo& output);

    int32_t framework_;
    const PF_BasicSuite* basic_suite_ = nullptr;
    // The host's queue this instance renders on, once it took it.
    const void* queue_ = nullptr;
};

struct SuiteSlot {
    const char* name;
    int32_t version;
    const void** slot;
};

VorlancePR::~VorlancePR() {
    if (queue_) host_queue_users().leave(queue_);
    if (!basic_suite_ || !basic_suite_->release_suite) return;
    const std::pair<const void*, std::pair<const char*, int32_t>> held[] = {
        {gpu_device_suite, {PrSuite_GPU_DEVICE_SUITE_NAME, PrSuite_GPU_DEVICE_SUITE_VERSION}},
        {gpu_image_processing_suite,
         {PrSuite_GPU_IMAGE_PROCESSING_SUITE_NAME, PrSuite_GPU_IMAGE_PROCESSING_SUITE_VERSION}},
        {memory_manager_suite, {PrSuite_MEMORY_MANAGER_SUITE_NAME, PrSuite_MEMORY_MANAGER_SUITE_VERSION}},
        {ppix_suite, {PrSuite_PPIX_SUITE_NAME, PrSuite_PPIX_SUITE_VERSION}},
        {ppix2_suite, {PrSuite_PPIX2_SUITE_NAME, PrSuite_PPIX2_SUITE_VERSION}},
        {transition_suite, {PrSuite_TRANSITION_SUITE_NAME, PrSuite_TRANSITION_SUITE_VERSION}},
        {video_segment_suite, {PrSuite_VIDEO_SEGMENT_SUITE_NAME, PrSuite_VIDEO_SEGMENT_SUITE_VERSION}},
    };
    for (const auto& [suite, id] : held)
        if (suite) basic_suite_->release_suite(id.first, id.second);
}

PrResult VorlancePR::initialize(PrGPUFilterInstance* instance) {
    if (!instance) return PrGPUFilter_Err_NOT_PROVIDED;
    suites = instance->suites;
    device_index = instance->device_index;
    timeline_id = instance->timeline_id;
    node_id = instance->node_id;

    const PrSuiteUtilities* utilities = suites ? suites->utilities : nullptr;
    basic_suite_ = utilities && utilities->get_basic_suite ? utilities->get_basic_suite() : nullptr;
    const SuiteSlot wanted[] = {
        {PrSuite_GPU_DEVICE_SUITE_NAME, PrSuite_GPU_DEVICE_SUITE_VERSION,
         reinterpret_cast<const void**>(&gpu_device_suite)},
        {PrSuite_GPU_IMAGE_PROCESSING_SUITE_NAME, PrSuite_GPU_IMAGE_PROCESSING_SUITE_VERSION,
         reinterpret_cast<const void**>(&gpu_image_processing_suite)},
        {PrSuite_MEMORY_MANAGER_SUITE_NAME, PrSuite_MEMORY_MANAGER_SUITE_VERSION,
         reinterpret_cast<const void**>(&memory_manager_suite)},
        {PrSuite_PPIX_SUITE_NAME, PrSuite_PPIX_SUITE_VERSION, reinterpret_cast<const void**>(&ppix_suite)},
        {PrSuite_PPIX2_SUITE_NAME, PrSuite_PPIX2_SUITE_VERSION, reinterpret_cast<const void**>(&ppix2_suite)},
        {PrSuite_TRANSITION_SUITE_NAME, PrSuite_TRANSITION_SUITE_VERSION,
         reinterpret_cast<const void**>(&transition_suite)},
        {PrSuite_VIDEO_SEGMENT_SUITE_NAME, PrSuite_VIDEO_SEGMENT_SUITE_VERSION,
         reinterpret_cast<const void**>(&video_segment_suite)},
    };
    for (const SuiteSlot& s : wanted) {
        if (!basic_suite_ || !basic_suite_->acquire_suite) break;
        const void* table = nullptr;
        if (basic_suite_->acquire_suite(s.name, s.version, &table) == PF_Err_NONE && table) *s.slot = table;
    }

    // The three suites every frame calls.
    const char* missing = nullptr;
    if (!gpu_device_suite || !gpu_device_suite->get_device_info || !gpu_device_suite->get_gpu_ppix_data)
        missing = PrSuite_GPU_DEVICE_SUITE_NAME;
    else if (!ppix_suite || !ppix_suite->get_pixel_format || !ppix_suite->get_row_bytes || !ppix_suite->get_bounds)
        missing = PrSuite_PPIX_SUITE_NAME;
    else if (!video_segment_suite || !video_segment_suite->get_param)
        missing = PrSuite_VIDEO_SEGMENT_SUITE_NAME;
    if (missing) {
        log_message(true, "GPU filter: the host does not give the %s, the effect renders in software", missing);
        return PrGPUFilter_Err_NOT_PROVIDED;
    }

    if (const PrResult error =
            gpu_device_suite->get_device_info(PrSuite_GPU_DEVICE_SUITE_VERSION, device_index, &device_info)) {
        log_message(true, "GPU filter: no information on device %u (error %d), the effect renders in software",
                    device_index, error);
        return PrGPUFilter_Err_NOT_PROVIDED;
    }
    if (device_info.device_framework == framework_) {
        queue_ = device_info.command_queue;
        if (queue_) host_queue_users().enter(queue_);
        return PrGPUFilter_Err_NONE;
    }
    log_message(true, framework_ == PrGPUDeviceFramework_CUDA
                          ? "You use CUDA plugin but in Premiere you enabled OpenCL engine, plugin switched to SW "
                            "render (slow)"
                          : "You use OpenCL plugin but in Premiere you enabled CUDA engine, plugin switched to SW "
                            "render (slow)");
    return PrGPUFilter_Err_NOT_PROVIDED;
}

FrameInfo VorlancePR::query(PPixHand frame) const {
    FrameInfo info;
    ppix_suite->get_pixel_format(frame, &info.pixel_format);
    ppix_suite->get_row_bytes(frame, &info.row_bytes);
    ppix_suite->get_bounds(frame, &info.bounds);
    gpu_device_suite->get_gpu_ppix_data(frame, &info.data);
    return info;
}

// The layout and depth of a GPU frame: 32-bit float BGRA, else half floats.
struct FrameLayout {
    int layout;
    int depth;
};

FrameLayout layout_of(const FrameInfo& frame) {
    const bool full_float = frame.pixel_format == PrPixelFormat_GPU_BGRA_4444_32f;
    return full_float ? FrameLayout{gpu_bgra, 32} : FrameLayout{bgra16f, 16};
}

// What a failed frame leaves in the output: the input converted into a
// texture and written back without the look. When that fails too (the device
// is what failed), the output stays as it was.
void copy_input_frame(const void* queue, const FrameInfo& input, const FrameInfo& output) {
    try {
        const std::shared_ptr<MemoryHolder> target = MemoryHolder::Make(queue, output.data);
        const FrameLayout f = layout_of(output);
        const Buffer2Texture source(queue, input.data, uint64_t(output.width()), uint64_t(output.height()),
                                    uint64_t(input.row_bytes), f.layout, f.depth, true, false, std::string());
        BufferFromTexture(queue, uint64_t(output.row_bytes), f.layout, f.depth, target->get_memory(),
                          source.get_texture(), true, false, std::string());
    } catch (...) {
        log_message(true, "GPU filter: the input could not be copied to the output either");
        log_render_exception();
    }
}

void VorlancePR::render_frame(const State& state, const FrameInfo& input, const FrameInfo& output) {
    const void* queue = device_info.command_queue;
    // The host may have released its device and made it again at the same
    // address without disposing of this instance first.
    publish_release_if_remade(queue);
    const std::shared_ptr<MemoryHolder> target = MemoryHolder::Make(queue, output.data);
    const FrameLayout f = layout_of(output);
    const int layout = f.layout;
    const int depth = f.depth;
    const auto width = uint64_t(output.width());
    const auto height = uint64_t(output.height());

    const Buffer2Texture source(queue, input.data, width, height, uint64_t(input.row_bytes), layout, depth, true, false,
                                std::string());
    const std::shared_ptr<TextureHolder> destination =
        TextureHolder::Make(queue, TextureDesc::rgba32float_2d(width, height));
    run_film(queue, state, source.get_texture(), destination);
    BufferFromTexture(queue, uint64_t(output.row_bytes), layout, depth, target->get_memory(), destination, true, false,
                      std::string());
}

PrResult VorlancePR::render(const PrGPUFilterRenderParams* render_params, const PPixHand* frames, size_t frame_count,
                            PPixHand* out_frame) {
    // A host call that brings no frame to read or to write renders nothing.
    if (!render_params || !frames || frame_count == 0 || !frames[0] || !out_frame || !*out_frame) {
        log_message(true, "GPU filter: a render without an input or an output frame");
        return PrGPUFilter_Err_FAIL;
    }
    const FrameInfo output = query(*out_frame);
    const FrameInfo input = query(frames[0]);
    if (!input.data || !output.data) {
        log_message(true, "GPU filter: a frame without device data");
        return PrGPUFilter_Err_FAIL;
    }
    // The filter changes neither size nor format: frames that differ are
    // the host's mistake, and reading one with the other's rows would run
    // past its buffer.
    if (input.pixel_format != output.pixel_format || input.width() != output.width() ||
        input.height() != output.height() || output.width() <= 0 || output.height() <= 0 || input.row_bytes <= 0 ||
        output.row_bytes <= 0) {
        log_message(true,
                    "GPU filter: input %lldx%lld (format 0x%08x, %d row bytes) and output %lldx%lld (0x%08x, %d) "
                    "do not match, the frame is not rendered",
                    static_cast<long long>(input.width()), static_cast<long long>(input.height()), input.pixel_format,
                    input.row_bytes, static_cast<long long>(output.width()), static_cast<long long>(output.height()),
                    output.pixel_format, output.row_bytes);
        return PrGPUFilter_Err_FAIL;
    }

    try {
        State state;
        fill_state_from_values(state, SegmentValues(*video_segment_suite, node_id, render_params->clip_time));
        const std::scoped_lock lock(premiere_render_mutex);
        try {
            render_frame(state, input, output);
        } catch (...) {
            log_render_exception();
            copy_input_frame(device_info.command_queue, input, output);
            return PrGPUFilter_Err_FAIL;
        }
    } catch (...) {
        log_render_exception();
        return PrGPUFilter_Err_FAIL;
    }
    return PrGPUFilter_Err_NONE;
}

VorlancePR* filter_of(PrGPUFilterInstance* instance) {
    return instance ? static_cast<VorlancePR*>(instance->private_data) : nullptr;
}

template <int32_t Framework>
PrResult create_gpu_filter_instance(PrGPUFilterInstance* instance) {
    if (!instance) return PrGPUFilter_Err_NOT_PROVIDED;
    try {
        auto filter = std::make_unique<VorlancePR>(Framework);
        const PrResult result = filter->initialize(instance);
        if (result < 0) return result;
        instance->private_data = filter.release();
        return result;
    } catch (...) {
        log_render_exception();
        return PrGPUFilter_Err_NOT_PROVIDED;
    }
}

PrResult dispose_gpu_filter_instance(PrGPUFilterInstance* instance) {
    if (!instance) return PrGPUFilter_Err_NONE;
    if (VorlancePR* filter = filter_of(instance)) {
        // The host may release the device after its last instance: the
        // processors held for its queue go now (another instance's next
        // frame makes its own).
        if (const void* queue = filter->command_queue()) release_film_processors(queue);
        delete filter;
    }
    instance->private_data = nullptr;
    return PrGPUFilter_Err_NONE;
}

PrResult forward_optional_first(PrGPUFilterInstance* instance, const PrGPUFilterRenderParams* render_params,
                                int32_t argument, void* data) {
    VorlancePR* filter = filter_of(instance);
    return filter ? filter->optional_first(render_params, argument, data) : PrGPUFilter_Err_NOT_PROVIDED;
}

PrResult forward_optional_second(PrGPUFilterInstance* instance, const PrGPUFilterRenderParams* render_params,
                                 int32_t argument, void* data) {
    VorlancePR* filter = filter_of(instance);
    return filter ? filter->optional_second(render_params, argument, data) : PrGPUFilter_Err_NOT_PROVIDED;
}

PrResult forward_render(PrGPUFilterInstance* instance, const PrGPUFilterRenderParams* render_params,
                        const PPixHand* frames, size_t frame_count, PPixHand* out_frame) {
    VorlancePR* filter = filter_of(instance);
    if (!filter) return PrGPUFilter_Err_NOT_PROVIDED;
    try {
        return filter->render(render_params, frames, frame_count, out_frame);
    } catch (...) {
        log_render_exception();
        return PrGPUFilter_Err_FAIL;
    }
}

}  // namespace

PrResult gpu_filter_entry(uint32_t /*host_interface_version*/, int32_t* index, bool startup,
                          const PrSuiteTable* /*suites*/, PrGPUFilterCallbacks* callbacks, PrGPUFilterInfo* info,
                          int32_t framework) {
    if (!startup) return PrGPUFilter_Err_NONE;
    if (!index || !callbacks) return PrGPUFilter_Err_NOT_PROVIDED;
    callbacks->create_instance = framework == PrGPUDeviceFramework_CUDA
                                     ? create_gpu_filter_instance<PrGPUDeviceFramework_CUDA>
                                     : create_gpu_filter_instance<PrGPUDeviceFramework_OPENCL>;
    callbacks->dispose_instance = dispose_gpu_filter_instance;
    callbacks->optional_first = forward_optional_first;
    callbacks->optional_second = forward_optional_second;
    callbacks->render = forward_render;

    if (*index > 0) return PrGPUFilter_Err_NO_MORE_FILTERS;
    if (*index < 0) *index += 1;
    if (info) {
        info->interface_version = PrGPUFilter_INTERFACE_VERSION;
        std::memset(info->reserved, 0, sizeof info->reserved);
    }
    return PrGPUFilter_Err_NONE;
}

}  // namespace vorlance::plugin
