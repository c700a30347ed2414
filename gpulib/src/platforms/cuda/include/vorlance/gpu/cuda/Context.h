#pragma once
// The CUDA context of a command queue, held by every command, texture and
// buffer made on that queue: the queue (a CUstream), the device context it
// belongs to, the device and the device limits the library consults.
//
// The record of a queue is read from the driver once per queue and kept in a
// process-wide map from queue to record (guarded by one mutex, held across
// the driver calls of a first lookup); later contexts of the same queue copy
// it. A queue's release notice (vorlance/gpu/QueueRelease.h) removes its
// record: the device cache publishes one for each of its queues before it
// destroys them, the plug-in for a host's queue, so that a stream made later
// at the same address, perhaps in another context, is not taken for the old
// one.
//
// Every operation that calls the driver or the runtime for a context makes
// the context current around the call (push_context / pop_context), and the
// pair stays balanced when the call fails.

#include <cuda.h>
#include <cuda_runtime.h>

#include <cstddef>
#include <memory>
#include <new>

#include "vorlance/gpu/TextureDesc.h"
#include "vorlance/gpu/common/Driver.h"

namespace vorlance::cuda {

// What a context knows of its queue's device. The defaults are those of a
// record that was never filled.
struct device_ref_t {
    CUcontext context = nullptr;
    CUdevice device_id = 0;
    // Compute capability 5 or more: half-float textures of two and three
    // dimensions are stored with 16-bit channels.
    bool half_texture = false;
    size_t max_threads_per_block = 16;
    int max_block_dims[3] = {1, 1, 1};
    int max_texture_1d[3] = {1, 1, 1};
    int max_texture_2d[3] = {1, 1, 1};
    int max_texture_3d[3] = {1, 1, 1};
    // The edge of the square blocks of a launch: the device's resident
    // blocks per multiprocessor (at least 1).
    size_t block_edge = 1;
};

class Context : public driver::Queue {
public:
    // Fills the record of the queue (see above). Throws std::runtime_error
    // naming the failing driver call.
    explicit Context(const void* command_queue);

    const void* get_command_queue() const override { return command_queue_; }
    const void* get_context_handle() const override { return device_ref_.context; }
    CUstream get_cu_command_queue() const { return static_cast<CUstream>(const_cast<void*>(command_queue_)); }
    CUcontext get_command_context() const { return device_ref_.context; }
    CUdevice get_device_id() const { return device_ref_.device_id; }
    const device_ref_t& get_device_ref() const { return device_ref_; }

    // Makes the queue's context current on the calling thread, and pops it
    // again; both throw std::runtime_error when the driver refuses.
    void push_context() const;
    void pop_context() const;

    // The device's properties, read afresh (for a failure message); a failing
    // query leaves the record as it was.
    void get_device_info(cudaDeviceProp& properties) const;
    // The device's total and free memory; 0 and 0 when they cannot be read.
    // Never throws: the texture allocator quotes them in its failure message.
    void get_mem_info(size_t* total, size_t* free) const;

    bool has_half_texture() const { return device_ref_.half_texture; }
    size_t get_max_threads_per_block() const { return device_ref_.max_threads_per_block; }
    // 1D: (max 1D width, 1, 1); 2D: (max width, max height, 1); 3D: (max
    // width, height, depth); any other type (1, 1, 1).
    TextureSize get_max_texture_size(TextureDesc::Type type) const override;

private:
    const void* command_queue_;
    device_ref_t device_ref_;
};

// Makes a context current for one scope and pops it on every way out. pop()
// ends the scope early and reports a failing pop; the destructor, which may
// run while another error is on its way, swallows a failure of its own.
class CurrentContext {
public:
    explicit CurrentContext(const Context& context) : context_(context) { context_.push_context(); }
    // For work that must not throw, such as freeing memory in a destructor or
    // a query that answers 0 when it cannot ask: a refused push leaves the
    // scope inactive (active() is false) and nothing is popped at its end.
    CurrentContext(const Context& context, std::nothrow_t) noexcept
        : context_(context), active_(cuCtxPushCurrent(context.get_command_context()) == CUDA_SUCCESS) {}
    ~CurrentContext() {
        if (!active_) return;
        try {
            context_.pop_context();
        } catch (...) {
        }
    }
    CurrentContext(const CurrentContext&) = delete;
    CurrentContext& operator=(const CurrentContext&) = delete;

    void pop() {
        active_ = false;
        context_.pop_context();
    }

    bool active() const { return active_; }

private:
    const Context& context_;
    bool active_ = true;
};

}  // namespace vorlance::cuda
