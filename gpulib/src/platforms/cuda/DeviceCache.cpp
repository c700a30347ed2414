#include "vorlance/gpu/cuda/DeviceCache.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/cuda/Context.h"
#include "vorlance/gpu/cuda/ErrorText.h"

namespace vorlance {

namespace cuda {

namespace {

constexpr const char* source_file = "src/platforms/cuda/DeviceCache";

CUresult create_context(CUcontext* context, CUdevice device) {
#if CUDA_VERSION >= 13000
    return cuCtxCreate(context, nullptr, 0, device);
#else
    return cuCtxCreate(context, 0, device);
#endif
}

void log_teardown_failure(CUresult result, const char* call) {
    log_message(true, " **** cuda::gpu_device_cache Error: %s %s:%i",
                cuda_error_text(result, source_file, __LINE__, "", call).c_str(), __FILE__, __LINE__);
}

}  // namespace

device_helper::device_helper(int id) : device_id(id) {
    // Not checked: failing properties leave the record zero.
    std::memset(&properties, 0, sizeof properties);
    (void)cudaGetDeviceProperties(&properties, id);
}

gpu_device_item::gpu_device_item(std::shared_ptr<device_helper> helper)
    : device(std::move(helper)), records(Context::records()) {
    // cuCtxCreate makes the new context current on this thread; it is popped
    // again below on every way out, so the thread's context stack is the same
    // before and after.
    check_cuda(create_context(&context, device->device_id), source_file, __LINE__, "",
               "cuCtxCreate(&context, 0 , device_id)");
    try {
        command_queues.reserve(queues_per_item);
        for (size_t i = 0; i < queues_per_item; ++i) {
            cudaStream_t stream = nullptr;
            check_cuda(cudaStreamCreate(&stream), source_file, __LINE__, "", "cudaStreamCreate(&stream)");
            auto item = std::make_shared<gpu_command_queue_item>();
            item->command_queue = stream;
            command_queues.push_back(std::move(item));
        }
        CUcontext popped = nullptr;
        check_cuda(cuCtxPopCurrent(&popped), source_file, __LINE__, "", "cuCtxPopCurrent(&context)");
    } catch (...) {
        // The streams go with their context.
        CUcontext popped = nullptr;
        CUcontext current = nullptr;
        if (cuCtxGetCurrent(&current) == CUDA_SUCCESS && current == context) (void)cuCtxPopCurrent(&popped);
        (void)cuCtxDestroy(context);
        throw;
    }
}

gpu_device_item::~gpu_device_item() {
    CUresult result = cuCtxPushCurrent(context);
    if (result != CUDA_SUCCESS) {
        log_teardown_failure(result, "cuCtxPushCurrent(context)");
    } else {
        for (const auto& queue : command_queues) {
            Context::forget(*records, queue->command_queue);
            result = cuStreamDestroy(queue->command_queue);
            if (result != CUDA_SUCCESS) log_teardown_failure(result, "cuStreamDestroy(command_queue)");
        }
        CUcontext popped = nullptr;
        result = cuCtxPopCurrent(&popped);
        if (result != CUDA_SUCCESS) log_teardown_failure(result, "cuCtxPopCurrent(&context)");
    }
    result = cuCtxDestroy(context);
    if (result != CUDA_SUCCESS) log_teardown_failure(result, "cuCtxDestroy(context)");
}

CUstream gpu_device_item::take_queue() {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& queue : command_queues) {
        if (!queue->in_use) {
            queue->in_use = true;
            return queue->command_queue;
        }
    }
    return nullptr;
}

bool gpu_device_item::give_back(const void* command_queue) {
    std::lock_guard<std::mutex> lock(mutex);
    bool held = false;
    for (const auto& queue : command_queues) {
        if (queue->command_queue == command_queue) {
            queue->in_use = false;
            held = true;
        }
    }
    return held;
}

}  // namespace cuda

