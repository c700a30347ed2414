// The callback dispatcher and the queued service wrappers: every callback of a
// service reaches the engine on the dispatcher's thread, after the start call,
// in order, terminal once, never after a cancel or a shutdown.

#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FakeServices.h"
#include "QtPump.h"
#include "vorlance/platform/fetcher/QueuedServices.h"

namespace vorlance::platform::fetcher {
namespace {

using testing::factory_script_t;
using testing::fake_request_t;
using testing::operation_t;
using testing::pump;
using testing::pump_until;
using testing::start_script_t;
using K = profile_kind_t;

// What the engine's callbacks received, and on which thread.
struct received_t {
    std::mutex mutex;
    std::vector<std::string> events;
    // Entry i is the thread that delivered events[i]; both lists grow under the same lock, which
    // keeps them aligned.
    std::vector<std::thread::id> threads;

    void add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
        threads.push_back(std::this_thread::get_id());
    }
    // Hands out a copy, so the caller can walk through it after the lock is released.
    std::vector<std::string> get() {
        std::lock_guard lock(mutex);
        return events;
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return events.size();
    }
};

class QueuedServicesTest : public ::testing::Test {
protected:
    // Turns each callback into one line of text, so that content and order can be compared
    // together. An empty profile name leaves a trailing space: percent 1 without a name gives
    // "progress 1 ".
    profile_run_callbacks_t run_callbacks() {
        profile_run_callbacks_t c;
        c.on_progress = [this](profile_update_progress_t p) {
            received.add("progress " + std::to_string(p.percent) + " " + p.profile_name);
        };
        c.on_result = [this](profile_update_result_t r) { received.add("result " + std::to_string(r.count)); };
        c.on_failure = [this](profile_update_failure_t f) { received.add("failure " + f.error.message); };
        return c;
    }
    profile_check_callbacks_t check_callbacks() {
        profile_check_callbacks_t c;
        c.on_result = [this](profile_check_result_t r) { received.add("check " + std::to_string(r.count)); };
        c.on_failure = [this](profile_update_failure_t f) { received.add("failure " + f.error.message); };
        return c;
    }
    // Makes a new wrapper on each call. In film()->check(...) the test's own reference to it is
    // gone when the statement ends, and the queued callbacks must still arrive afterwards.
    std::shared_ptr<IProfileUpdateService> film() { return factory->create_profile_service(K::film); }
    testing::fake_profile_service_t& inner() { return *fake->service(K::film); }

    // The declaration order matters: the dispatcher is built from context, and the factory from
    // fake and dispatcher. Members are destroyed in reverse, so the fixture gives up its
    // dispatcher before the context goes.
    QObject context;
    received_t received;
    std::shared_ptr<fetcher_controller_dispatcher_t> dispatcher = fetcher_controller_dispatcher_t::Make(&context);
    std::shared_ptr<testing::fake_factory_t> fake = std::make_shared<testing::fake_factory_t>();
    std::shared_ptr<IProfileUpdateServiceFactory> factory = make_queued_factory(fake, dispatcher);
};

TEST_F(QueuedServicesTest, DispatcherNeedsAContext) {
    try {
        fetcher_controller_dispatcher_t::Make(nullptr);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Fetcher callback dispatcher requires a QObject context");
    }
}

TEST_F(QueuedServicesTest, FactoryWrapsWhatTheInnerFactoryMakes) {
    // A missing inner factory is no error when wrapping; it shows later as null services, which
    // the caller has to check for.
    EXPECT_FALSE(make_queued_factory(nullptr, dispatcher)->create_profile_service(K::film));
    EXPECT_FALSE(make_queued_factory(nullptr, dispatcher)->create_bundle_service());
    auto print = factory->create_profile_service(K::print);
    ASSERT_TRUE(print);
    EXPECT_EQ(print->kind(), K::print);
    // The wrapper does not correct or reject a service of the wrong kind. Asked for camera, it
    // reports film, which leaves the mismatch visible to the caller.
    fake->script(K::camera, factory_script_t::wrong_kind);
    EXPECT_EQ(factory->create_profile_service(K::camera)->kind(), K::film) << "the inner kind, unchanged";
    fake->script(K::film, factory_script_t::null);
    EXPECT_FALSE(factory->create_profile_service(K::film));
    fake->script_bundle(factory_script_t::throw_standard);
    EXPECT_THROW(factory->create_bundle_service(), std::runtime_error);
}

TEST_F(QueuedServicesTest, SynchronousFailureArrivesOnceAfterTheStartReturned) {
    // The hook runs inside the inner start call, before any handle exists. The second failure
    // checks that the rule of one terminal callback already holds there.
    inner().before_return(operation_t::check, [](fake_request_t& r) {
        r.check.on_failure({r.generation, K::film, {2, "set-up failed"}});
        r.check.on_failure({r.generation, K::film, {2, "again"}});
    });
    auto handle = film()->check(4, check_callbacks());
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->generation(), 4u);
    EXPECT_EQ(received.size(), 0u) << "nothing inside the start call";
    pump();
    EXPECT_EQ(received.get(), std::vector<std::string>{"failure set-up failed"});
    // A QObject belongs to the thread that created it. The context is made on the test's thread,
    // so that is where the callbacks must run.
    EXPECT_EQ(received.threads[0], std::this_thread::get_id());
}

