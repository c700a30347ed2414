/*
 * Manages linear device memory for a queue, either allocated and optionally filled from the host,
 * or borrowed from the caller. The owned_ flag records which, and the destructor frees only what
 * was allocated here. Each operation makes the holder's context current first, and copies go
 * through the queue's stream, behind the work already on it. Construction and wrapping throw on
 * failure, while read returns an Error.
 */
#include "vorlance/gpu/cuda/Memory.h"

#include <cuda_runtime.h>

#include <stdexcept>
#include <string>

#include "vorlance/gpu/cuda/ErrorText.h"

namespace vorlance {

namespace cuda {

namespace {
constexpr const char* source_file = "src/platforms/cuda/Memory";
}

MemoryHolder::MemoryHolder(const void* command_queue, const void* buffer, size_t length, int /*flags*/)
    : context_(command_queue), length_(length) {
    CurrentContext current(context_);
    owned_ = true;
    void* memory = nullptr;
    check_cuda(cudaMalloc(&memory, length_), source_file, __LINE__, "", "cudaMalloc((void**)&memobj_, length_)");
    memobj_ = reinterpret_cast<CUdeviceptr>(memory);
    if (buffer != nullptr) {
        const cudaError_t result =
            cudaMemcpyAsync(memory, buffer, length, cudaMemcpyHostToDevice, context_.get_cu_command_queue());
        // The result is kept and checked by hand because check_cuda throws, and the memory has to
        // be freed before that.
        if (result != cudaSuccess) {
            // The constructor does not finish, so the destructor will not run:
            // free the memory here.
            (void)cudaFree(memory);
            memobj_ = 0;
            check_cuda(result, source_file, __LINE__, "",
                       "cudaMemcpyAsync((void*)memobj_, p, length, cudaMemcpyHostToDevice, "
                       "get_cu_command_queue())");
        }
    }
    current.pop();
}

MemoryHolder::MemoryHolder(const void* command_queue, CUdeviceptr memory, size_t length)
    : context_(command_queue), memobj_(memory), length_(length), owned_(false) {}

std::shared_ptr<MemoryHolder> MemoryHolder::wrap_device_memory(const void* command_queue, const void* device_buffer) {
    const Context context(command_queue);
    const CUdeviceptr memory = reinterpret_cast<CUdeviceptr>(device_buffer);
    CUdeviceptr base = 0;
    size_t size = 0;
    CUresult result = CUDA_SUCCESS;
    {
        // The result is checked after this block, so the context is popped on failure too.
        CurrentContext current(context);
        result = cuMemGetAddressRange(&base, &size, memory);
        current.pop();
    }
    check_cuda(result, source_file, __LINE__, "", "cuMemGetAddressRange(&base, &size, memory)");
    // The length runs from the given address to the end of its allocation. With base 1000, size
    // 4096 and address 1256 it is 3840 bytes.
    return std::make_shared<MemoryHolder>(command_queue, memory, static_cast<size_t>(base + size - memory));
}

MemoryHolder::~MemoryHolder() {
    if (!owned_ || memobj_ == 0) return;
    // A destructor must not throw, hence the nothrow form; if the context cannot be made current,
    // the free is skipped.
    CurrentContext current(context_, std::nothrow);
    if (current.active()) (void)cudaFree(reinterpret_cast<void*>(memobj_));
}

Error MemoryHolder::read(void* buffer) const {
    try {
        CurrentContext current(context_);
        check_cuda(cudaMemcpyAsync(buffer, reinterpret_cast<const void*>(memobj_), get_length(), cudaMemcpyDeviceToHost,
                                   context_.get_cu_command_queue()),
                   source_file, __LINE__, "",
                   "cudaMemcpyAsync(buffer, (const void *)memobj_, get_length(), cudaMemcpyDeviceToHost, "
                   "get_cu_command_queue())");
        current.pop();
    } catch (const std::exception& e) {
        return Error(error_codes::operation_failed, e.what());
    }
    return Error(0, std::string());
}

}  // namespace cuda

}  // namespace vorlance
