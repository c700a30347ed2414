/*
 * Enumerates the OpenCL platforms and devices of the machine and copies their properties into
 * shared records. getAllDevices walks the platform indices, getPlatform fills one platform and
 * calls getDevices, and that calls getDevice for each handle. Lists are fetched in two steps,
 * first the count and then the handles into a vector of that size. Runtime failures become
 * exceptions through check_call, so one failed query ends the whole enumeration; the exception is
 * a platform that reports no devices.
 */
#include "vorlance/gpu/opencl/clHelper.h"

#include <cstring>
#include <stdexcept>

namespace vorlance::clHelper {

namespace {

// Every string query goes through one buffer of this size; a longer string is
// refused by the runtime (CL_INVALID_VALUE) and ends the enumeration.
constexpr size_t string_buffer_size = 10000;

std::string platform_string(cl_platform_id platform, cl_platform_info what, const char* call_text) {
    char buffer[string_buffer_size];
    // Zeroing first and stopping at the first NUL keeps the result bounded by the buffer, and
    // gives an empty string if the driver writes nothing.
    std::memset(buffer, 0, sizeof buffer);
    check_call(clGetPlatformInfo(platform, what, sizeof buffer, buffer, nullptr), call_text);
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

std::string device_string(cl_device_id device, cl_device_info what, const char* call_text) {
    char buffer[string_buffer_size];
    std::memset(buffer, 0, sizeof buffer);
    check_call(clGetDeviceInfo(device, what, sizeof buffer, buffer, nullptr), call_text);
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

// T must have the size OpenCL defines for the queried property: the runtime refuses a smaller one
// with CL_INVALID_VALUE. The value starts at zero, so no indeterminate bytes are returned.
template <class T>
T device_value(cl_device_id device, cl_device_info what, const char* call_text) {
    T value{};
    check_call(clGetDeviceInfo(device, what, sizeof value, &value, nullptr), call_text);
    return value;
}

}  // namespace

// call_text serves the message only and has no effect on the call. Code -30 from the platform
// count gives "opencl call returned error -30 in GetPlatformIDs(0,0,&numPlatforms)".
void check_call(cl_int code, const char* call_text) {
    if (code != CL_SUCCESS) {
        throw std::runtime_error("opencl call returned error " + std::to_string(code) + " in " + call_text);
    }
}

uint32_t getNumPlatforms() {
    cl_uint numPlatforms = 0;
    check_call(clGetPlatformIDs(0, nullptr, &numPlatforms), "GetPlatformIDs(0,0,&numPlatforms)");
    return numPlatforms;
}

// The index is a position in the runtime's platform list, which is fetched again on each call, so
// it is meaningful only while that list keeps its order.
std::shared_ptr<Platform> getPlatform(uint64_t platform_index) {
    const uint32_t numPlatforms = getNumPlatforms();
    // With two platforms only 0 and 1 pass. With none every index is refused, so the vector below
    // has at least one element.
    if (platform_index >= numPlatforms) throw std::runtime_error("invalid platform ID");

    std::vector<cl_platform_id> clPlatformIDs(numPlatforms);
    check_call(clGetPlatformIDs(numPlatforms, clPlatformIDs.data(), nullptr),
               "GetPlatformIDs(numPlatforms,clPlatformIDs,0)");

    auto platform = std::make_shared<Platform>();
    platform->clPlatformID = clPlatformIDs[platform_index];
    const cl_platform_id id = platform->clPlatformID;
    platform->profile = platform_string(id, CL_PLATFORM_PROFILE, "GetPlatformInfo(clPlatformID,0x0900,10000,buffer,0)");
    platform->version = platform_string(id, CL_PLATFORM_VERSION, "GetPlatformInfo(clPlatformID,0x0901,10000,buffer,0)");
    platform->vendor = platform_string(id, CL_PLATFORM_VENDOR, "GetPlatformInfo(clPlatformID,0x0903,10000,buffer,0)");
    platform->name = platform_string(id, CL_PLATFORM_NAME, "GetPlatformInfo(clPlatformID,0x0902,10000,buffer,0)");
    platform->extensions =
        platform_string(id, CL_PLATFORM_EXTENSIONS, "GetPlatformInfo(clPlatformID,0x0904,10000,buffer,0)");
    // The index travels down into each device record, which lets a device be traced back to its
    // platform.
    platform->devices = getDevices(id, platform_index);
    return platform;
}

// CL_DEVICE_TYPE_ALL covers every device type except custom devices. Both calls must use the same
// type, or the count would not fit the list.
std::vector<std::shared_ptr<Device>> getDevices(cl_platform_id platform, uint64_t platform_index) {
    cl_uint numDevices = 0;
    const cl_int count_result = clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &numDevices);
    // A platform whose driver is installed but finds no device of its own
    // answers CL_DEVICE_NOT_FOUND. That platform simply has no devices: it
    // must not hide the devices of the other platforms of the machine.
    if (count_result == CL_DEVICE_NOT_FOUND) return {};
    check_call(count_result, "GetDeviceIDs(clPlatformID,0xFFFFFFFF,0,0,&numDevices)");
    // The second call must not be made with zero entries: the runtime answers that with
    // CL_INVALID_VALUE, which would throw instead of giving an empty list.
    if (numDevices == 0) return {};

    std::vector<cl_device_id> clDeviceIDs(numDevices);
    check_call(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, numDevices, clDeviceIDs.data(), nullptr),
               "GetDeviceIDs(clPlatformID,0xFFFFFFFF,numDevices,clDeviceIDs,0)");

