/*
 * Lends command queues from per-device pools and answers device lookups. The constructor builds
 * one item per device, each with its own pool; a request takes a free queue from the device's
 * items and, when all are borrowed, appends another item for that device. Device handles given out
 * are raw Item pointers, which device_of casts back, so they are valid only while the cache lives.
 * list_mutex_ guards the item list, shared for reading and exclusive for growth, while each item's
 * mutex guards its in_use flags.
 */
#include "vorlance/gpu/common/DeviceCache.h"

#include <cstdint>

#include "vorlance/gpu/DeviceCache.h"

namespace vorlance {

namespace impl {

// Lends the lowest free slot, or returns null when all are borrowed. The item's own lock is needed
// because callers may hold list_mutex_ only shared, so two threads can be in here at once.
const void* gpu_device_cache::Item::take() {
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < in_use.size(); ++i) {
        if (!in_use[i]) {
            in_use[i] = true;
            return pool->get_queue(i);
        }
    }
    return nullptr;
}

// False means the pointer is not from this pool, which tells return_command_queue to try the next
// item.
bool gpu_device_cache::Item::give_back(const void* command_queue) {
    std::lock_guard lock(mutex);
    bool held = false;
    for (size_t i = 0; i < in_use.size(); ++i) {
        if (pool->get_queue(i) == command_queue) {
            in_use[i] = false;
            held = true;
        }
    }
    return held;
}

gpu_device_cache::gpu_device_cache() : gpu_device_cache(driver::enumerate_devices()) {}

gpu_device_cache::gpu_device_cache(std::vector<std::shared_ptr<const driver::Device>> devices)
    : policy_(driver::device_policy()), devices_(std::move(devices)) {
    uint64_t most = 0;
    for (const auto& device : devices_) {
        // Strictly greater, so the first of equals wins: counts of 10, 20, 20 leave index 1. The
        // index is taken before the push, when items_.size() is the place the new item will get.
        if (device->get_multiprocessors() > most) {
            most = device->get_multiprocessors();
            most_multiprocessors_ = items_.size();
        }
        items_.push_back(make_item(device));
    }
}

// The items go in reverse order, each with its context and queues.
gpu_device_cache::~gpu_device_cache() {
    while (!items_.empty()) items_.pop_back();
}

std::shared_ptr<gpu_device_cache::Item> gpu_device_cache::make_item(
    const std::shared_ptr<const driver::Device>& device) const {
    auto item = std::make_shared<Item>();
    item->device = device;
    item->pool = driver::make_pool(*device);
    // One flag per queue, all free at first; take and give_back use the same index for the flag
    // and the queue, so the sizes must agree.
    item->in_use.assign(item->pool->size(), false);
    return item;
}

std::vector<const void*> gpu_device_cache::get_device_list(int device_type_mask) const {
    std::vector<const void*> list;
    std::shared_lock lock(list_mutex_);
    // Under this policy a device is listed once for each of its pools: items A, B, A give three
    // entries. The loop below gives two, A and B, each by its first item.
    if (policy_.list_every_pool) {
        for (const auto& item : items_) {
            if ((device_type_mask & item->device->get_type_bit()) != 0) list.push_back(item.get());
        }
        return list;
    }
    for (const auto& device : devices_) {
        if ((device_type_mask & device->get_type_bit()) == 0) continue;
        for (const auto& item : items_) {
            if (item->device == device) {
                list.push_back(item.get());
                break;
            }
        }
    }
    return list;
}

// Takes no lock, so the caller must hold list_mutex_. Growth appends items at the end, so a device
// keeps the same first item, and with it the same handle.
const gpu_device_cache::Item* gpu_device_cache::first_item(uint64_t device_id) const {
    for (const auto& item : items_) {
        if (item->device->get_id() == device_id) return item.get();
    }
    return nullptr;
}

const void* gpu_device_cache::get_device(uint64_t device_id) const {
    std::shared_lock lock(list_mutex_);
    return first_item(device_id);
}

const void* gpu_device_cache::get_default_device() const {
    std::shared_lock lock(list_mutex_);
    if (items_.empty()) return nullptr;
    if (policy_.default_has_most_multiprocessors) return items_[most_multiprocessors_].get();
    // The last item may be a pool added by growth; going through first_item yields the handle that
    // get_device gives for that device.
    return first_item(items_.back()->device->get_id());
}

const void* gpu_device_cache::take_from_items(uint64_t device_id) {
    for (const auto& item : items_) {
        if (item->device->get_id() != device_id) continue;
        if (const void* queue = item->take()) return queue;
    }
    return nullptr;
}

const void* gpu_device_cache::get_command_queue(uint64_t device_id) {
    std::shared_ptr<const driver::Device> device;
    {
        // This lock must be gone before the exclusive one below is taken: a thread still holding
        // it shared would block itself.
        std::shared_lock lock(list_mutex_);
        if (const void* queue = take_from_items(device_id)) return queue;
        for (const auto& known : devices_) {
            if (known->get_id() == device_id) {
                device = known;
                break;
            }
        }
    }
    if (!device) return nullptr;

    // Every queue of the device is borrowed: grow its pool by one item.
    std::unique_lock lock(list_mutex_);
    // Between the two locks another thread may have returned a queue or added a pool, so try again
    // before growing.
    if (const void* queue = take_from_items(device_id)) return queue;
    auto item = make_item(device);
    items_.push_back(item);
    return item->take();
}

const void* gpu_device_cache::get_default_command_queue() {
    uint64_t device_id = 0;
    {
        std::shared_lock lock(list_mutex_);
        if (items_.empty()) return nullptr;
        const Item& item = policy_.default_has_most_multiprocessors ? *items_[most_multiprocessors_] : *items_.back();
        // Only the id leaves this block, because get_command_queue locks list_mutex_ itself and a
        // thread must not lock it twice.
        device_id = item.device->get_id();
    }
    return get_command_queue(device_id);
}

// Null and pointers that no item knows are ignored. A shared lock is enough: the list stays as it
// is and give_back locks the item.
void gpu_device_cache::return_command_queue(const void* command_queue) {
    if (command_queue == nullptr) return;
    std::shared_lock lock(list_mutex_);
    for (const auto& item : items_) {
        if (item->give_back(command_queue)) return;
    }
}

size_t gpu_device_cache::item_count() const {
    std::shared_lock lock(list_mutex_);
    return items_.size();
}

// The handle must be an Item pointer from this cache; the cast from void cannot check it.
const driver::Device* device_of(const void* device) {
    return device == nullptr ? nullptr : static_cast<const gpu_device_cache::Item*>(device)->device.get();
}

}  // namespace impl

