/*
 * Holds one OpenCL buffer, either allocated here or borrowed from the caller, and reads it back to
 * the host. The owns_ flag separates the two cases and decides whether the destructor releases the
 * handle.
 */
#include "vorlance/gpu/opencl/Memory.h"

#include <stdexcept>
#include <string>

namespace vorlance::opencl {

// Host data takes precedence: when it is given, memory_device_only is ignored. A buffer made with
// CL_MEM_HOST_NO_ACCESS cannot be read by the host, so read returns an error for it.
cl_mem_flags buffer_flags(bool with_host_data, int flags) {
    cl_mem_flags result = CL_MEM_READ_WRITE;
    if (with_host_data) {
        result |= CL_MEM_COPY_HOST_PTR;
    } else if (flags & memory_device_only) {
        result |= CL_MEM_HOST_NO_ACCESS;
    }
    return result;
}

MemoryHolder::MemoryHolder(const void* command_queue, const void* data, size_t length, int flags)
    : context_(command_queue), length_(length) {
    cl_int code = CL_SUCCESS;
    memobj_ = clCreateBuffer(context_.get_context(), buffer_flags(data != nullptr, flags), length,
                             const_cast<void*>(data), &code);
    if (code != CL_SUCCESS || memobj_ == nullptr) {
        memobj_ = nullptr;
        throw std::runtime_error("Device memory could not be allocated with size: " + std::to_string(length));
    }
    owns_ = true;
}

// Neither retains the buffer nor sets owns_, so the caller must keep it alive as long as this
// holder.
MemoryHolder::MemoryHolder(Wrap, const void* command_queue, const void* device_buffer)
    : context_(command_queue), memobj_(static_cast<cl_mem>(const_cast<void*>(device_buffer))) {
    cl_mem_object_type type = 0;
    if (clGetMemObjectInfo(memobj_, CL_MEM_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS) {
        memobj_ = nullptr;
        throw std::runtime_error("Device memory could not bind with device handler object");
    }
    // Images are cl_mem objects too and pass the query above, so the type has to be compared.
    if (type != CL_MEM_OBJECT_BUFFER) {
        memobj_ = nullptr;
        throw std::runtime_error("Device memory is not a memory object");
    }
    size_t size = 0;
    if (clGetMemObjectInfo(memobj_, CL_MEM_SIZE, sizeof size, &size, nullptr) != CL_SUCCESS) {
        memobj_ = nullptr;
        throw std::runtime_error("Device memory could not get memory size");
    }
    length_ = size;
}

std::shared_ptr<MemoryHolder> MemoryHolder::wrap_device_memory(const void* command_queue, const void* device_buffer) {
    return std::shared_ptr<MemoryHolder>(new MemoryHolder(Wrap{}, command_queue, device_buffer));
}

MemoryHolder::~MemoryHolder() {
    if (owns_ && memobj_ != nullptr) clReleaseMemObject(memobj_);
}

Error MemoryHolder::read(void* buffer) const {
    // The read is blocking and copies length_ bytes from offset 0, so the target must have room
    // for that many and is filled on success.
    if (clEnqueueReadBuffer(context_.queue(), memobj_, CL_TRUE, 0, length_, buffer, 0, nullptr, nullptr) !=
        CL_SUCCESS) {
        return Error(error_codes::operation_failed, "Memory could not be read");
    }
    return Error();
}

}  // namespace vorlance::opencl
