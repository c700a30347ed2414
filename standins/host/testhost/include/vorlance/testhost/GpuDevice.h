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
    // has no device or refuses.
    static Result<std::shared_ptr<GpuDevice>> Make(GpuFramework framework);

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