// ---- The public facade forwards every call.

gpu_device_cache::gpu_device_cache() : impl_(std::make_shared<impl::gpu_device_cache>()) {}
gpu_device_cache::~gpu_device_cache() = default;

std::vector<const void*> gpu_device_cache::get_device_list(int device_type_mask) const {
    return impl_->get_device_list(device_type_mask);
}
const void* gpu_device_cache::get_device(uint64_t device_id) const {
    return impl_->get_device(device_id);
}
const void* gpu_device_cache::get_default_device() const {
    return impl_->get_default_device();
}
const void* gpu_device_cache::get_command_queue(uint64_t device_id) {
    return impl_->get_command_queue(device_id);
}
const void* gpu_device_cache::get_default_command_queue() {
    return impl_->get_default_command_queue();
}
void gpu_device_cache::return_command_queue(const void* command_queue) {
    impl_->return_command_queue(command_queue);
}

uint64_t get_gpu_device_id(const void* device) {
    const driver::Device* record = impl::device_of(device);
    return record == nullptr ? UINT64_MAX : record->get_id();
}

std::string get_gpu_device_name(const void* device) {
    const driver::Device* record = impl::device_of(device);
    return record == nullptr ? driver::device_policy().unknown_device_name : record->get_name();
}

}  // namespace vorlance
