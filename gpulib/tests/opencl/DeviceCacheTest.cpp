#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "OpenClTestSupport.h"
#include "vorlance/gpu/opencl/Context.h"
#include "vorlance/gpu/opencl/DeviceCache.h"

namespace vorlance::opencl {
namespace {

cl_context context_of(const void* queue) {
    return Context(queue).get_context();
}

TEST(OpenClDeviceCache, SeventeenthQueueGrowsASecondContext) {
    gpu_device_cache cache;
    ASSERT_EQ(cache.item_count(), 1u) << "PoCL shows one device";
    const void* device = cache.get_default_device();
    ASSERT_NE(device, nullptr);

    std::vector<const void*> queues;
    for (int i = 0; i < 16; ++i) queues.push_back(cache.get_default_command_queue());
    EXPECT_EQ(std::set<const void*>(queues.begin(), queues.end()).size(), 16u);
    for (const void* q : queues) EXPECT_EQ(context_of(q), context_of(queues.front()));
    EXPECT_EQ(cache.item_count(), 1u);

    const void* seventeenth = cache.get_default_command_queue();
    ASSERT_NE(seventeenth, nullptr);
    EXPECT_EQ(cache.item_count(), 2u);
    EXPECT_EQ(std::count(queues.begin(), queues.end(), seventeenth), 0);
    EXPECT_NE(context_of(seventeenth), context_of(queues.front()));
    // The grown item is the last one, so the default device is still this device.
    EXPECT_EQ(cache.get_default_device(), device);
    // The device list is built from the devices, not from the items.
    EXPECT_EQ(cache.get_device_list(device_type_default_mask).size(), 1u);
}

TEST(OpenClDeviceCache, ReturnedQueueIsHandedOutAgainAndUnknownHandlesChangeNothing) {
    gpu_device_cache cache;
    const void* first = cache.get_default_command_queue();
    const void* second = cache.get_default_command_queue();
    ASSERT_NE(first, second);
    cache.return_command_queue(first);
    cache.return_command_queue(first);  // twice: no effect
    int unrelated = 0;
    cache.return_command_queue(&unrelated);
    cache.return_command_queue(nullptr);
    EXPECT_EQ(cache.get_default_command_queue(), first) << "the lowest free position wins";
    EXPECT_NE(cache.get_default_command_queue(), second);
}

TEST(OpenClDeviceCache, DeviceLookupsAndNames) {
    gpu_device_cache cache;
    const void* device = cache.get_default_device();
    const uint64_t id = get_gpu_device_id(device);
    EXPECT_EQ(cache.get_device(id), device);
    EXPECT_EQ(get_gpu_device_id(nullptr), ~uint64_t(0));
    EXPECT_EQ(cache.get_device(0), nullptr);
    EXPECT_EQ(cache.get_command_queue(~uint64_t(0)), nullptr);
    EXPECT_EQ(cache.get_command_queue(0), nullptr);
    EXPECT_EQ(cache.get_command_queue(id + 8), nullptr);

    const auto* record = static_cast<const clHelper::Device*>(device);
    EXPECT_EQ(get_gpu_device_name(device), record->vendor + ": " + record->name);
    EXPECT_EQ(get_gpu_device_name(nullptr), "unknown");

    // PoCL's device is a CPU: listed under bit 4 and the default mask, not under 2 or 8.
    EXPECT_EQ(device_type_bit(record->clDeviceID), device_type_cpu);
    EXPECT_EQ(cache.get_device_list(device_type_cpu).size(), 1u);
    EXPECT_TRUE(cache.get_device_list(device_type_gpu).empty());
    EXPECT_TRUE(cache.get_device_list(device_type_other).empty());
}

TEST(OpenClDeviceCache, EmptyCacheGivesNullDefaults) {
    gpu_device_cache cache(std::vector<std::shared_ptr<clHelper::Device>>{});
    EXPECT_EQ(cache.get_default_device(), nullptr);
    EXPECT_EQ(cache.get_default_command_queue(), nullptr);
    EXPECT_TRUE(cache.get_device_list(0xFF).empty());
}

// Many threads taking queues at once, growing the pool while others walk it:
// no queue may be handed to two holders.
TEST(OpenClDeviceCache, ConcurrentTakersNeverShareAQueue) {
    gpu_device_cache cache;
    constexpr int threads = 8;
    constexpr int per_thread = 6;
    std::vector<std::vector<const void*>> taken(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) taken[size_t(t)].push_back(cache.get_default_command_queue());
        });
    }
    for (auto& w : workers) w.join();
    std::set<const void*> all;
    for (const auto& list : taken) {
        for (const void* q : list) {
            EXPECT_NE(q, nullptr);
            all.insert(q);
        }
    }
    EXPECT_EQ(all.size(), size_t(threads * per_thread));
    EXPECT_EQ(cache.item_count(), 3u);  // 48 queues: three items of 16
}

TEST(OpenClContext, QueueYieldsItsDeviceAndContextAndTheDeviceLimits) {
    gpu_device_cache cache;
    const void* queue = cache.get_default_command_queue();
    Context context(queue);
    EXPECT_EQ(context.get_command_queue(), queue);
    const auto* record = static_cast<const clHelper::Device*>(cache.get_default_device());
    EXPECT_EQ(context.get_device_id(), record->clDeviceID);
    EXPECT_EQ(context.last_error(), 0);

    size_t w2 = 0, h2 = 0, w3 = 0, h3 = 0, d3 = 0;
    clGetDeviceInfo(record->clDeviceID, CL_DEVICE_IMAGE2D_MAX_WIDTH, sizeof w2, &w2, nullptr);
    clGetDeviceInfo(record->clDeviceID, CL_DEVICE_IMAGE2D_MAX_HEIGHT, sizeof h2, &h2, nullptr);
    clGetDeviceInfo(record->clDeviceID, CL_DEVICE_IMAGE3D_MAX_WIDTH, sizeof w3, &w3, nullptr);
    clGetDeviceInfo(record->clDeviceID, CL_DEVICE_IMAGE3D_MAX_HEIGHT, sizeof h3, &h3, nullptr);
    clGetDeviceInfo(record->clDeviceID, CL_DEVICE_IMAGE3D_MAX_DEPTH, sizeof d3, &d3, nullptr);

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
    try {
        Context context(nullptr);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to get OpenCL the device");
    }
}

}  // namespace
}  // namespace vorlance::opencl
