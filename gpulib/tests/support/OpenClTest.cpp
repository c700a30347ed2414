// The OpenCL side of GpuTest.h: PoCL's kernel cache inside the test's own
// folder and the program text without a binary cache.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

// Both macros must precede cl.h, which reads them to choose the API version and to allow
// clCreateCommandQueue, deprecated since OpenCL 2.0.
#define CL_TARGET_OPENCL_VERSION 300
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#include <CL/cl.h>

#include "GpuTest.h"
#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/QueueRelease.h"
#include "vorlance/gpu/Settings.h"

namespace vorlance::test {

namespace {

// Before main, so no test reaches the runtime first: PoCL keeps its compiled
// kernels in POCL_CACHE_DIR, which must exist.
const bool configured = [] {
    const std::filesystem::path cache = scratch_folder("pocl_cache");
    // The final 1 replaces a value inherited from the environment.
    setenv("POCL_CACHE_DIR", cache.c_str(), 1);
    set_gpu_library_path("");
    return true;
}();

// Guards handed_out. finish_queues holds it while it waits, so a queue made meanwhile is listed
// only afterwards.
std::mutex queues_mutex;
// Queues listed here must stay alive until the last finish_queues, so those of OwnQueue, which are
// released earlier, are left out.
std::vector<cl_command_queue> handed_out;

const void* remember(const void* queue) {
    std::lock_guard lock(queues_mutex);
    if (queue) handed_out.push_back(static_cast<cl_command_queue>(const_cast<void*>(queue)));
    return queue;
}

}  // namespace

void finish_queues() {
    std::lock_guard lock(queues_mutex);
    for (const cl_command_queue queue : handed_out) clFinish(queue);
}

const char* backend_name() {
    return "OpenCL";
}

bool is_cuda() {
    return false;
}

const void* queue(int /*device*/) {
    // The static local is initialised once, even with several threads calling, so the default
    // queue is listed a single time.
    static const void* default_queue = remember(gpu_device_cache::instance().get_default_command_queue());
    return default_queue;
}

const void* fresh_queue() {
    const auto existing = static_cast<cl_command_queue>(const_cast<void*>(queue(0)));
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    // These queries add no reference to the context or device, so neither is released here.
    clGetCommandQueueInfo(existing, CL_QUEUE_CONTEXT, sizeof context, &context, nullptr);
    clGetCommandQueueInfo(existing, CL_QUEUE_DEVICE, sizeof device, &device, nullptr);
    cl_int code = CL_SUCCESS;
    cl_command_queue made = clCreateCommandQueue(context, device, 0, &code);
    if (code != CL_SUCCESS) throw std::runtime_error("no fresh queue");
    return remember(made);
}

OwnQueue::OwnQueue() {
    make();
}

OwnQueue::~OwnQueue() {
    release();
}

// The members are set only once both calls succeeded, so a throw leaves nothing half held. It
// overwrites them, so a held pair must be destroyed first.
void OwnQueue::make() {
    const auto existing = static_cast<cl_command_queue>(const_cast<void*>(queue(0)));
    cl_device_id device = nullptr;
    clGetCommandQueueInfo(existing, CL_QUEUE_DEVICE, sizeof device, &device, nullptr);
    cl_int code = CL_SUCCESS;
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &code);
    if (code != CL_SUCCESS) throw std::runtime_error("no context of its own");
    cl_command_queue made = clCreateCommandQueue(context, device, 0, &code);
    if (code != CL_SUCCESS) {
        clReleaseContext(context);
        throw std::runtime_error("no queue of its own");
    }
    context_ = context;
    queue_ = made;
}

void OwnQueue::release() {
    if (!queue_) return;
    clFinish(static_cast<cl_command_queue>(const_cast<void*>(queue_)));
    // The notice goes out after the queue has drained and while its handle is still valid, since
    // destroy() ends both.
    publish_queue_release(queue_);
    destroy();
}

void OwnQueue::destroy() {
    if (!queue_) return;
    const auto queue = static_cast<cl_command_queue>(const_cast<void*>(queue_));
    // Needed here too, because remake_unannounced() arrives without passing through release().
    clFinish(queue);
    clReleaseCommandQueue(queue);
    clReleaseContext(static_cast<cl_context>(context_));
    // Clearing the members makes a second release() or the destructor do nothing.
    queue_ = nullptr;
    context_ = nullptr;
}

void OwnQueue::remake() {
    release();
    make();
}

void OwnQueue::remake_unannounced() {
    destroy();
    make();
}

std::string probe_library() {
    return VORLANCE_TEST_PROBE_LIBRARY;
}

}  // namespace vorlance::test
