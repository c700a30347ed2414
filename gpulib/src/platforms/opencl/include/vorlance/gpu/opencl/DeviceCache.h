#pragma once
// The OpenCL side of the device cache (gpulib/src/common DeviceCache): every
// device of every platform, and a pool per item, a context for the device
// alone with 16 in-order command queues.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/gpu/common/Driver.h"
#include "vorlance/gpu/opencl/clHelper.h"

namespace vorlance::opencl {

// The type bit of a device: CL_DEVICE_TYPE compared whole, so a GPU that also
// reports CL_DEVICE_TYPE_DEFAULT (value 5) counts as "other".
int device_type_bit(cl_device_id device);

// A device as the platform enumeration found it.
class Device final : public driver::Device {
public:
    explicit Device(std::shared_ptr<clHelper::Device> record) : record(std::move(record)) {}

    // The cl_device_id value.
    uint64_t get_id() const override { return reinterpret_cast<uint64_t>(record->clDeviceID); }
    // "<vendor>: <name>".
    std::string get_name() const override { return record->vendor + ": " + record->name; }
    int get_type_bit() const override { return device_type_bit(record->clDeviceID); }
    uint64_t get_multiprocessors() const override { return record->maxComputeUnits; }

    std::shared_ptr<clHelper::Device> record;
};

// The devices of clHelper::getAllDevices, in their order.
std::vector<std::shared_ptr<const driver::Device>> make_devices(
    const std::vector<std::shared_ptr<clHelper::Device>>& records);

class Pool final : public driver::Pool {
public:
    static constexpr size_t queues_per_pool = 16;

    // Throws "Unable to create new OpenCL context for device: <name>" or
    // "Unable to create new OpenCL command queue for device: <name>", and then
    // releases whatever it had made.
    explicit Pool(const clHelper::Device& device);
    // The context goes first, then the queues (which keep their context alive
    // inside the runtime until they are released themselves).
    ~Pool() override;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    size_t size() const override { return queues_.size(); }
    const void* get_queue(size_t index) const override { return queues_[index]; }

    cl_context get_context() const { return context_; }

private:
    cl_context context_ = nullptr;
    std::vector<cl_command_queue> queues_;
};

}  // namespace vorlance::opencl