TEST_F(QueuedServicesTest, EmptyHandleOrThrowingStartDropsWhatWasQueued) {
    inner().before_return(operation_t::check, [](fake_request_t& r) {
        r.check.on_failure({r.generation, K::film, {2, "dropped"}});
    });
    // The null handle, like the exception below, already tells the caller that the start failed. A
    // queued callback delivered on top would speak for a run that never began.
    inner().script(operation_t::check, start_script_t::empty);
    EXPECT_FALSE(film()->check(1, check_callbacks()));

    inner().before_return(operation_t::fetch, [](fake_request_t& r) {
        r.run.on_progress({r.generation, K::film, 5, "p"});
    });
    inner().script(operation_t::fetch, start_script_t::throw_standard);
    EXPECT_THROW(film()->fetch(1, run_callbacks()), std::runtime_error);
    pump();
    EXPECT_EQ(received.size(), 0u);
}

TEST_F(QueuedServicesTest, TerminalOnceAndNoProgressAfterIt) {
    auto handle = film()->fetch(2, run_callbacks());
    const auto r = inner().last(operation_t::fetch);
    r.run.on_progress({2, K::film, 250, "a"});
    // The first terminal wins. The second result, the failure and the last progress all come after
    // it and are dropped, although their generation is right.
    r.run.on_result({2, K::film, 3});
    r.run.on_result({2, K::film, 4});
    r.run.on_failure({2, K::film, {3, "late"}});
    r.run.on_progress({2, K::film, 60, "late"});
    pump();
    EXPECT_EQ(received.get(), (std::vector<std::string>{"progress 250 a", "result 3"}))
        << "the wrappers pass the percent on; capping is the snapshot's";
}

TEST_F(QueuedServicesTest, TwoThreadsRacingOnTheSameTerminalDeliverOnce) {
    for (int round = 0; round < 50; ++round) {
        auto handle = film()->verify(3, run_callbacks());
        const auto r = inner().last(operation_t::verify);
        // Holds both threads back until they exist, so that their calls overlap as closely as
        // possible. One round may miss the race, hence the 50 repetitions.
        std::atomic<bool> go{false};
        auto racer = [&](int n) {
            while (!go) std::this_thread::yield();
            r.run.on_result({3, K::film, static_cast<uint64_t>(n)});
            // Cannot win in either thread: by the time it is called, the same thread's result has
            // gone first, so a terminal has already been taken.
            r.run.on_failure({3, K::film, {4, "lost"}});
        };
        std::thread a(racer, 1), b(racer, 2);
        go = true;
        a.join();
        b.join();
        pump();
        const auto events = received.get();
        // The events pile up over the rounds, one for each: round 0 expects 1 and round 49 expects
        // 50. A second delivery in any round would show as one too many.
        ASSERT_EQ(events.size(), static_cast<size_t>(round + 1)) << "round " << round;
        EXPECT_TRUE(events.back() == "result 1" || events.back() == "result 2") << events.back();
    }
}

