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

gpu_device_cache::gpu_device_cache() : impl_(std::make_shared<impl::gpu_device_cache>()) {}
gpu_device_cache::~gpu_device_cache() = default;

std::vector<const void*> gpu_device_cache::get_device_list(int device_type_mask) const {
    return impl_->get_device_list(device_type_mask);
}
const void* gpu_device_cache::get_device(uint64_t device_id) const { return impl_->get_device(device_id); }
const void* gpu_device_cache::get_default_device() const { return impl_->get_default_device(); }
const void* gpu_device_cache::get_command_queue(uint64_t device_id) { return impl_->get_command_queue(device_id); }
const void* gpu_device_cache::get_default_command_queue() { return impl_->get_default_command_queue(); }
void gpu_device_cache::return_command_queue(const void* command_queue) {
    impl_->return_command_queue(command_queue);
}

uint64_t get_gpu_device_id(const void* device) { return opencl::get_gpu_device_id(device); }
std::string get_gpu_device_name(const void* device) { return opencl::get_gpu_device_name(device); }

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
