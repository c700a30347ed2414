#pragma once
// The CUDA device buffer behind vorlance::MemoryHolder.

#include <cuda.h>

#include <cstddef>
#include <memory>

#include "vorlance/gpu/common/Holders.h"
#include "vorlance/gpu/cuda/Context.h"

namespace vorlance::cuda {

class MemoryHolder final : public impl::Buffer {
public:
    // Allocates `length` bytes (not 0) on the queue's device and, when
    // `buffer` is not null, queues the upload of `length` bytes from it on the
    // queue. Throws std::runtime_error with the CUDA error text of a failing
    // allocation or upload (nothing stays allocated then). `flags` changes
    // nothing: CUDA has no device memory that the host cannot copy from, so a
    // device-only buffer (memory_device_only) is allocated as a read-write one.
    MemoryHolder(const void* command_queue, const void* buffer, size_t length, int flags = memory_read_write);
    // Wraps device memory that this holder does not own (a host application's
    // device buffer): it is never freed here.
    MemoryHolder(const void* command_queue, CUdeviceptr memory, size_t length);

    // Wraps the device memory that starts at `device_buffer` (a device pointer
    // of the queue's context) up to the end of the allocation that holds it,
    // without owning it. Throws std::runtime_error with the CUDA error text
    // when the pointer lies in no allocation (null included).
    static std::shared_ptr<MemoryHolder> wrap_device_memory(const void* command_queue, const void* device_buffer);
    ~MemoryHolder() override;
    MemoryHolder(const MemoryHolder&) = delete;
    MemoryHolder& operator=(const MemoryHolder&) = delete;

    size_t get_length() const override { return length_; }
    const void* get_memory() const override { return reinterpret_cast<const void*>(memobj_); }
    void* get_memory() override { return reinterpret_cast<void*>(memobj_); }
    const void* get_pointer() const override { return memobj_ ? &memobj_ : nullptr; }
    void* get_pointer() override { return memobj_ ? &memobj_ : nullptr; }

    bool owns_memory() const { return owned_; }

private:
    Error read(void* buffer) const override;

    Context context_;
    CUdeviceptr memobj_ = 0;
    size_t length_ = 0;
    bool owned_ = false;
};

}  // namespace vorlance::cuda
