#pragma once
// The process-wide list of GPU devices, backend-neutral.
//
// For every device the cache keeps one device context and a pool of 16
// command queues that callers borrow and give back. When every queue of a
// device is borrowed, the next borrow adds a further item for that device (a
// second context with 16 more queues), so the list holds one item per device
// first, in device order, then the items added later; items are never removed
// while the cache lives.
//
// Handles are opaque: a device handle designates one device item (its id and
// name are read with get_gpu_device_id and get_gpu_device_name), a command
// queue handle is the backend's queue (a CUstream, a cl_command_queue). Both
// stay valid while the cache lives. The backend linked into the program
// defines every function declared here.
//
// Any thread may borrow and give back queues and walk the device list at any
// time, also while another thread grows the list.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorlance {

// Device type bits of the device lists.
inline constexpr int device_type_gpu = 2;
inline constexpr int device_type_cpu = 4;
inline constexpr int device_type_other = 8;
// GPU and CPU.
inline constexpr int default_device_type_mask = device_type_gpu | device_type_cpu;

namespace impl {
class gpu_device_cache;
}

class gpu_device_cache {
public:
    // Enumerates the devices and makes one item per device (its context and
    // queues). Throws std::runtime_error when the backend fails to make them.
    gpu_device_cache();

    // The devices whose type is in the mask, in list order. The CUDA backend
    // gives one handle per device item, so a device whose pool has grown is
    // listed once per item; the OpenCL backend lists every device once, as it
    // was enumerated, whatever its pool has grown to.
    virtual std::vector<const void*> get_device_list(int device_type_mask) const;
    // get_device_list(default_device_type_mask).
    virtual std::vector<const void*> get_device_list() const;
    // The first item of that device, or null.
    virtual const void* get_device(uint64_t device_id) const;
    // The default device's item, or null when there is no device.
    virtual const void* get_default_device() const;
    // Borrows a free queue of that device, growing its pool when all are
    // borrowed; null for an unknown device. Give it back with
    // return_command_queue.
    virtual const void* get_command_queue(uint64_t device_id);
    // Borrows a queue of the default device; null when there is no device.
    virtual const void* get_default_command_queue();
    // Gives a borrowed queue back; a queue the cache never lent, or one given
    // back already, changes nothing.
    virtual void return_command_queue(const void* command_queue);
    virtual ~gpu_device_cache();

    gpu_device_cache(const gpu_device_cache&) = delete;
    gpu_device_cache& operator=(const gpu_device_cache&) = delete;

    // The program's cache, made on first use (a failing construction is
    // retried by the next use) and destroyed at exit.
    static gpu_device_cache& instance();

private:
    std::shared_ptr<impl::gpu_device_cache> impl_;
};

// The device id (the CUDA ordinal, the cl_device_id value) of a device handle;
// UINT64_MAX for null.
uint64_t get_gpu_device_id(const void* device);
// The device name of a device handle (in the OpenCL builds "<vendor>: <name>");
// for null, empty in the CUDA builds and "unknown" in the OpenCL ones.
std::string get_gpu_device_name(const void* device);

inline std::vector<const void*> gpu_device_cache::get_device_list() const {
    return get_device_list(default_device_type_mask);
}

inline gpu_device_cache& gpu_device_cache::instance() {
    static gpu_device_cache cache;
    return cache;
}

}  // namespace vorlance
