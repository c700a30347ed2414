#include "vorlance/gpu/opencl/DeviceCache.h"

#include <stdexcept>

namespace vorlance::opencl {

gpu_command_queue_item::~gpu_command_queue_item() {
    if (command_queue != nullptr) clReleaseCommandQueue(command_queue);
}

gpu_device_item::gpu_device_item(std::shared_ptr<clHelper::Device> dev) : device(std::move(dev)) {
    cl_int code = CL_SUCCESS;
    cl_device_id id = device->clDeviceID;
    context = clCreateContext(nullptr, 1, &id, nullptr, nullptr, &code);
    if (code != CL_SUCCESS || context == nullptr) {
        context = nullptr;
        throw std::runtime_error("Unable to create new OpenCL context for device: " + device->name);
    }
    for (size_t i = 0; i < queues_per_item; ++i) {
        cl_command_queue queue = clCreateCommandQueue(context, id, 0, &code);
        if (code != CL_SUCCESS || queue == nullptr) {
            command_queues.clear();
            clReleaseContext(context);
            context = nullptr;
            throw std::runtime_error("Unable to create new OpenCL command queue for device: " + device->name);
        }
        auto item = std::make_shared<gpu_command_queue_item>();
        item->command_queue = queue;
        command_queues.push_back(std::move(item));
    }
}

gpu_device_item::~gpu_device_item() {
    // The context goes first, then the queues (which keep their context
    // alive inside the runtime until they are released themselves).
    if (context != nullptr) clReleaseContext(context);
    command_queues.clear();
}

cl_command_queue gpu_device_item::take_queue() {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& entry : command_queues) {
        if (!entry->in_use) {
            entry->in_use = true;
            return entry->command_queue;
        }
    }
    return nullptr;
}

bool gpu_device_item::give_back(cl_command_queue queue) {
    std::lock_guard<std::mutex> lock(mutex);
    bool found = false;
    for (auto& entry : command_queues) {
        if (entry->command_queue == queue) {
            found = true;
            entry->in_use = false;
        }
    }
    return found;
}

int device_type_bit(cl_device_id device) {
    cl_device_type type = 0;
    if (clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS) return device_type_other;
    if (type == CL_DEVICE_TYPE_GPU) return device_type_gpu;
    if (type == CL_DEVICE_TYPE_CPU) return device_type_cpu;
    return device_type_other;
}

gpu_device_cache::gpu_device_cache() : gpu_device_cache(clHelper::getAllDevices()) {}

gpu_device_cache::gpu_device_cache(std::vector<std::shared_ptr<clHelper::Device>> devices)
    : devices_(std::move(devices)) {
    for (const auto& device : devices_) items_.push_back(std::make_shared<gpu_device_item>(device));
}

gpu_device_cache::~gpu_device_cache() {
    devices_.clear();
    while (!items_.empty()) items_.pop_front();
}

std::vector<const void*> gpu_device_cache::get_device_list(int type_mask) const {
    std::vector<const void*> list;
    for (const auto& device : devices_) {
        if (type_mask & device_type_bit(device->clDeviceID)) list.push_back(device.get());
    }
    return list;
}

const void* gpu_device_cache::get_device(uint64_t device_id) const {
    std::lock_guard<std::mutex> lock(items_mutex_);
    for (const auto& item : items_) {
        const auto id = reinterpret_cast<uint64_t>(item->device->clDeviceID);
        if (id != 0 && id == device_id) return item->device.get();
    }
    return nullptr;
}

const void* gpu_device_cache::get_default_device() const {
    std::lock_guard<std::mutex> lock(items_mutex_);
    return items_.empty() ? nullptr : items_.back()->device.get();
}

const void* gpu_device_cache::get_command_queue(uint64_t device_id) {
    if (device_id == 0) return nullptr;
    std::lock_guard<std::mutex> lock(items_mutex_);
    for (const auto& item : items_) {
        if (reinterpret_cast<uint64_t>(item->device->clDeviceID) != device_id) continue;
        if (cl_command_queue queue = item->take_queue()) return queue;
    }
    for (const auto& device : devices_) {
        if (reinterpret_cast<uint64_t>(device->clDeviceID) != device_id) continue;
        // Every queue of this device is taken: another context with 16 more.
        auto item = std::make_shared<gpu_device_item>(device);
        cl_command_queue queue = item->take_queue();
        items_.push_back(std::move(item));
        return queue;
    }
    return nullptr;
}

const void* gpu_device_cache::get_default_command_queue() {
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(items_mutex_);
        if (items_.empty()) return nullptr;
        id = reinterpret_cast<uint64_t>(items_.back()->device->clDeviceID);
    }
    return get_command_queue(id);
}

void gpu_device_cache::return_command_queue(const void* command_queue) {
    auto queue = static_cast<cl_command_queue>(const_cast<void*>(command_queue));
    std::lock_guard<std::mutex> lock(items_mutex_);
    for (const auto& item : items_) {
        if (item->give_back(queue)) return;
    }
}

size_t gpu_device_cache::item_count() const {
    std::lock_guard<std::mutex> lock(items_mutex_);
    return items_.size();
}

uint64_t get_gpu_device_id(const void* device) {
    if (device == nullptr) return ~uint64_t(0);
    return reinterpret_cast<uint64_t>(static_cast<const clHelper::Device*>(device)->clDeviceID);
}

std::string get_gpu_device_name(const void* device) {
    if (device == nullptr) return "unknown";
    const auto* d = static_cast<const clHelper::Device*>(device);
    return d->vendor + ": " + d->name;
}

}  // namespace vorlance::opencl