    std::vector<std::shared_ptr<Device>> devices;
    devices.reserve(numDevices);
    // Records keep the order of the runtime's handles. If a query fails for one device, the
    // exception discards the records already made.
    for (cl_device_id id : clDeviceIDs) devices.push_back(getDevice(id, platform_index));
    return devices;
}

// Each property is a separate runtime query, and the record is returned only once all of them have
// succeeded, so callers never receive a partly filled one.
std::shared_ptr<Device> getDevice(cl_device_id clDeviceID, uint64_t platform_index) {
    auto device = std::make_shared<Device>(platform_index, clDeviceID);

    // The four memory sizes are 64-bit byte counts; reading them as cl_uint would be refused for
    // size.
    device->globalMemSize = device_value<cl_ulong>(
        clDeviceID, CL_DEVICE_GLOBAL_MEM_SIZE,
        "GetDeviceInfo(clDeviceID,0x101F, sizeof(device->globalMemSize),&device->globalMemSize,0)");
    device->globalCacheSize = device_value<cl_ulong>(
        clDeviceID, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE,
        "GetDeviceInfo(clDeviceID,0x101E, sizeof(device->globalCacheSize),&device->globalCacheSize,0)");
    device->localMemSize = device_value<cl_ulong>(
        clDeviceID, CL_DEVICE_LOCAL_MEM_SIZE,
        "GetDeviceInfo(clDeviceID,0x1023, sizeof(device->localMemSize),&device->localMemSize,0)");
    device->maxMemAllocSize = device_value<cl_ulong>(
        clDeviceID, CL_DEVICE_MAX_MEM_ALLOC_SIZE,
        "GetDeviceInfo(clDeviceID,0x1010, sizeof(device->maxMemAllocSize),&device->maxMemAllocSize,0)");
    device->maxComputeUnits =
        device_value<cl_uint>(clDeviceID, CL_DEVICE_MAX_COMPUTE_UNITS,
                              "GetDeviceInfo(clDeviceID,0x1002, sizeof(maxComputeUnits),&maxComputeUnits,0)");
    device->maxClockFrequency =
        double(
            device_value<cl_uint>(clDeviceID, CL_DEVICE_MAX_CLOCK_FREQUENCY,
                                  "GetDeviceInfo(clDeviceID,0x100C, sizeof(maxClockFrequency),&maxClockFrequency,0)")) *
        1048576.0;
    device->vectorWidthInt =
        device_value<cl_uint>(clDeviceID, CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT,
                              "GetDeviceInfo(clDeviceID,0x1008, sizeof(vectorWidthInt),&vectorWidthInt,0)");
    device->cacheLineSize =
        device_value<cl_uint>(clDeviceID, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE,
                              "GetDeviceInfo(clDeviceID,0x101D, sizeof(cacheLineSize),&cacheLineSize,0)");
    // This property is a size_t, not a cl_uint like its neighbours, so its width follows the
    // platform the program is built for.
    device->maxWorkGroupSize =
        device_value<size_t>(clDeviceID, CL_DEVICE_MAX_WORK_GROUP_SIZE,
                             "GetDeviceInfo(clDeviceID,0x1004, sizeof(maxWorkGroupSize),&maxWorkGroupSize,0)");
    device->name = device_string(clDeviceID, CL_DEVICE_NAME, "GetDeviceInfo(clDeviceID,0x102B, 10000,buffer,0)");
    device->vendor = device_string(clDeviceID, CL_DEVICE_VENDOR, "GetDeviceInfo(clDeviceID,0x102C, 10000,buffer,0)");
    return device;
}

// Devices come grouped by platform in index order: platforms with 2, 0 and 1 devices give three
// entries, the last carrying platform index 2.
std::vector<std::shared_ptr<Device>> getAllDevices() {
    std::vector<std::shared_ptr<Device>> all;
    const uint32_t count = getNumPlatforms();
    for (uint32_t i = 0; i < count; ++i) {
        auto platform = getPlatform(i);
        // Copying the shared pointers keeps the devices alive after the platform record goes out
        // of scope at the end of the iteration.
        all.insert(all.end(), platform->devices.begin(), platform->devices.end());
    }
    return all;
}

}  // namespace vorlance::clHelper
