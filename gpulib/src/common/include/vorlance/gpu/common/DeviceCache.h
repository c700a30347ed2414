#pragma once
// The device cache behind vorlance::gpu_device_cache: one item per device in
// enumeration order, each a context with its pool of command queues, and a
// further item for a device whenever all of its queues are borrowed.
//
// The list of items is guarded by a reader-writer lock: walks (borrowing,
// giving back, listing) share it, and a thread that grows the list holds it
// alone while it walks the list again (another thread may have grown it, or
// given a queue back, meanwhile) and appends the new item, so no walk ever sees
// the list change under it and two threads never both grow it for one queue.
// Each item's own mutex guards only the in-use flags of its queues. Items never
// move and are never removed while the cache lives, so device handles (the
// first item of a device) and queue handles stay valid.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "vorlance/gpu/common/Driver.h"

namespace vorlance::impl {

class gpu_device_cache {
public:
    // The backend's devices.
    gpu_device_cache();
    // A cache over a given list of devices.
    explicit gpu_device_cache(std::vector<std::shared_ptr<const driver::Device>> devices);
    ~gpu_device_cache();

    std::vector<const void*> get_device_list(int device_type_mask) const;
    const void* get_device(uint64_t device_id) const;
    const void* get_default_device() const;
    const void* get_command_queue(uint64_t device_id);
    const void* get_default_command_queue();
    void return_command_queue(const void* command_queue);

    // The number of items (grows with the pools).
    size_t item_count() const;

    // One context of a device with its queues.
    struct Item {
        std::shared_ptr<const driver::Device> device;
        std::unique_ptr<driver::Pool> pool;
        std::vector<bool> in_use;
        std::mutex mutex;  // guards in_use

        // The first free queue, now in use; null when all are in use.
        const void* take();
        // Frees the queue when this item holds it; answers whether it does.
        bool give_back(const void* command_queue);
    };

private:
    std::shared_ptr<Item> make_item(const std::shared_ptr<const driver::Device>& device) const;
    // A free queue of the device among the items, or null.
    const void* take_from_items(uint64_t device_id);
    // The first item of the device whose id is given, or null.
    const Item* first_item(uint64_t device_id) const;

    driver::DevicePolicy policy_;
    std::vector<std::shared_ptr<const driver::Device>> devices_;
    mutable std::shared_mutex list_mutex_;
    std::vector<std::shared_ptr<Item>> items_;
    size_t most_multiprocessors_ = 0;  // the index of that device's first item
};

// The device of a device handle (an item), or null.
const driver::Device* device_of(const void* device);

}  // namespace vorlance::impl
