#pragma once
// A GPU device as a video host owns it: its device, context and command queue
// handles, and the device buffers that hold the host's GPU frames. The test
// host makes them with the frameworks' own calls (OpenCL on PoCL, the CUDA
// stand-in's driver and runtime), never through the plug-in's GPU library, so
// the plug-in receives foreign handles exactly as it would from a host.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vorlance/foundation/Error.h"

namespace vorlance::testhost {

enum class GpuFramework { opencl, cuda };

// "opencl" or "cuda".
std::string framework_name(GpuFramework framework);

class GpuDevice {
public:
    // The first OpenCL device of the first platform that has one (PoCL here),
    // or device 0 of the CUDA stand-in; with a context and one command queue
    // made for the host. Error 400 naming the failing call when the framework
    // has no device or refuses. One per framework for the whole process,
    // never released.
    static Result<std::shared_ptr<GpuDevice>> Make(GpuFramework framework);
    // The same device with a context and a queue of its own, released (the
    // queue, then the context) when the last owner lets it go, as a host
    // releases its device: the runtime may hand the queue's address out
    // again for the next one made. Worlds hold their device, so they go
    // first.
    static Result<std::shared_ptr<GpuDevice>> MakeReleasable(GpuFramework framework);
    // Releases a releasable device and makes it again, as a host does that
    // makes its new device before it lets the old one go: a new context,
    // then the old queue released and the new one made in the new context,
    // then the old context released. The runtime then mostly hands the new
    // queue the old queue's address (the allocation just freed). `old` must
    // be the device's last owner (no world holds it); it is emptied. Error
    // 400 when it is not, or when the framework refuses.
    static Result<std::shared_ptr<GpuDevice>> Remake(std::shared_ptr<GpuDevice>& old);

    virtual ~GpuDevice() = default;

    virtual GpuFramework framework() const = 0;
    // The framework's code in the effect interface (PF_GPU_Framework_...) and
    // in the GPU filter interface (PrGPUDeviceFramework_...).
    int32_t effect_framework_code() const;
    int32_t filter_framework_code() const;

    // cl_device_id, cl_context, cl_command_queue; or the CUdevice ordinal as a
    // pointer, the CUcontext and the CUstream.
    virtual void* device() const = 0;
    virtual void* context() const = 0;
    virtual void* queue() const = 0;

    // A device buffer of `length` bytes: a cl_mem of this device's context,
    // or a CUdeviceptr (as a pointer). For CUDA, `offset` places the buffer
    // that many bytes inside a larger allocation that also extends `tail`
    // bytes past its end, as host allocators do; OpenCL buffers take no
    // offset (any other value than 0 is refused with 400).
    virtual Result<void*> allocate(size_t length, size_t offset = 0, size_t tail = 0) = 0;
    virtual void release(void* buffer) = 0;
    // Blocking copies between host memory and a buffer made by allocate.
    virtual Error write(void* buffer, size_t offset, const void* data, size_t length) = 0;
    virtual Error read(const void* buffer, size_t offset, void* data, size_t length) const = 0;
};

}  // namespace vorlance::testhost
