#pragma once
// What the OpenCL runtime reports about its platforms and devices, read once
// when the device cache is built. Every call is checked; a failing call ends
// the enumeration with a std::runtime_error that names the call and its code.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/gpu/opencl/cl.h"

namespace vorlance::clHelper {

struct Device : std::enable_shared_from_this<Device> {
    Device(uint64_t platform_index, cl_device_id id) : platformIndex(platform_index), clDeviceID(id) {}

    uint64_t platformIndex;
    cl_device_id clDeviceID;
    std::string name;
    std::string vendor;
    uint64_t globalMemSize = ~uint64_t(0);
    uint64_t globalCacheSize = ~uint64_t(0);
    uint64_t cacheLineSize = ~uint64_t(0);
    uint64_t localMemSize = ~uint64_t(0);
    uint64_t maxMemAllocSize = ~uint64_t(0);
    uint64_t maxComputeUnits = ~uint64_t(0);
    size_t maxWorkGroupSize = ~size_t(0);
    uint64_t vectorWidthInt = ~uint64_t(0);
    // MHz times 2^20, so a device of 1000 MHz stores 1048576000.0.
    double maxClockFrequency = -1.0;
};

struct Platform {
    std::vector<std::shared_ptr<Device>> devices;
    cl_platform_id clPlatformID = nullptr;
    std::string profile;
    std::string version;
    std::string vendor;
    std::string name;
    std::string extensions;
};

uint32_t getNumPlatforms();
std::shared_ptr<Platform> getPlatform(uint64_t platform_index);
std::vector<std::shared_ptr<Device>> getDevices(cl_platform_id platform, uint64_t platform_index);
std::shared_ptr<Device> getDevice(cl_device_id device, uint64_t platform_index);
std::vector<std::shared_ptr<Device>> getAllDevices();

// "opencl call returned error <code> in <call text>", thrown when code is not
// CL_SUCCESS.
void check_call(cl_int code, const char* call_text);

}  // namespace vorlance::clHelper
