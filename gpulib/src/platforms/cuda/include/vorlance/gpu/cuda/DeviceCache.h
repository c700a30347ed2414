#pragma once
// The CUDA device cache behind vorlance::gpu_device_cache: one item per
// device, each with its own context and 16 blocking streams, and a further
// item for a device whenever all of its queues are borrowed.
//
// The list of items is guarded by a reader-writer lock: walks (borrowing,
// giving back, listing) share it, and a thread that grows the list holds it
// alone while it makes and appends the new item, so no walk ever sees the
// vector reallocate. Each item's own mutex guards only the in-use flags of its
// queues. Items never move (the list holds shared pointers) and are never
// removed before the cache is destroyed, so handles stay valid.

#include <cuda.h>
#include <cuda_runtime.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace vorlance {

namespace cuda {

struct ContextRecords;

// A device: its ordinal and its properties, read once when the record is made.
struct device_helper {
    explicit device_helper(int device_id);
    int device_id;
    cudaDeviceProp properties;
};

struct gpu_command_queue_item {
    bool in_use = false;
    CUstream command_queue = nullptr;
};

// One context of a device with its queues.
struct gpu_device_item {
    static constexpr size_t queues_per_item = 16;

    // Makes a new context on the device and its 16 queues (blocking streams);
    // throws std::runtime_error naming the failing call, and then releases
    // whatever it had made.
    explicit gpu_device_item(std::shared_ptr<device_helper> device);
    // Destroys the queues, then the context. A failure is logged, never thrown.
    ~gpu_device_item();
    gpu_device_item(const gpu_device_item&) = delete;
    gpu_device_item& operator=(const gpu_device_item&) = delete;

    // The first free queue, now marked in use; null when all are in use.
    CUstream take_queue();
    // Frees the queue when this item holds it; answers whether it does.
    bool give_back(const void* command_queue);

    std::shared_ptr<device_helper> device;
    // The queue records this item forgets when it destroys its queues; held,
    // so that they are still there when the program's cache is destroyed at
    // exit.
    std::shared_ptr<ContextRecords> records;
    CUcontext context = nullptr;
    std::vector<std::shared_ptr<gpu_command_queue_item>> command_queues;
    std::mutex mutex;  // guards the in_use flags of command_queues
};

}  // namespace cuda

namespace impl {

class gpu_device_cache {
public:
    // Enumerates the devices; the default device is the one with the most
    // multiprocessors (the first of equals).
    gpu_device_cache();

    std::vector<const void*> get_device_list(int device_type_mask) const;
    const void* get_device(uint64_t device_id) const;
    const void* get_default_device() const;
    const void* get_command_queue(uint64_t device_id);
    const void* get_default_command_queue();
    void return_command_queue(const void* command_queue);

    // The number of device items (grows with the pools).
    size_t item_count() const;

private:
    mutable std::shared_mutex list_mutex_;
    std::vector<std::shared_ptr<cuda::gpu_device_item>> items_;
    size_t default_index_ = 0;
};

}  // namespace impl

}  // namespace vorlance
