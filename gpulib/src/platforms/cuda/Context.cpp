#include "vorlance/gpu/cuda/Context.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "vorlance/gpu/QueueRelease.h"
#include "vorlance/gpu/cuda/ErrorText.h"

namespace vorlance::cuda {

namespace {

constexpr const char* source_file = "src/platforms/cuda/Context";

// Queue handle -> device record. A record goes with its queue's release
// notice.
struct ContextRecords {
    std::mutex mutex;
    std::map<const void*, device_ref_t> records;

    void forget(const void* command_queue) {
        std::lock_guard<std::mutex> lock(mutex);
        records.erase(command_queue);
    }

    QueueReleaseSubscription release =
        subscribe_queue_release([this](const void* command_queue) { forget(command_queue); });
};

// Never destroyed: the device cache, destroyed at exit in any order with the
// program's other static objects, still publishes its queues' release then,
// and commands of static objects may still be made.
ContextRecords& context_records() {
    static ContextRecords* records = new ContextRecords();
    return *records;
}

}  // namespace

Context::Context(const void* command_queue) : command_queue_(command_queue) {
    ContextRecords& map = context_records();
    std::lock_guard<std::mutex> lock(map.mutex);
    const auto found = map.records.find(command_queue);
    if (found != map.records.end()) {
        device_ref_ = found->second;
        return;
    }
    device_ref_t record;
    check_cuda(cuStreamGetCtx(get_cu_command_queue(), &record.context), source_file, __LINE__, "",
               "cuStreamGetCtx(get_cu_command_queue(), &device_ref_.context)");
    check_cuda(cuCtxPushCurrent(record.context), source_file, __LINE__, "", "cuCtxPushCurrent(get_command_context())");
    const CUresult device_result = cuCtxGetDevice(&record.device_id);
    CUcontext popped = nullptr;
    const CUresult pop_result = cuCtxPopCurrent(&popped);
    check_cuda(device_result, source_file, __LINE__, "", "cuCtxGetDevice(&device_ref_.device_id)");
    check_cuda(pop_result, source_file, __LINE__, "", "cuCtxPopCurrent(&(device_ref_.context))");

    // An unreadable properties record leaves the limits zero, as the query
    // is not checked.
    cudaDeviceProp properties;
    std::memset(&properties, 0, sizeof properties);
    (void)cudaGetDeviceProperties(&properties, record.device_id);
    record.half_texture = properties.major >= 5;
    record.max_threads_per_block = static_cast<size_t>(properties.maxThreadsPerBlock);
    for (int i = 0; i < 3; ++i) record.max_block_dims[i] = properties.maxThreadsDim[i];
    record.max_texture_1d[0] = properties.maxTexture1D;
    record.max_texture_2d[0] = properties.maxTexture2D[0];
    record.max_texture_2d[1] = properties.maxTexture2D[1];
    for (int i = 0; i < 3; ++i) record.max_texture_3d[i] = properties.maxTexture3D[i];
    // A device that reports no value would make every division of the launch
    // geometry fail.
    if (properties.maxBlocksPerMultiProcessor > 0) {
        record.block_edge = static_cast<size_t>(properties.maxBlocksPerMultiProcessor);
    }

    map.records.emplace(command_queue, record);
    device_ref_ = record;
}

void Context::push_context() const {
    check_cuda(cuCtxPushCurrent(get_command_context()), source_file, __LINE__, "",
               "cuCtxPushCurrent(get_command_context())");
}

void Context::pop_context() const {
    CUcontext popped = nullptr;
    check_cuda(cuCtxPopCurrent(&popped), source_file, __LINE__, "", "cuCtxPopCurrent(&(device_ref_.context))");
}

void Context::get_device_info(cudaDeviceProp& properties) const {
    (void)cudaGetDeviceProperties(&properties, get_device_id());
}

void Context::get_mem_info(size_t* total, size_t* free) const {
    size_t total_bytes = 0;
    size_t free_bytes = 0;
    // The runtime answers for the current context's device.
    {
        CurrentContext current(*this, std::nothrow);
        if (current.active() && cudaMemGetInfo(&free_bytes, &total_bytes) != cudaSuccess) total_bytes = free_bytes = 0;
    }
    if (total) *total = total_bytes;
    if (free) *free = free_bytes;
}

TextureSize Context::get_max_texture_size(TextureDesc::Type type) const {
    auto size = [](int v) { return static_cast<size_t>(v < 0 ? 0 : v); };
    switch (type) {
        case TextureDesc::i1d:
            return {size(device_ref_.max_texture_1d[0]), 1, 1};
        case TextureDesc::i2d:
            return {size(device_ref_.max_texture_2d[0]), size(device_ref_.max_texture_2d[1]), 1};
        case TextureDesc::i3d:
            return {size(device_ref_.max_texture_3d[0]), size(device_ref_.max_texture_3d[1]),
                    size(device_ref_.max_texture_3d[2])};
    }
    return {1, 1, 1};
}

}  // namespace vorlance::cuda
