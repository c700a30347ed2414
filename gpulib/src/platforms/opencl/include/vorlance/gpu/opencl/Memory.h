#pragma once
// The device buffer of the OpenCL backend: one buffer object of a fixed
// length. Made through MemoryHolder::Make; wrap_device_memory borrows a
// buffer that a host application hands over, without taking it over.

#include <memory>

#include "vorlance/gpu/common/Holders.h"
#include "vorlance/gpu/opencl/Context.h"

namespace vorlance::opencl {

// The creation flags of a buffer: always read-write; the host data is copied
// when given; otherwise flags bit 8 (a buffer the host never reads or writes)
// asks for device-only memory.
cl_mem_flags buffer_flags(bool with_host_data, int flags);

class MemoryHolder final : public impl::Buffer {
public:
    // Throws "Device memory could not be allocated with size: <length>".
    MemoryHolder(const void* command_queue, const void* data, size_t length, int flags);
    ~MemoryHolder() override;
    MemoryHolder(const MemoryHolder&) = delete;
    MemoryHolder& operator=(const MemoryHolder&) = delete;

    // Borrows an existing buffer of the queue's context; throws "Device memory
    // could not bind with device handler object" (not a memory object),
    // "Device memory is not a memory object" (an image) or "Device memory could
    // not get memory size".
    static std::shared_ptr<MemoryHolder> wrap_device_memory(const void* command_queue, const void* device_buffer);

    size_t get_length() const override { return length_; }
    const void* get_memory() const override { return memobj_; }
    void* get_memory() override { return memobj_; }
    const void* get_pointer() const override { return memobj_ ? &memobj_ : nullptr; }
    void* get_pointer() override { return memobj_ ? &memobj_ : nullptr; }

private:
    Error read(void* buffer) const override;

    struct Wrap {};
    MemoryHolder(Wrap, const void* command_queue, const void* device_buffer);

    Context context_;
    cl_mem memobj_ = nullptr;
    size_t length_ = 0;
    bool owns_ = false;
};

}  // namespace vorlance::opencl
