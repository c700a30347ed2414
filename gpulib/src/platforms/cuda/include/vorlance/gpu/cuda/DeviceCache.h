#pragma once
// The CUDA side of the device cache (gpulib/src/common DeviceCache): the
// devices the runtime counts, and a pool per item, a context of its own with
// 16 blocking streams.

#include <cuda.h>
#include <cuda_runtime.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/gpu/common/Driver.h"

namespace vorlance::cuda {

// A device: its ordinal and its properties, read once when the record is made.
class Device final : public driver::Device {
public:
    explicit Device(int device_id);

    uint64_t get_id() const override { return static_cast<uint64_t>(device_id); }
    std::string get_name() const override;
    // Every CUDA device is a GPU.
    int get_type_bit() const override;
    uint64_t get_multiprocessors() const override;

    int device_id;
    cudaDeviceProp properties;
};

// One context of a device with its queues.
class Pool final : public driver::Pool {
public:
    static constexpr size_t queues_per_pool = 16;

    // Makes a new context on the device and its queues; throws
    // std::runtime_error naming the failing call, and then releases whatever
    // it had made. The calling thread's context stack is the same afterwards.
    explicit Pool(const Device& device);
    // Publishes the release of each queue (vorlance/gpu/QueueRelease.h) and
    // destroys it, then destroys the context. A failure is logged, never
    // thrown.
    ~Pool() override;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    size_t size() const override { return queues_.size(); }
    const void* get_queue(size_t index) const override { return queues_[index]; }

    CUcontext get_context() const { return context_; }

private:
    CUcontext context_ = nullptr;
    std::vector<CUstream> queues_;
};

}  // namespace vorlance::cuda