namespace impl {

namespace {

bool is_device(const cuda::gpu_device_item& item, uint64_t device_id) {
    return item.device->device_id >= 0 && static_cast<uint64_t>(item.device->device_id) == device_id;
}

}  // namespace

gpu_device_cache::gpu_device_cache() {
    int count = 0;
    if (cudaGetDeviceCount(&count) != cudaSuccess) count = 0;
    int most_multiprocessors = 0;
    for (int i = 0; i < count; ++i) {
        auto item = std::make_shared<cuda::gpu_device_item>(std::make_shared<cuda::device_helper>(i));
        const int multiprocessors = item->device->properties.multiProcessorCount;
        if (multiprocessors > most_multiprocessors) {
            most_multiprocessors = multiprocessors;
            default_index_ = items_.size();
        }
        items_.push_back(std::move(item));
    }
}

std::vector<const void*> gpu_device_cache::get_device_list(int device_type_mask) const {
    std::vector<const void*> list;
    // Every CUDA device is a GPU.
    if ((device_type_mask & device_type_gpu) == 0) return list;
    std::shared_lock<std::shared_mutex> lock(list_mutex_);
    list.reserve(items_.size());
    for (const auto& item : items_) list.push_back(item.get());
    return list;
}

const void* gpu_device_cache::get_device(uint64_t device_id) const {
    std::shared_lock<std::shared_mutex> lock(list_mutex_);
    for (const auto& item : items_) {
        if (is_device(*item, device_id)) return item.get();
    }
    return nullptr;
}

const void* gpu_device_cache::get_default_device() const {
    std::shared_lock<std::shared_mutex> lock(list_mutex_);
    return items_.empty() ? nullptr : items_[default_index_].get();
}

const void* gpu_device_cache::get_command_queue(uint64_t device_id) {
    std::shared_ptr<cuda::device_helper> device;
    {
        std::shared_lock<std::shared_mutex> lock(list_mutex_);
        for (const auto& item : items_) {
            if (!is_device(*item, device_id)) continue;
            if (!device) device = item->device;
            if (CUstream queue = item->take_queue()) return queue;
        }
    }
    if (!device) return nullptr;

    // Every queue of the device is borrowed: grow its pool by one item. The
    // list is walked again under the exclusive lock, because another thread
    // may have grown it, or given a queue back, since the walk above.
    std::unique_lock<std::shared_mutex> lock(list_mutex_);
    for (const auto& item : items_) {
        if (!is_device(*item, device_id)) continue;
        if (CUstream queue = item->take_queue()) return queue;
    }
    auto item = std::make_shared<cuda::gpu_device_item>(device);
    items_.push_back(item);
    return item->take_queue();
}

const void* gpu_device_cache::get_default_command_queue() {
    uint64_t device_id = 0;
    {
        std::shared_lock<std::shared_mutex> lock(list_mutex_);
        if (items_.empty()) return nullptr;
        device_id = static_cast<uint64_t>(items_[default_index_]->device->device_id);
    }
    return get_command_queue(device_id);
}

void gpu_device_cache::return_command_queue(const void* command_queue) {
    if (command_queue == nullptr) return;
    std::shared_lock<std::shared_mutex> lock(list_mutex_);
    for (const auto& item : items_) {
        if (item->give_back(command_queue)) return;
    }
}

size_t gpu_device_cache::item_count() const {
    std::shared_lock<std::shared_mutex> lock(list_mutex_);
    return items_.size();
}

}  // namespace impl

}  // namespace vorlance

// The facade forwards every call to impl::gpu_device_cache above.
#include "DeviceCacheFacade.h"

namespace vorlance {

uint64_t get_gpu_device_id(const void* device) {
    if (device == nullptr) return UINT64_MAX;
    return static_cast<uint64_t>(static_cast<const cuda::gpu_device_item*>(device)->device->device_id);
}

std::string get_gpu_device_name(const void* device) {
    if (device == nullptr) return std::string();
    const cudaDeviceProp& properties = static_cast<const cuda::gpu_device_item*>(device)->device->properties;
    return std::string(properties.name, strnlen(properties.name, sizeof properties.name));
}

}  // namespace vorlance
