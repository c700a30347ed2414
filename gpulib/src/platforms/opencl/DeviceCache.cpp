/*
 * Lists the OpenCL devices and builds, for a chosen one, a pool that owns a context and
 * queues_per_pool command queues. The driver functions are the way in: enumerate_devices wraps the
 * helper's records as devices, and make_pool takes the record back out of a device to construct
 * the pool.
 */
#include "vorlance/gpu/opencl/DeviceCache.h"

#include <stdexcept>

#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/QueueRelease.h"

namespace vorlance {

namespace opencl {

int device_type_bit(cl_device_id device) {
    cl_device_type type = 0;
    if (clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS) return device_type_other;
    // The type is a bit field compared as a whole, so a combination of bits gives
    // device_type_other, as a failed query does.
    if (type == CL_DEVICE_TYPE_GPU) return device_type_gpu;
    if (type == CL_DEVICE_TYPE_CPU) return device_type_cpu;
    return device_type_other;
}

std::vector<std::shared_ptr<const driver::Device>> make_devices(
    const std::vector<std::shared_ptr<clHelper::Device>>& records) {
    std::vector<std::shared_ptr<const driver::Device>> devices;
    devices.reserve(records.size());
    for (const auto& record : records) devices.push_back(std::make_shared<Device>(record));
    return devices;
}

Pool::Pool(const clHelper::Device& device) {
    cl_int code = CL_SUCCESS;
    cl_device_id id = device.clDeviceID;
    context_ = clCreateContext(nullptr, 1, &id, nullptr, nullptr, &code);
    if (code != CL_SUCCESS || context_ == nullptr) {
        context_ = nullptr;
        throw std::runtime_error("Unable to create new OpenCL context for device: " + device.name);
    }
    for (size_t i = 0; i < queues_per_pool; ++i) {
        cl_command_queue queue = clCreateCommandQueue(context_, id, 0, &code);
        if (code != CL_SUCCESS || queue == nullptr) {
            // The destructor does not run when a constructor throws, so the queues made so far and
            // the context are released by hand.
            for (cl_command_queue made : queues_) clReleaseCommandQueue(made);
            clReleaseContext(context_);
            throw std::runtime_error("Unable to create new OpenCL command queue for device: " + device.name);
        }
        queues_.push_back(queue);
    }
}

Pool::~Pool() {
    // What the caches keep for the queues goes while they live; a queue made
    // later at the same address starts afresh.
    for (cl_command_queue queue : queues_) publish_queue_release(queue);
    // The context may go before its queues, since each queue holds its own reference to it.
    if (context_ != nullptr) clReleaseContext(context_);
    for (cl_command_queue queue : queues_) clReleaseCommandQueue(queue);
}

}  // namespace opencl

namespace driver {

std::vector<std::shared_ptr<const Device>> enumerate_devices() {
    return opencl::make_devices(clHelper::getAllDevices());
}

std::unique_ptr<Pool> make_pool(const Device& device) {
    // The cast is unchecked: device must be an opencl::Device, as enumerate_devices makes them.
    return std::make_unique<opencl::Pool>(*static_cast<const opencl::Device&>(device).record);
}

// Every device is listed once, as it was enumerated, and the default device is
// that of the last pool.
DevicePolicy device_policy() {
    return DevicePolicy{false, false, "unknown"};
}

}  // namespace driver

}  // namespace vorlance
