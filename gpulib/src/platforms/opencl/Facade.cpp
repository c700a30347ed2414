// The library's backend-neutral entry points, as the OpenCL backend defines
// them: the public device cache forwards to the OpenCL device cache, and
// device buffers are OpenCL buffers.
#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/opencl/DeviceCache.h"
#include "vorlance/gpu/opencl/Memory.h"

namespace vorlance {

namespace impl {
class gpu_device_cache : public opencl::gpu_device_cache {
public:
    using opencl::gpu_device_cache::gpu_device_cache;
};
}  // namespace impl

}  // namespace vorlance

// The facade forwards every call to impl::gpu_device_cache above.
#include "DeviceCacheFacade.h"

namespace vorlance {

uint64_t get_gpu_device_id(const void* device) {
    return opencl::get_gpu_device_id(device);
}
std::string get_gpu_device_name(const void* device) {
    return opencl::get_gpu_device_name(device);
}

std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue, const void* data, size_t length,
                                                 int flags) {
    return std::make_shared<opencl::MemoryHolder>(command_queue, data, length, flags);
}
std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue, size_t length) {
    return std::make_shared<opencl::MemoryHolder>(command_queue, nullptr, length, memory_read_write);
}
std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue, const void* device_buffer) {
    return opencl::MemoryHolder::wrap_device_memory(command_queue, device_buffer);
}

}  // namespace vorlance
