/*
 * Drives OpenCL and CUDA through one interface, giving the test host a device, a context, a queue
 * and buffers filled and read by copies. GpuDevice::Make keeps one shared device per framework,
 * built through MakeReleasable, which can also be called directly for a device with its own
 * lifetime. Remake replaces such a device by a new one on the same hardware, and only for its last
 * owner. Buffers belong to the context they were allocated in and must go back to the same device.
 * CUDA calls on buffers run with that context pushed for their duration.
 */
#include "vorlance/testhost/GpuDevice.h"

// Has to stand before CL/cl.h, which reads it to decide what to declare. Version 1.2 still has
// clCreateCommandQueue, used below, without a deprecation mark.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#include <cuda.h>
#include <cuda_runtime_api.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "video_host/host_interface.h"

namespace vorlance::testhost {

std::string framework_name(GpuFramework framework) {
    return framework == GpuFramework::opencl ? "opencl" : "cuda";
}

// The effect and the filter interface each define their own framework constants, so there is one
// translation for each and the two must not be mixed.
int32_t GpuDevice::effect_framework_code() const {
    return framework() == GpuFramework::opencl ? PF_GPU_Framework_OPENCL : PF_GPU_Framework_CUDA;
}

int32_t GpuDevice::filter_framework_code() const {
    return framework() == GpuFramework::opencl ? PrGPUDeviceFramework_OPENCL : PrGPUDeviceFramework_CUDA;
}

namespace {

Error opencl_error(const char* call, cl_int code) {
    return Error(400, format_string("%s failed with %d", call, int(code)));
}

class OpenClDevice final : public GpuDevice {
public:
    static Result<std::shared_ptr<GpuDevice>> Make() {
        cl_uint platform_count = 0;
        cl_int status = clGetPlatformIDs(0, nullptr, &platform_count);
        if (status != CL_SUCCESS || platform_count == 0) return fail(opencl_error("clGetPlatformIDs", status));
        std::vector<cl_platform_id> platforms(platform_count);
        clGetPlatformIDs(platform_count, platforms.data(), nullptr);

        auto device = std::shared_ptr<OpenClDevice>(new OpenClDevice());
        // Takes the first device of any type from the first platform that has one. A platform
        // without devices is passed over, not treated as an error.
        for (cl_platform_id platform : platforms) {
            if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device->device_, nullptr) == CL_SUCCESS) break;
            // Cleared after each failed try so that the null test after the loop depends only on
            // success.
            device->device_ = nullptr;
        }
        if (!device->device_) return fail(400, "no OpenCL device");
        device->context_ = clCreateContext(nullptr, 1, &device->device_, nullptr, nullptr, &status);
        // An early return drops the last reference to the half-built device; its destructor skips
        // the handles that are still null.
        if (status != CL_SUCCESS) return fail(opencl_error("clCreateContext", status));
        device->queue_ = clCreateCommandQueue(device->context_, device->device_, 0, &status);
        if (status != CL_SUCCESS) return fail(opencl_error("clCreateCommandQueue", status));
        return std::shared_ptr<GpuDevice>(device);
    }

    // See GpuDevice::Remake.
    static Result<std::shared_ptr<GpuDevice>> Remake(OpenClDevice& old) {
        auto device = std::shared_ptr<OpenClDevice>(new OpenClDevice());
        device->device_ = old.device_;
        cl_int status = CL_SUCCESS;
        // The new context is created while the old one is still alive, so the two handles are
        // certain to differ.
        device->context_ = clCreateContext(nullptr, 1, &device->device_, nullptr, nullptr, &status);
        if (status != CL_SUCCESS) return fail(opencl_error("clCreateContext", status));
        // The old queue is drained and released before the new one is created, so the driver is
        // free to give the new queue the same handle value. Clearing old.queue_ keeps the old
        // device's destructor from releasing it twice. The old context stays until
        // GpuDevice::Remake drops the old device.
        clFinish(old.queue_);
        clReleaseCommandQueue(old.queue_);
        old.queue_ = nullptr;
        device->queue_ = clCreateCommandQueue(device->context_, device->device_, 0, &status);
        if (status != CL_SUCCESS) return fail(opencl_error("clCreateCommandQueue", status));
        return std::shared_ptr<GpuDevice>(device);
    }

    // Waits for queued commands, then releases the queue ahead of the context it was created in.
    ~OpenClDevice() override {
        if (queue_) {
            clFinish(queue_);
            clReleaseCommandQueue(queue_);
        }
        if (context_) clReleaseContext(context_);
    }

    GpuFramework framework() const override { return GpuFramework::opencl; }
    void* device() const override { return device_; }
    void* context() const override { return context_; }
    void* queue() const override { return queue_; }