TEST_F(QueuedServicesTest, ProgressThenResultFromTwoThreadsKeepTheirOrder) {
    auto handle = film()->fetch(5, run_callbacks());
    const auto r = inner().last(operation_t::fetch);
    std::thread first([&] {
        for (int i = 1; i <= 20; ++i) r.run.on_progress({5, K::film, static_cast<uint64_t>(i), ""});
    });
    // Joining the first thread before starting the second fixes the order of the calls, so the
    // delivery order has just one right answer.
    first.join();
    std::thread second([&] { r.run.on_result({5, K::film, 1}); });
    second.join();
    // 20 progress lines and 1 result.
    ASSERT_TRUE(pump_until([&] { return received.size() == 21; }));
    const auto events = received.get();
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(events[i - 1], "progress " + std::to_string(i) + " ");
    EXPECT_EQ(events.back(), "result 1");
    for (auto id : received.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(QueuedServicesTest, CancellationIsFinalAndReachesTheInnerHandleOnce) {
    auto handle = film()->fetch(6, run_callbacks());
    const auto r = inner().last(operation_t::fetch);
    r.run.on_progress({6, K::film, 10, ""});
    // Both callbacks are queued but not yet pumped when the cancel comes, so the cancellation has
    // to be looked at on delivery and not just on queueing.
    r.run.on_result({6, K::film, 1});
    EXPECT_FALSE(handle->is_cancelled());
    handle->cancel();
    // Cancelling twice is allowed, but the inner handle must see a single call.
    handle->cancel();
    EXPECT_TRUE(handle->is_cancelled());
    EXPECT_EQ(r.handle->cancel_count(), 1);
    pump();
    EXPECT_EQ(received.size(), 0u) << "queued before the cancel, dropped after it";
    r.run.on_failure({6, K::film, {3, "x"}});
    pump();
    EXPECT_EQ(received.size(), 0u);
}

TEST_F(QueuedServicesTest, HandleReportsTheInnerHandlesGeneration) {
    inner().script(operation_t::verify, start_script_t::wrong_generation);
    auto handle = film()->verify(7, run_callbacks());
    // The fake adds 1000 to the requested 7. The wrapper passes that on instead of the number it
    // was asked for, so the engine can notice the mismatch and turn the handle down.
    EXPECT_EQ(handle->generation(), 1007u);
}

TEST_F(QueuedServicesTest, BundleServiceIsQueuedAlike) {
    auto bundle = factory->create_bundle_service();
    ASSERT_TRUE(bundle);
    production_bundle_callbacks_t c;
    c.on_progress = [this](production_bundle_progress_t p) { received.add("download " + std::to_string(p.percent)); };
    c.on_result = [this](production_bundle_result_t r) { received.add("bundle " + std::to_string(r.counts.camera)); };
    c.on_failure = [this](production_bundle_failure_t f) { received.add("failure " + f.error.message); };
    auto handle = bundle->update(8, std::move(c));
    const auto r = fake->bundle()->last(operation_t::update);
    std::thread worker([&] {
        r.bundle.on_progress({8, 40});
        // The counts are film 1, print 2 and camera 3; the callback above prints the camera count,
        // hence "bundle 3".
        r.bundle.on_result({8, {1, 2, 3}});
        r.bundle.on_failure({8, {5, "late"}});
    });
    worker.join();
    ASSERT_TRUE(pump_until([&] { return received.size() == 2; }));
    EXPECT_EQ(received.get(), (std::vector<std::string>{"download 40", "bundle 3"}));
}

TEST_F(QueuedServicesTest, DispatcherDropsEmptyTasksAndEverythingAfterShutdown) {
    dispatcher->post(nullptr);
    bool ran = false;
    // The exception must be stopped around the single task. If it left the dispatcher, it would
    // pass through Qt's event loop and the next task would not be reached.
    dispatcher->post([&] { throw std::runtime_error("escapes no further"); });
    dispatcher->post([&] { ran = true; });
    pump();
    EXPECT_TRUE(ran) << "a task that throws does not stop the ones behind it";

    ran = false;
    // One task is queued before the shutdown and one after it, without a pump in between, so both
    // ways of being dropped are covered by the same flag.
    dispatcher->post([&] { ran = true; });
    dispatcher->shutdown();
    dispatcher->post([&] { ran = true; });
    pump();
    EXPECT_FALSE(ran) << "queued before the shutdown, not run after it";
}

TEST_F(QueuedServicesTest, TasksOfADestroyedContextAreDestroyedUnrun) {
    auto doomed = std::make_unique<QObject>();
    auto local = fetcher_controller_dispatcher_t::Make(doomed.get());
    // Shows whether the queued task is still alive: the count is 2 while the task holds its copy
    // and falls back to 1 once the task is destroyed.
    auto token = std::make_shared<int>(0);
    bool ran = false;
    local->post([&ran, token] { ran = true; });
    EXPECT_EQ(token.use_count(), 2);
    doomed.reset();
    pump();
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1) << "Qt discarded the call with its task";
    // The dispatcher outlives its context here. Posting to it must do nothing rather than touch
    // the destroyed object.
    local->post([&ran] { ran = true; });
    pump();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vorlance::platform::fetcher
