/*
 * Allocates CUDA memory in the context of a given queue, fills it from the host and copies it back
 * for a test to inspect. The steps that touch the memory push the stored context and pop it
 * afterwards, so they do not depend on what the calling thread has current. That context must
 * outlive the object, because the destructor pushes it again to free the memory.
 */
#pragma once
// A small device buffer of 32-bit words for the probe kernels, read back
// synchronously. Made in the context of a queue.

#include <cuda.h>
#include <cuda_runtime.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vorlance::test {

class DeviceWords {
public:
    DeviceWords(const void* queue, size_t count, uint32_t fill = 0xDEADBEEFu) : count_(count) {
        CUcontext context = nullptr;
        if (cuStreamGetCtx(static_cast<CUstream>(const_cast<void*>(queue)), &context) != CUDA_SUCCESS ||
            cuCtxPushCurrent(context) != CUDA_SUCCESS) {
            throw std::runtime_error("DeviceWords: no context");
        }
        context_ = context;
        cudaMalloc(&memory_, count * sizeof(uint32_t));
        std::vector<uint32_t> initial(count, fill);
        cudaMemcpy(memory_, initial.data(), count * sizeof(uint32_t), cudaMemcpyHostToDevice);
        CUcontext popped = nullptr;
        cuCtxPopCurrent(&popped);
    }
    ~DeviceWords() {
        cuCtxPushCurrent(context_);
        cudaFree(memory_);
        CUcontext popped = nullptr;
        cuCtxPopCurrent(&popped);
    }
    DeviceWords(const DeviceWords&) = delete;
    DeviceWords& operator=(const DeviceWords&) = delete;

    // The device pointer as a kernel argument: bind &pointer, 8 bytes.
    void* const* pointer() const { return &memory_; }
    void* memory() const { return memory_; }

    std::vector<uint32_t> read() const {
        std::vector<uint32_t> words(count_);
        cuCtxPushCurrent(context_);
        // Kernels may still be running on a stream; waiting for the context lets the copy see
        // their writes.
        cudaDeviceSynchronize();
        cudaMemcpy(words.data(), memory_, count_ * sizeof(uint32_t), cudaMemcpyDeviceToHost);
        CUcontext popped = nullptr;
        cuCtxPopCurrent(&popped);
        return words;
    }

    std::vector<float> read_floats() const {
        const auto words = read();
        std::vector<float> floats(words.size());
        static_assert(sizeof(float) == sizeof(uint32_t));
        // Copies bits, not numbers: the word 0x3F800000 becomes 1.0f.
        std::memcpy(floats.data(), words.data(), words.size() * sizeof(float));
        return floats;
    }

private:
    CUcontext context_ = nullptr;
    void* memory_ = nullptr;
    size_t count_;
};

}  // namespace vorlance::test