    Result<void*> allocate(size_t length, size_t offset, size_t /*tail*/) override {
        // A cl_mem is an opaque handle, not an address, so it cannot be moved forward by an
        // offset. The tail is ignored.
        if (offset != 0) return fail(400, "OpenCL buffers of the test host take no offset");
        cl_int status = CL_SUCCESS;
        cl_mem buffer = clCreateBuffer(context_, CL_MEM_READ_WRITE, length, nullptr, &status);
        if (status != CL_SUCCESS) return fail(opencl_error("clCreateBuffer", status));
        return static_cast<void*>(buffer);
    }

    void release(void* buffer) override { clReleaseMemObject(static_cast<cl_mem>(buffer)); }

    Error write(void* buffer, size_t offset, const void* data, size_t length) override {
        // CL_TRUE makes the call wait for the copy, so the caller may reuse or free data as soon
        // as it returns.
        const cl_int status = clEnqueueWriteBuffer(queue_, static_cast<cl_mem>(buffer), CL_TRUE, offset, length, data,
                                                   0, nullptr, nullptr);
        return status == CL_SUCCESS ? ok() : opencl_error("clEnqueueWriteBuffer", status);
    }

    Error read(const void* buffer, size_t offset, void* data, size_t length) const override {
        // The queue is created without the out-of-order property, so commands enqueued on it
        // earlier finish before this read. The const_cast is needed because cl_mem is a pointer to
        // non-const.
        const cl_int status = clEnqueueReadBuffer(queue_, static_cast<cl_mem>(const_cast<void*>(buffer)), CL_TRUE,
                                                  offset, length, data, 0, nullptr, nullptr);
        return status == CL_SUCCESS ? ok() : opencl_error("clEnqueueReadBuffer", status);
    }

private:
    OpenClDevice() = default;

    cl_device_id device_ = nullptr;
    cl_context context_ = nullptr;
    cl_command_queue queue_ = nullptr;
};

Error cuda_error(const char* call, int code) {
    return Error(400, format_string("%s failed with %d", call, code));
}

// Makes the device's context current for the scope of one call.
class ContextScope {
public:
    // Remembers whether the push worked. Popping after a failed push would take away a context
    // that the calling thread had made current itself.
    explicit ContextScope(CUcontext context) { pushed_ = cuCtxPushCurrent(context) == CUDA_SUCCESS; }
    ~ContextScope() {
        CUcontext popped = nullptr;
        if (pushed_) cuCtxPopCurrent(&popped);
    }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    bool pushed_ = false;
};

class CudaDevice final : public GpuDevice {
public:
    static Result<std::shared_ptr<GpuDevice>> Make() {
        // cuInit has to come before any other call of the CUDA driver interface.
        CUresult status = cuInit(0);
        if (status != CUDA_SUCCESS) return fail(cuda_error("cuInit", status));
        auto device = std::shared_ptr<CudaDevice>(new CudaDevice());
        status = cuDeviceGet(&device->ordinal_, 0);
        if (status != CUDA_SUCCESS) return fail(cuda_error("cuDeviceGet", status));
        status = cuCtxCreate(&device->context_, nullptr, 0, device->ordinal_);
        if (status != CUDA_SUCCESS) return fail(cuda_error("cuCtxCreate", status));
        // cuCtxCreate has left the new context current on this thread, which is why the stream
        // ends up in it without being told.
        status = cuStreamCreate(&device->stream_, CU_STREAM_DEFAULT);
        CUcontext popped = nullptr;
        // Done before the status is checked, so the thread gets its former context back whether or
        // not the stream was created.
        cuCtxPopCurrent(&popped);
        if (status != CUDA_SUCCESS) return fail(cuda_error("cuStreamCreate", status));
        return std::shared_ptr<GpuDevice>(device);
    }

    // See GpuDevice::Remake.
    static Result<std::shared_ptr<GpuDevice>> Remake(CudaDevice& old) {
        auto device = std::shared_ptr<CudaDevice>(new CudaDevice());
        device->ordinal_ = old.ordinal_;
        // As with OpenCL, the new context exists before the old one goes, and the old stream is
        // destroyed before its successor is created. The new context is current from here until
        // the pop below.
        CUresult status = cuCtxCreate(&device->context_, nullptr, 0, device->ordinal_);
        if (status != CUDA_SUCCESS) return fail(cuda_error("cuCtxCreate", status));
        cuStreamDestroy(old.stream_);
        old.stream_ = nullptr;
        status = cuStreamCreate(&device->stream_, CU_STREAM_DEFAULT);
        CUcontext popped = nullptr;
        cuCtxPopCurrent(&popped);
        if (status != CUDA_SUCCESS) return fail(cuda_error("cuStreamCreate", status));
        return std::shared_ptr<GpuDevice>(device);
    }

