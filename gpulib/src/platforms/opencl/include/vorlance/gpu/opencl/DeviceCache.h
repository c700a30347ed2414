#pragma once
// The OpenCL device cache: every device of every platform, each with its own
// context and a pool of 16 in-order command queues, growing by a further
// context of 16 queues whenever all queues of a device are taken.
//
// Handles given out are borrowed: a device handle points at the
// clHelper::Device record, a command queue handle is the cl_command_queue.
// Both stay valid while the cache lives.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/opencl/clHelper.h"

namespace vorlance::opencl {

struct gpu_command_queue_item {
    bool in_use = false;
    cl_command_queue command_queue = nullptr;
    ~gpu_command_queue_item();
};

struct gpu_device_item {
    static constexpr size_t queues_per_item = 16;

    // Makes a context for the device alone and its 16 queues; throws
    // "Unable to create new OpenCL context for device: <name>" or
    // "Unable to create new OpenCL command queue for device: <name>".
    explicit gpu_device_item(std::shared_ptr<clHelper::Device> device);
    ~gpu_device_item();
    gpu_device_item(const gpu_device_item&) = delete;
    gpu_device_item& operator=(const gpu_device_item&) = delete;

    // The first free queue, now taken; null when all are in use.
    cl_command_queue take_queue();
    // Frees the queue when this item owns it; answers whether it does.
    bool give_back(cl_command_queue queue);

    std::shared_ptr<clHelper::Device> device;
    cl_context context = nullptr;
    std::vector<std::shared_ptr<gpu_command_queue_item>> command_queues;
    std::mutex mutex;  // guards the in_use flags of command_queues
};

// The device type bits of the device lists are the library's own
// (vorlance::device_type_gpu 2, device_type_cpu 4, device_type_other 8).
inline constexpr int device_type_default_mask = default_device_type_mask;

// The type bit of a device: CL_DEVICE_TYPE compared whole, so a GPU that also
// reports CL_DEVICE_TYPE_DEFAULT (value 5) counts as "other".
int device_type_bit(cl_device_id device);

class gpu_device_cache {
public:
    // Enumerates every device (clHelper::getAllDevices) and makes one item per device.
    gpu_device_cache();
    // Builds the cache over a given device list (tests use it to stand two
    // records for one physical device).
    explicit gpu_device_cache(std::vector<std::shared_ptr<clHelper::Device>> devices);
    ~gpu_device_cache();

    std::vector<const void*> get_device_list(int type_mask) const;
    const void* get_device(uint64_t device_id) const;
    const void* get_default_device() const;
    const void* get_command_queue(uint64_t device_id);
    const void* get_default_command_queue();
    void return_command_queue(const void* command_queue);

    size_t item_count() const;

private:
    std::vector<std::shared_ptr<clHelper::Device>> devices_;
    // Items never move once made (a deque of shared pointers), and the list
    // itself is walked and grown only under items_mutex_, so a thread that
    // grows the pool of one device cannot disturb another thread's walk.
    mutable std::mutex items_mutex_;
    std::deque<std::shared_ptr<gpu_device_item>> items_;
};

// The cl_device_id of a device handle as an integer; all bits set for null.
// (vorlance::get_gpu_device_id in the OpenCL builds.)
uint64_t get_gpu_device_id(const void* device);
// "<vendor>: <name>" of a device handle; "unknown" for null.
// (vorlance::get_gpu_device_name in the OpenCL builds.)
std::string get_gpu_device_name(const void* device);

}  // namespace vorlance::opencl
