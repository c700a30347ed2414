#pragma once
// A linear buffer of device memory on the device of a command queue,
// backend-neutral. Kernels receive buffers as arguments: the command encoder
// binds get_pointer(), the address of the holder's device pointer, so the
// kernel parameter receives the device pointer itself.
//
// Holders are made by Make (always in a std::shared_ptr, so shared_from_this
// works) and free their memory when the last pointer goes. Copies and kernel
// launches on the holder's queue are ordered by the queue; a holder has no
// lock of its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vorlance/foundation/Error.h"

namespace vorlance {

// Flags of MemoryHolder::Make. Every buffer of the library is made read-write
// except the per-channel buffers of ChannelsHolder, which only kernels read and
// write: for them the OpenCL backend asks for memory the host cannot reach
// (CL_MEM_HOST_NO_ACCESS), so reading one back from the host fails there. CUDA
// device memory has no such kind, and the CUDA backend allocates those buffers
// as it does read-write ones.
inline constexpr int memory_read_write = 1;
inline constexpr int memory_device_only = 8;

class MemoryHolder : public std::enable_shared_from_this<MemoryHolder> {
public:
    // A new buffer of `length` bytes on the queue's device, filled from `data`
    // (host memory, `length` bytes) when it is not null. Device-only is asked
    // for by `flags` only when there is no data. Throws std::runtime_error
    // "Device memory could not be allocated with size: 0" for a zero length,
    // and the backend's error text when allocation or upload fails.
    static std::shared_ptr<MemoryHolder> Make(const void* command_queue, const void* data, size_t length,
                                              int flags = memory_read_write);
    // Make(command_queue, nullptr, length, memory_read_write): a new buffer
    // without initial contents (undefined until written). A literal 0 length
    // matches this form and the wrapping one equally; write size_t{0}.
    static std::shared_ptr<MemoryHolder> Make(const void* command_queue, size_t length);
    // Wraps a device buffer that the caller (a host application) owns and that
    // must outlive the holder, which never frees it: a cl_mem of the queue's
    // context in the OpenCL build, a device pointer in the CUDA build. The
    // length is the buffer's size (in CUDA, from the pointer to the end of the
    // allocation that holds it). Throws std::runtime_error when the handle is
    // not such a buffer (null included).
    static std::shared_ptr<MemoryHolder> Make(const void* command_queue, const void* device_buffer);

    virtual size_t get_length() const = 0;  // in bytes
    // The device pointer; null when there is none.
    virtual const void* get_memory() const = 0;
    virtual void* get_memory() = 0;
    // The address of the holder's device-pointer member, or null when the
    // holder has no memory: what the command encoder binds.
    virtual const void* get_pointer() const = 0;
    virtual void* get_pointer() = 0;
    // Copies the whole buffer into host memory of at least get_length()
    // bytes: Error 603 "Memory object is null" without memory, 603 "Buffer
    // length not enough to copy memory object" when length is smaller (nothing
    // is copied), 400 with the backend's text when the copy fails.
    virtual Error get_bytes(void* buffer, size_t length) const = 0;
    // Resizes the vector to get_length() (new bytes zero) and copies into it
    // through get_bytes(void*, size_t).
    virtual Error get_bytes(std::vector<uint8_t>& buffer) const;
    virtual ~MemoryHolder() = default;
};

inline Error MemoryHolder::get_bytes(std::vector<uint8_t>& buffer) const {
    buffer.resize(get_length());
    return get_bytes(buffer.data(), get_length());
}

}  // namespace vorlance