    ~CudaDevice() override {
        // The buffers of worlds still alive go with the context.
        if (stream_) cuStreamDestroy(stream_);
        if (context_) cuCtxDestroy(context_);
    }

    GpuFramework framework() const override { return GpuFramework::cuda; }
    // A CUDA device is a number, carried here in a pointer. Device 0 therefore looks like a null
    // pointer and null must not be read as "no device".
    void* device() const override { return reinterpret_cast<void*>(intptr_t(ordinal_)); }
    void* context() const override { return context_; }
    void* queue() const override { return stream_; }

    Result<void*> allocate(size_t length, size_t offset, size_t tail) override {
        ContextScope scope(context_);
        void* base = nullptr;
        // Room for all three parts: with offset 256, length 4096 and tail 64 it allocates 4416
        // bytes and returns base + 256.
        const cudaError_t status = cudaMalloc(&base, offset + length + tail);
        if (status != cudaSuccess) return fail(cuda_error("cudaMalloc", status));
        void* buffer = static_cast<uint8_t*>(base) + offset;
        std::lock_guard lock(mutex_);
        // cudaFree accepts only the address cudaMalloc returned, so that address is kept under the
        // shifted one for release.
        bases_[buffer] = base;
        return buffer;
    }

    void release(void* buffer) override {
        void* base = nullptr;
        {
            // The lock covers just the lookup and the erase; the free happens outside it. A
            // pointer that is not in the map, such as one already released, is ignored.
            std::lock_guard lock(mutex_);
            auto it = bases_.find(buffer);
            if (it == bases_.end()) return;
            base = it->second;
            bases_.erase(it);
        }
        ContextScope scope(context_);
        cudaFree(base);
    }

    Error write(void* buffer, size_t offset, const void* data, size_t length) override {
        ContextScope scope(context_);
        const cudaError_t status =
            cudaMemcpy(static_cast<uint8_t*>(buffer) + offset, data, length, cudaMemcpyHostToDevice);
        return status == cudaSuccess ? ok() : cuda_error("cudaMemcpy", status);
    }

    Error read(const void* buffer, size_t offset, void* data, size_t length) const override {
        ContextScope scope(context_);
        const cudaError_t status =
            cudaMemcpy(data, static_cast<const uint8_t*>(buffer) + offset, length, cudaMemcpyDeviceToHost);
        return status == cudaSuccess ? ok() : cuda_error("cudaMemcpy", status);
    }

private:
    CudaDevice() = default;

    CUdevice ordinal_ = 0;
    CUcontext context_ = nullptr;
    CUstream stream_ = nullptr;
    // Guards bases_, so that worlds can be created and destroyed on different threads.
    std::mutex mutex_;
    std::map<void*, void*> bases_;
};

}  // namespace

Result<std::shared_ptr<GpuDevice>> GpuDevice::Make(GpuFramework framework) {
    // One device per framework for the whole process, never destroyed (the
    // map is never destroyed either): it stands for a host that keeps its
    // device for as long as the plug-in is loaded.
    static std::mutex mutex;
    static auto* devices = new std::map<GpuFramework, std::shared_ptr<GpuDevice>>();
    // Held while the device is created, so two threads asking at once cannot build two devices for
    // one framework.
    std::lock_guard lock(mutex);
    auto it = devices->find(framework);
    if (it != devices->end()) return it->second;
    Result<std::shared_ptr<GpuDevice>> made = MakeReleasable(framework);
    // Only a success is kept. After a failure the next call tries again.
    if (made) (*devices)[framework] = *made;
    return made;
}

Result<std::shared_ptr<GpuDevice>> GpuDevice::MakeReleasable(GpuFramework framework) {
    // The result is not put into Make's map, so the caller holds the only reference, as Remake
    // demands.
    return framework == GpuFramework::opencl ? OpenClDevice::Make() : CudaDevice::Make();
}

Result<std::shared_ptr<GpuDevice>> GpuDevice::Remake(std::shared_ptr<GpuDevice>& old) {
    // A device from Make is refused here, because the map always holds a second reference to it.
    if (!old || old.use_count() != 1) return fail(400, "only the last owner of a device can release it");
    Result<std::shared_ptr<GpuDevice>> made = old->framework() == GpuFramework::opencl
                                                  ? OpenClDevice::Remake(static_cast<OpenClDevice&>(*old))
                                                  : CudaDevice::Remake(static_cast<CudaDevice&>(*old));
    // Runs after a failed remake too: once past the check above, the caller's pointer is null
    // whatever the result. This is where the old context is released.
    old.reset();
    return made;
}

}  // namespace vorlance::testhost
