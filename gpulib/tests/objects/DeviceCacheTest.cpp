// The device cache's queue pools on either backend: sixteen queues per
// context, a further context when all are borrowed, queues given back and
// lent again, and many borrowers at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "GpuTest.h"
#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/common/Driver.h"

namespace vorlance {
namespace {

const void* context_of(const void* queue) {
    return driver::open_queue(queue)->get_context_handle();
}

TEST(DeviceCache, SeventeenthQueueComesFromASecondContextAndReturnedQueuesAreLentAgain) {
    test::queue();  // the program's backend is set up
    gpu_device_cache cache;
    const void* device = cache.get_default_device();
    ASSERT_NE(device, nullptr);
    const uint64_t id = get_gpu_device_id(device);
    EXPECT_EQ(cache.get_device(id), device);
    const size_t listed = cache.get_device_list().size();

    std::vector<const void*> queues;
    for (int i = 0; i < 16; ++i) queues.push_back(cache.get_command_queue(id));
    EXPECT_EQ(std::set<const void*>(queues.begin(), queues.end()).size(), 16u);
    for (const void* queue : queues) EXPECT_EQ(context_of(queue), context_of(queues[0]));

    const void* seventeenth = cache.get_command_queue(id);
    ASSERT_NE(seventeenth, nullptr);
    EXPECT_EQ(std::count(queues.begin(), queues.end(), seventeenth), 0);
    EXPECT_NE(context_of(seventeenth), context_of(queues[0]));
    // The device stays the one it was; the list shows the new pool only where
    // the backend lists pools rather than devices.
    EXPECT_EQ(cache.get_device(id), device);
    EXPECT_EQ(cache.get_default_device(), device);
    EXPECT_EQ(cache.get_device_list().size(), listed + (driver::device_policy().list_every_pool ? 1 : 0));

    // A queue of the first pool given back is the next one lent.
    cache.return_command_queue(queues[5]);
    EXPECT_EQ(cache.get_command_queue(id), queues[5]);

    // Giving back twice frees the queue once; a queue the cache never lent
    // (and null) changes nothing.
    cache.return_command_queue(queues[7]);
    cache.return_command_queue(queues[7]);
    int foreign = 0;
    cache.return_command_queue(&foreign);
    cache.return_command_queue(nullptr);
    EXPECT_EQ(cache.get_command_queue(id), queues[7]);
    const void* next = cache.get_command_queue(id);
    EXPECT_NE(next, queues[7]);
    EXPECT_EQ(context_of(next), context_of(seventeenth));
}

TEST(DeviceCache, UnknownDevicesAndNullHandles) {
    test::queue();
    gpu_device_cache cache;
    const uint64_t unknown = get_gpu_device_id(cache.get_default_device()) + 0x1000;
    EXPECT_EQ(cache.get_device(unknown), nullptr);
    EXPECT_EQ(cache.get_command_queue(unknown), nullptr);
    EXPECT_EQ(cache.get_command_queue(UINT64_MAX), nullptr);
    EXPECT_EQ(get_gpu_device_id(nullptr), UINT64_MAX);
    EXPECT_EQ(get_gpu_device_name(nullptr), driver::device_policy().unknown_device_name);
    EXPECT_FALSE(get_gpu_device_name(cache.get_default_device()).empty());
}

// Borrowing from many threads at once, while other threads walk the list and
// the pool grows: every queue is lent to one borrower only, and the pool grows
// by exactly one context per 16 queues.
TEST(DeviceCache, ConcurrentBorrowingGrowsThePoolOnceForEverySixteenQueues) {
    test::queue();
    gpu_device_cache cache;
    const uint64_t id = get_gpu_device_id(cache.get_default_device());
    constexpr int borrowers = 8;
    constexpr int per_thread = 10;
    std::vector<std::vector<const void*>> lent(borrowers);
    std::atomic<bool> done{false};
    std::vector<std::thread> walkers;
    for (int w = 0; w < 2; ++w) {
        walkers.emplace_back([&] {
            while (!done.load()) {
                for (const void* item : cache.get_device_list()) EXPECT_NE(get_gpu_device_id(item), UINT64_MAX);
                cache.return_command_queue(nullptr);
            }
        });
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < borrowers; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) lent[static_cast<size_t>(t)].push_back(cache.get_command_queue(id));
        });
    }
    for (auto& thread : threads) thread.join();
    done.store(true);
    for (auto& walker : walkers) walker.join();

    std::set<const void*> distinct;
    std::set<const void*> contexts;
    for (const auto& queues : lent) {
        for (const void* queue : queues) {
            ASSERT_NE(queue, nullptr);
            distinct.insert(queue);
            contexts.insert(context_of(queue));
        }
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(borrowers * per_thread));
    EXPECT_EQ(contexts.size(), static_cast<size_t>((borrowers * per_thread + 15) / 16));
}

}  // namespace
}  // namespace vorlance
