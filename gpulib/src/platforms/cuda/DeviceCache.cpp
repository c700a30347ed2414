#include "vorlance/gpu/cuda/DeviceCache.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/QueueRelease.h"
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

Device::Device(int id) : device_id(id) {
    // Not checked: failing properties leave the record zero.
    std::memset(&properties, 0, sizeof properties);
    (void)cudaGetDeviceProperties(&properties, id);
}

std::string Device::get_name() const {
    return std::string(properties.name, strnlen(properties.name, sizeof properties.name));
}

int Device::get_type_bit() const {
    return device_type_gpu;
}

uint64_t Device::get_multiprocessors() const {
    return properties.multiProcessorCount > 0 ? static_cast<uint64_t>(properties.multiProcessorCount) : 0;
}

Pool::Pool(const Device& device) {
    // cuCtxCreate makes the new context current on this thread; it is popped
    // again below on every way out.
    check_cuda(create_context(&context_, device.device_id), source_file, __LINE__, "",
               "cuCtxCreate(&context, 0 , device_id)");
    try {
        queues_.reserve(queues_per_pool);
        for (size_t i = 0; i < queues_per_pool; ++i) {
            cudaStream_t stream = nullptr;
            check_cuda(cudaStreamCreate(&stream), source_file, __LINE__, "", "cudaStreamCreate(&stream)");
            queues_.push_back(stream);
        }
        CUcontext popped = nullptr;
        check_cuda(cuCtxPopCurrent(&popped), source_file, __LINE__, "", "cuCtxPopCurrent(&context)");
    } catch (...) {
        // The streams go with their context.
        CUcontext popped = nullptr;
        CUcontext current = nullptr;
        if (cuCtxGetCurrent(&current) == CUDA_SUCCESS && current == context_) (void)cuCtxPopCurrent(&popped);
        (void)cuCtxDestroy(context_);
        throw;
    }
}

Pool::~Pool() {
    // What the caches keep for the streams goes while their context lives; a
    // stream made later at the same address starts afresh.
    for (CUstream queue : queues_) publish_queue_release(queue);
    CUresult result = cuCtxPushCurrent(context_);
    if (result != CUDA_SUCCESS) {
        log_teardown_failure(result, "cuCtxPushCurrent(context)");
    } else {
        for (CUstream queue : queues_) {
            result = cuStreamDestroy(queue);
            if (result != CUDA_SUCCESS) log_teardown_failure(result, "cuStreamDestroy(command_queue)");
        }
        CUcontext popped = nullptr;
        result = cuCtxPopCurrent(&popped);
        if (result != CUDA_SUCCESS) log_teardown_failure(result, "cuCtxPopCurrent(&context)");
    }
    result = cuCtxDestroy(context_);
    if (result != CUDA_SUCCESS) log_teardown_failure(result, "cuCtxDestroy(context)");
}

}  // namespace cuda

namespace driver {

std::vector<std::shared_ptr<const Device>> enumerate_devices() {
    int count = 0;
    if (cudaGetDeviceCount(&count) != cudaSuccess) count = 0;
    std::vector<std::shared_ptr<const Device>> devices;
    for (int i = 0; i < count; ++i) devices.push_back(std::make_shared<cuda::Device>(i));
    return devices;
}

std::unique_ptr<Pool> make_pool(const Device& device) {
    return std::make_unique<cuda::Pool>(static_cast<const cuda::Device&>(device));
}

// Every pool of a device is listed, and the default device has the most
// multiprocessors.
DevicePolicy device_policy() {
    return DevicePolicy{true, true, ""};
}

}  // namespace driver

}  // namespace vorlance
