// Release notices of command queues: every live subscriber hears each notice,
// an ended subscription hears none, and ending one waits for a notice that is
// calling it; the device cache publishes the release of its queues, the
// kernel cache forgets a released queue, and a queue made again at its old
// address without a notice is told apart by the check before its next use.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "GpuTest.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/QueueRelease.h"
#include "vorlance/gpu/common/Function.h"

namespace vorlance {
namespace {

// Queue handles for the notices; nothing is ever done with them.
int queue_a = 0;
int queue_b = 0;

// What one subscriber heard, in order.
struct Heard {
    std::mutex mutex;
    std::vector<const void*> queues;
    QueueReleaseListener listener() {
        return [this](const void* queue) {
            std::lock_guard lock(mutex);
            queues.push_back(queue);
        };
    }
    std::vector<const void*> taken() {
        std::lock_guard lock(mutex);
        return queues;
    }
};

TEST(QueueRelease, LiveSubscribersHearEveryNoticeAndEndedOnesNone) {
    Heard first, second, moved;
    QueueReleaseSubscription one = subscribe_queue_release(first.listener());
    QueueReleaseSubscription two = subscribe_queue_release(second.listener());
    QueueReleaseSubscription three = subscribe_queue_release(moved.listener());
    EXPECT_TRUE(one.active());

    publish_queue_release(&queue_a);
    publish_queue_release(nullptr);  // no queue, no notice
    two.reset();
    EXPECT_FALSE(two.active());
    // A moved subscription keeps listening; the moved-from one ends nothing.
    QueueReleaseSubscription kept = std::move(three);
    three.reset();
    publish_queue_release(&queue_b);

    EXPECT_EQ(first.taken(), (std::vector<const void*>{&queue_a, &queue_b}));
    EXPECT_EQ(second.taken(), (std::vector<const void*>{&queue_a}));
    EXPECT_EQ(moved.taken(), (std::vector<const void*>{&queue_a, &queue_b}));

    // Assigning over a subscription ends the one it held.
    kept = subscribe_queue_release(second.listener());
    publish_queue_release(&queue_a);
    EXPECT_EQ(moved.taken().size(), 2u);
    EXPECT_EQ(second.taken(), (std::vector<const void*>{&queue_a, &queue_a}));

    EXPECT_FALSE(subscribe_queue_release(QueueReleaseListener()).active());
}

TEST(QueueRelease, AFailingListenerDoesNotKeepTheNoticeFromTheOthers) {
    Heard after;
    QueueReleaseSubscription failing =
        subscribe_queue_release([](const void*) { throw std::runtime_error("the cache could not drop it"); });
    QueueReleaseSubscription throwing_anything = subscribe_queue_release([](const void*) { throw 7; });
    QueueReleaseSubscription listening = subscribe_queue_release(after.listener());
    EXPECT_NO_THROW(publish_queue_release(&queue_a));
    EXPECT_EQ(after.taken(), (std::vector<const void*>{&queue_a}));
}

// A cache that ends its subscription in its destructor must not be called
// once the destructor goes on: the end waits for the call in progress.
TEST(QueueRelease, EndingASubscriptionWaitsForTheNoticeThatIsCallingIt) {
    std::promise<void> entered;
    std::promise<void> go_on;
    std::shared_future<void> go = go_on.get_future().share();
    std::atomic<bool> listener_done{false};
    QueueReleaseSubscription slow = subscribe_queue_release([&](const void*) {
        entered.set_value();
        go.wait();
        listener_done = true;
    });
    std::thread notice([] { publish_queue_release(&queue_a); });
    entered.get_future().wait();

    std::atomic<bool> ended{false};
    std::thread ending([&] {
        slow.reset();
        ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ended.load());
    go_on.set_value();
    ending.join();
    notice.join();
    EXPECT_TRUE(listener_done.load());
    EXPECT_TRUE(ended.load());

    // Ended for good: the next notice does not reach it.
    listener_done = false;
    publish_queue_release(&queue_b);
    EXPECT_FALSE(listener_done.load());
}

// A listener may make another cache (which subscribes) while a notice runs on
// another thread, and a notice may come while a subscriber is being made.
TEST(QueueRelease, SubscribingAndPublishingFromManyThreadsAtOnce) {
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&calls, t] {
            for (int i = 0; i < 200; ++i) {
                QueueReleaseSubscription s = subscribe_queue_release([&calls](const void*) { ++calls; });
                publish_queue_release(t % 2 ? &queue_a : &queue_b);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // Each thread's own subscription heard at least its own notice.
    EXPECT_GE(calls.load(), 8 * 200);
}

// A device cache that goes tells of each of its queues (lent or not) while
// they still exist, so a cache keyed by one of them drops what it keeps.
TEST(QueueRelease, ADestroyedDeviceCacheTellsOfEachOfItsQueues) {
    test::queue();  // the program's backend is set up
    Heard heard;
    QueueReleaseSubscription listening = subscribe_queue_release(heard.listener());
    std::vector<const void*> lent;
    size_t pools = 0;
    {
        gpu_device_cache cache;
        pools = cache.get_device_list().size() + 1;  // one per device, and the default device grows one more
        for (int i = 0; i < 17; ++i) lent.push_back(cache.get_default_command_queue());
        ASSERT_EQ(std::count(lent.begin(), lent.end(), nullptr), 0);
        EXPECT_TRUE(heard.taken().empty());
    }
    const std::vector<const void*> told = heard.taken();
    EXPECT_EQ(told.size(), 16 * pools) << "every queue of every pool";
    for (const void* queue : lent) EXPECT_EQ(std::count(told.begin(), told.end(), queue), 1);
}

// After the notice the next function on the queue finds its kernel afresh
// (the queue here lives on, so its address is certainly the same), and the
// kernel it finds runs.
TEST(QueueRelease, TheKernelCacheForgetsAReleasedQueue) {
    test::OwnQueue own;
    const auto record = driver::open_queue(own.get());
    const impl::Function before(record, "probe_fill", test::probe_library());
    const impl::Function again(record, "probe_fill", test::probe_library());
    EXPECT_EQ(&again.kernel(), &before.kernel()) << "one kernel per queue and name";

    publish_queue_release(own.get());
    Function after(own.get(), "probe_fill", true, test::probe_library());
    const impl::Function found(record, "probe_fill", test::probe_library());
    EXPECT_NE(&found.kernel(), &before.kernel());
    const auto out = test::words(own.get(), 8, 0);
    after.execute([&](CommandEncoder& encoder) {
        encoder.set(out, 0);
        encoder.set(uint32_t{8}, 1);
        encoder.set(2.5f, 2);
        return CommandEncoder::Size{8, 1, 1};
    });
    EXPECT_EQ(test::read_floats(out), std::vector<float>(8, 2.5f));
}

// A queue its owner releases and makes again without a word: the check before
// its next use tells a new queue at the old address from the old one, the
// caches hear the old one's release, and the queue's record and kernels are
// the new context's, so a function on it runs. A queue that stayed the same,
// or is first seen (a new queue at an address of its own), or was announced,
// is left alone.
TEST(QueueRelease, AQueueMadeAgainUnannouncedIsToldApartBeforeItsNextUse) {
    test::OwnQueue own;
    Heard heard;
    QueueReleaseSubscription listening = subscribe_queue_release(heard.listener());
    EXPECT_FALSE(publish_release_if_remade(own.get())) << "first seen";
    EXPECT_FALSE(publish_release_if_remade(own.get())) << "the same queue";
    EXPECT_FALSE(publish_release_if_remade(nullptr));
    const impl::Function before(driver::open_queue(own.get()), "probe_fill", test::probe_library());
    EXPECT_TRUE(heard.taken().empty());

    // The stand-in's streams take the freed stream's address; PoCL frees a
    // queue only with its context, which the old kernels keep.
    const void* old_queue = own.get();
    own.remake_unannounced();
    const bool same_address = own.get() == old_queue;
    SCOPED_TRACE(same_address ? "the new queue is at the old address" : "the new queue is at an address of its own");
    EXPECT_EQ(publish_release_if_remade(own.get()), same_address);
    EXPECT_EQ(heard.taken(), same_address ? std::vector<const void*>{own.get()} : std::vector<const void*>{});
    EXPECT_FALSE(publish_release_if_remade(own.get())) << "told once";

    const auto record = driver::open_queue(own.get());
    EXPECT_EQ(record->get_context_handle(), own.context());
    const impl::Function found(record, "probe_fill", test::probe_library());
    EXPECT_NE(&found.kernel(), &before.kernel());
    Function fill(own.get(), "probe_fill", true, test::probe_library());
    const auto out = test::words(own.get(), 8, 0);
    fill.execute([&](CommandEncoder& encoder) {
        encoder.set(out, 0);
        encoder.set(uint32_t{8}, 1);
        encoder.set(1.5f, 2);
        return CommandEncoder::Size{8, 1, 1};
    });
    EXPECT_EQ(test::read_floats(out), std::vector<float>(8, 1.5f));

    // A notice forgets what the check knew: the queue counts as first seen.
    publish_queue_release(own.get());
    EXPECT_FALSE(publish_release_if_remade(own.get()));
}

}  // namespace
}  // namespace vorlance
