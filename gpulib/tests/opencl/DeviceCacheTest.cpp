// What is the OpenCL backend's own about the device cache: devices listed once
// by their type bits whatever their pools have grown to, the default device of
// the last pool, names of vendor and device, and the queue's context record.

#include <gtest/gtest.h>

#include <vector>

#include "GpuTest.h"
#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/common/DeviceCache.h"
#include "vorlance/gpu/opencl/Context.h"
#include "vorlance/gpu/opencl/DeviceCache.h"

namespace vorlance::opencl {
namespace {

const clHelper::Device& record_of(const void* device) {
    return *static_cast<const Device&>(*impl::device_of(device)).record;
}

TEST(OpenClDeviceCache, DevicesAreListedOnceByTheirTypeBits) {
    test::queue();
    gpu_device_cache cache;
    const void* device = cache.get_default_device();
    ASSERT_NE(device, nullptr);
    for (int i = 0; i < 17; ++i) ASSERT_NE(cache.get_default_command_queue(), nullptr);
    // The grown pool is the last one, so the default device is still this one,
    // and the list is built from the devices, not from the pools.
    EXPECT_EQ(cache.get_default_device(), device);
    EXPECT_EQ(cache.get_device_list(default_device_type_mask), std::vector<const void*>{device});

    // PoCL's device is a CPU: listed under bit 4 and the default mask, not under 2 or 8.
    const clHelper::Device& record = record_of(device);
    EXPECT_EQ(device_type_bit(record.clDeviceID), device_type_cpu);
    EXPECT_EQ(cache.get_device_list(device_type_cpu).size(), 1u);
    EXPECT_TRUE(cache.get_device_list(device_type_gpu).empty());
    EXPECT_TRUE(cache.get_device_list(device_type_other).empty());

    EXPECT_EQ(get_gpu_device_id(device), reinterpret_cast<uint64_t>(record.clDeviceID));
    EXPECT_EQ(get_gpu_device_name(device), record.vendor + ": " + record.name);
    EXPECT_EQ(cache.get_device(0), nullptr);
    EXPECT_EQ(cache.get_command_queue(0), nullptr);
}

TEST(OpenClDeviceCache, EmptyCacheGivesNullDefaults) {
    impl::gpu_device_cache cache(std::vector<std::shared_ptr<const driver::Device>>{});
    EXPECT_EQ(cache.get_default_device(), nullptr);
    EXPECT_EQ(cache.get_default_command_queue(), nullptr);
    EXPECT_TRUE(cache.get_device_list(0xFF).empty());
}

TEST(OpenClContext, QueueYieldsItsDeviceAndContextAndTheDeviceLimits) {
    gpu_device_cache cache;
    const void* queue = cache.get_default_command_queue();
    Context context(queue);
    EXPECT_EQ(context.get_command_queue(), queue);
    const clHelper::Device& record = record_of(cache.get_default_device());
    EXPECT_EQ(context.get_device_id(), record.clDeviceID);
    EXPECT_EQ(context.last_error(), 0);

    size_t w2 = 0, h2 = 0, w3 = 0, h3 = 0, d3 = 0;
    clGetDeviceInfo(record.clDeviceID, CL_DEVICE_IMAGE2D_MAX_WIDTH, sizeof w2, &w2, nullptr);
    clGetDeviceInfo(record.clDeviceID, CL_DEVICE_IMAGE2D_MAX_HEIGHT, sizeof h2, &h2, nullptr);
    clGetDeviceInfo(record.clDeviceID, CL_DEVICE_IMAGE3D_MAX_WIDTH, sizeof w3, &w3, nullptr);
    clGetDeviceInfo(record.clDeviceID, CL_DEVICE_IMAGE3D_MAX_HEIGHT, sizeof h3, &h3, nullptr);
    clGetDeviceInfo(record.clDeviceID, CL_DEVICE_IMAGE3D_MAX_DEPTH, sizeof d3, &d3, nullptr);

    struct Case {
        int type;
        size_t width, height, depth;
    };
    for (const Case& c : {Case{0, w2, h2, 1}, Case{1, w2, h2, 1}, Case{2, w3, h3, d3}}) {
        const TextureLimits limits = context.get_max_texture_size(c.type);
        EXPECT_EQ(limits.width, c.width) << "type " << c.type;
        EXPECT_EQ(limits.height, c.height) << "type " << c.type;
        EXPECT_EQ(limits.depth, c.depth) << "type " << c.type;
    }
}

TEST(OpenClContext, NullQueueIsRefused) {
    EXPECT_EQ(test::error_of([] { Context context(nullptr); }), "Unable to get OpenCL the device");
}

}  // namespace
}  // namespace vorlance::opencl
