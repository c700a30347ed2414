// The CUDA side of GpuTest.h: the stand-in configured with two devices before
// the program's device cache first looks at them, and the module files of
// this build.
#include <cuda.h>
#include <vorlance_standin/config.h>

#include <mutex>
#include <stdexcept>

#include "GpuTest.h"
#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/QueueRelease.h"
#include "vorlance/gpu/Settings.h"

namespace vorlance::test {

namespace {

// Before main, so no test reaches the driver first.
const bool configured = [] {
    vorlance_standin::DeviceConfig modern;
    vorlance_standin::DeviceConfig old;
    old.name = "Vorlance CPU stand-in without half textures";
    old.major = 4;
    old.minor = 0;
    // The order sets the device numbers: modern becomes device 0 and old, at version 4.0, device
    // 1.
    vorlance_standin::configure_devices({modern, old});
    set_gpu_library_path(VORLANCE_TEST_PROGRAM_MODULE);
    return true;
}();

}  // namespace

const char* backend_name() {
    return "CUDA";
}

bool is_cuda() {
    return true;
}

const void* queue(int device) {
    // Both queues are fetched on the first call, whichever device is asked for. Later calls return
    // the same handles, and a number other than 1 gives device 0.
    static const void* queues[2] = {gpu_device_cache::instance().get_command_queue(0),
                                    gpu_device_cache::instance().get_command_queue(1)};
    return queues[device == 1 ? 1 : 0];
}

// Makes another stream in the context of queue 0. A new one is created on each call and nothing
// here destroys it.
const void* fresh_queue() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    CUcontext context = nullptr;
    CUstream stream = nullptr;
    if (cuStreamGetCtx(static_cast<CUstream>(const_cast<void*>(queue(0))), &context) != CUDA_SUCCESS ||
        cuCtxPushCurrent(context) != CUDA_SUCCESS) {
        throw std::runtime_error("no context for a fresh queue");
    }
    const CUresult made = cuStreamCreate(&stream, CU_STREAM_DEFAULT);
    CUcontext popped = nullptr;
    // Popped before the result is checked, so a failed creation also leaves the thread's context
    // stack as it was.
    cuCtxPopCurrent(&popped);
    if (made != CUDA_SUCCESS) throw std::runtime_error("no fresh queue");
    return stream;
}

OwnQueue::OwnQueue() {
    make();
}

OwnQueue::~OwnQueue() {
    release();
}

void OwnQueue::make() {
    queue(0);  // the driver is initialised and the devices configured
    CUcontext context = nullptr;
    // cuCtxCreate also makes the new context current, hence the pop further down.
    if (cuCtxCreate(&context, nullptr, 0, 0) != CUDA_SUCCESS) throw std::runtime_error("no context of its own");
    CUstream stream = nullptr;
    const CUresult made = cuStreamCreate(&stream, CU_STREAM_DEFAULT);
    CUcontext popped = nullptr;
    cuCtxPopCurrent(&popped);
    if (made != CUDA_SUCCESS) {
        // The members are not set yet, so destroy() could not find this context later.
        cuCtxDestroy(context);
        throw std::runtime_error("no queue of its own");
    }
    context_ = context;
    queue_ = stream;
}

void OwnQueue::release() {
    if (!queue_) return;
    // Announced while the handle is still valid. A second release does nothing, because destroy()
    // clears queue_.
    publish_queue_release(queue_);
    destroy();
}

void OwnQueue::destroy() {
    if (!queue_) return;
    // The stream goes before the context it belongs to.
    cuStreamDestroy(static_cast<CUstream>(const_cast<void*>(queue_)));
    cuCtxDestroy(static_cast<CUcontext>(context_));
    queue_ = nullptr;
    context_ = nullptr;
}

void OwnQueue::remake() {
    release();
    make();
}

void OwnQueue::remake_unannounced() {
    // Skips the announcement that release() makes, so state kept for the old handle gets no notice
    // from here.
    destroy();
    make();
}

std::string probe_library() {
    return VORLANCE_TEST_PROBE_LIBRARY;
}

}  // namespace vorlance::test
