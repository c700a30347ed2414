// Start, cancel, initialize and close of the workflow state: return values,
// generations, retirement order, snapshot delivery and the self-wait exemptions.

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "EngineFixture.h"

namespace vorlance::platform::fetcher {
namespace {

using testing::EngineFixture;
using testing::factory_script_t;
using testing::latch_t;
using testing::operation_t;
using S = fetcher_phase_status_t;
using R = fetcher_result_t;
using K = profile_kind_t;

// The highest generation there is. The limit tests seed the store at or just below it, so that the
// few numbers left can be counted one by one.
constexpr profile_update_generation_t top = std::numeric_limits<profile_update_generation_t>::max();

class WorkflowStateTest : public EngineFixture {};

// Film and camera make mask 1 | 4 = 5. Three snapshots are expected: one with both kinds pending,
// then one for each kind as its check begins, film before camera. The second snapshot still shows
// camera pending, so the kinds are not moved to checking together.
TEST_F(WorkflowStateTest, StartDeliversTheStartSnapshotBeforeAnyStageEvent) {
    EXPECT_EQ(start_cloud(film_bit | camera_bit), 1u);
    const auto snapshots = recorder.snapshots();
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(snapshots[0].generation, 1u);
    EXPECT_EQ(snapshots[0].film.status, S::pending);
    EXPECT_EQ(snapshots[0].camera.status, S::pending);
    EXPECT_EQ(snapshots[1].film.status, S::checking);
    EXPECT_EQ(snapshots[1].camera.status, S::pending);
    EXPECT_EQ(snapshots[2].camera.status, S::checking);
    EXPECT_FALSE(recorder.nested());
    // When start returns, the first stage has been started.
    EXPECT_EQ(service(K::film).count(operation_t::check), 1u);
    EXPECT_EQ(service(K::camera).count(operation_t::check), 1u);
    // Delivery is synchronous here: the observer runs on the thread that called start, not on a
    // worker.
    for (auto id : recorder.threads()) EXPECT_EQ(id, std::this_thread::get_id());
}

// A mask of 0 still takes generation 1 and delivers one snapshot, already succeeded. The run
// object stays in current_run, but inactive and with its gate closed, which is why a later cancel
// finds nothing to do.
TEST_F(WorkflowStateTest, EmptyKindMaskEndsTheRunBeforeItBegins) {
    EXPECT_EQ(start_cloud(0), 1u);
    ASSERT_EQ(recorder.size(), 1u);
    EXPECT_EQ(recorder.last().result, R::succeeded);
    run_ptr_t run = current_run();
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->active);
    EXPECT_TRUE(run->gate->is_closed());
    EXPECT_TRUE(factory->created().empty()) << "nothing is launched";
    EXPECT_FALSE(workflow->cancel_workflow_run()) << "an ended run cannot be cancelled";
}

// Cancelling takes a generation of its own. The run has 1, the cancel 2 and the next start 3, so
// nothing that still carries 1 can match what the store shows.
TEST_F(WorkflowStateTest, CancelRetiresTheActiveRunAndItsRequests) {
    EXPECT_FALSE(workflow->cancel_workflow_run()) << "no run";
    ASSERT_EQ(start_cloud(film_bit), 1u);
    // last returns a copy of the logged request, so its handle and callbacks can still be used
    // after the run has been retired.
    const auto check = service(K::film).last(operation_t::check);
    EXPECT_TRUE(workflow->cancel_workflow_run());
    EXPECT_EQ(check.handle->cancel_count(), 1);
    const fetcher_snapshot_t s = recorder.last();
    EXPECT_EQ(s.generation, 2u) << "the cancel's generation belongs to no run";
    EXPECT_EQ(s.film.status, S::cancelled);
    EXPECT_EQ(s.result, R::cancelled);
    EXPECT_FALSE(current_run());

    // The cancelled run's late result changes nothing.
    const size_t before = recorder.size();
    check.check.on_result({1, K::film, 3});
    EXPECT_EQ(recorder.size(), before);
    EXPECT_EQ(service(K::film).count(operation_t::fetch), 0u);

    EXPECT_FALSE(workflow->cancel_workflow_run()) << "nothing left to cancel";
    EXPECT_EQ(start_cloud(film_bit), 3u) << "two above the cancelled run";
}

// The only kind fails its check, which ends the run. The cancel that follows returns false,
// delivers no snapshot and uses no generation: the store stays at 1.
TEST_F(WorkflowStateTest, CancelAfterTheRunEndedChangesNothing) {
    ASSERT_EQ(start_cloud(film_bit), 1u);
    service(K::film).last(operation_t::check).check.on_failure({1, K::film, {2, "offline"}});
    ASSERT_EQ(recorder.last().result, R::failed);
    const size_t before = recorder.size();
    EXPECT_FALSE(workflow->cancel_workflow_run());
    EXPECT_EQ(recorder.size(), before);
    EXPECT_EQ(snapshot().generation, 1u);
}

// A start that replaces an active run takes just one generation, 1 and then 2. A cancel followed
// by a start takes two, 1 to 3.
TEST_F(WorkflowStateTest, TwoStartsInARowRetireTheFirstRun) {
    ASSERT_EQ(start_cloud(film_bit), 1u);
    const auto first_check = service(K::film).last(operation_t::check);
    ASSERT_EQ(start_cloud(film_bit), 2u);
    EXPECT_EQ(first_check.handle->cancel_count(), 1);
    ASSERT_EQ(service(K::film).count(operation_t::check), 2u);
    EXPECT_EQ(service(K::film).last(operation_t::check).generation, 2u);

    const size_t before = recorder.size();
    // The late result carries generation 1 while the store shows 2. The film phase must stay at
    // the second run's checking, and no snapshot may be delivered.
    first_check.check.on_result({1, K::film, 4});
    EXPECT_EQ(recorder.size(), before) << "events of the first run are dropped";
    EXPECT_EQ(snapshot().film.status, S::checking);
    EXPECT_EQ(snapshot().generation, 2u);
}

// initialize_workflow returns whether it retired an active run: false before the first start, true
// while run 1 is active. Such a retirement uses a generation just as a cancel does, so the start
// after it gets 3.
TEST_F(WorkflowStateTest, InitializeInstallsTheFactoryAndRetiresAnActiveRun) {
    auto replacement = std::make_shared<testing::fake_factory_t>();
    EXPECT_FALSE(workflow->initialize_workflow(replacement)) << "no run yet";
    EXPECT_EQ(recorder.size(), 0u);
    ASSERT_EQ(start_cloud(film_bit), 1u);
    // Both factories are counted, as a check made on the fixture's own factory would mean that the
    // installed one was ignored.
    EXPECT_EQ(replacement->service(K::film)->count(operation_t::check), 1u);
    EXPECT_EQ(factory->service(K::film)->count(operation_t::check), 0u);

    const auto check = replacement->service(K::film)->last(operation_t::check);
    EXPECT_TRUE(workflow->initialize_workflow(factory));
    EXPECT_EQ(check.handle->cancel_count(), 1);
    EXPECT_EQ(recorder.last().film.status, S::cancelled);
    EXPECT_EQ(recorder.last().generation, 2u);
    ASSERT_EQ(start_cloud(film_bit), 3u);
    EXPECT_EQ(factory->service(K::film)->count(operation_t::check), 1u) << "the next start uses the new factory";
}

TEST_F(WorkflowStateTest, RunWithoutFactoryFailsItsKinds) {
    // The old workflow is destroyed before another is built over the same store and recorder. Once
    // factory is null, service() and bundle() must not be called in this test, since both
    // dereference it.
    workflow.reset();
    factory = nullptr;
    make_workflow();
    // A missing factory does not make start itself fail. The run gets generation 1, and the
    // failure is reported in the snapshot for each requested kind.
    ASSERT_EQ(start_cloud(film_bit | print_bit), 1u);
    const fetcher_snapshot_t s = recorder.last();
    EXPECT_EQ(s.result, R::failed);
    EXPECT_EQ(s.film.error, (fetcher_error_t{2, "Profile update service is unavailable"}));
    EXPECT_EQ(s.print.status, S::failed);
}

// Close differs from cancel in what it shows. The request's handle is cancelled in both cases, but
// close delivers no cancelled snapshot, so film remains at checking in the store.
TEST_F(WorkflowStateTest, ClosedWorkflowRefusesEverything) {
    ASSERT_EQ(start_cloud(film_bit), 1u);
    const auto check = service(K::film).last(operation_t::check);
    const size_t before = recorder.size();
    close_workflow(state());
    EXPECT_EQ(check.handle->cancel_count(), 1) << "close retires the current run";
    EXPECT_EQ(recorder.size(), before) << "close applies no event";
    // A refused start returns 0, which cannot be mistaken for the first run's generation, 1.
    EXPECT_EQ(workflow->start_workflow_run({0, film_bit}), 0u);
    EXPECT_FALSE(workflow->cancel_workflow_run());
    EXPECT_FALSE(workflow->initialize_workflow(factory));
    // The callbacks outlive the close, so a service may still report a result afterwards. It must
    // be dropped without a snapshot.
    check.check.on_result({1, K::film, 0});
    EXPECT_EQ(recorder.size(), before);
    EXPECT_EQ(snapshot().film.status, S::checking) << "the model keeps its last snapshot";
    close_workflow(state());  // a second close only waits
}

TEST_F(WorkflowStateTest, GenerationLimitsForStart) {
    // top is 2^64 - 1: a run's generation is never that.
    seed_generation(top - 2);
    // The store outlives the workflow, and the rebuilt workflow continues from its generation: top
    // - 2 is seeded, so the next run gets top - 1.
    workflow.reset();
    make_workflow();
    ASSERT_EQ(start_cloud(film_bit), top - 1);
    const fetcher_snapshot_t before = snapshot();
    const run_ptr_t run = current_run();
    // A start now would need top, which is refused because a run must leave one generation for its
    // own cancel. The try block is used in place of EXPECT_THROW so that the message can be
    // compared too.
    try {
        start_cloud(film_bit);
        FAIL() << "no overflow";
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "Profile update generation space is exhausted");
    }
    // The exception has to come before any change: the same snapshot, the same run object, still
    // active.
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(current_run(), run);
    EXPECT_TRUE(run->active) << "nothing changed";

    // The cancel may use the last number: top - 1 plus one is top. After that a start throws even
    // with no run to retire.
    EXPECT_TRUE(workflow->cancel_workflow_run());
    EXPECT_EQ(snapshot().generation, top);
    EXPECT_THROW(start_cloud(film_bit), std::overflow_error);
    EXPECT_FALSE(workflow->initialize_workflow(factory)) << "no active run: no generation needed";
}

TEST_F(WorkflowStateTest, GenerationLimitsForCancelAndInitialize) {
    ASSERT_EQ(start_cloud(film_bit), 1u);
    const auto check = service(K::film).last(operation_t::check);
    // Moves the store to the limit beneath a live run of generation 1. Cancel and initialize both
    // need a further number to retire that run, and top + 1 would wrap to 0.
    seed_generation(top);
    EXPECT_THROW(workflow->cancel_workflow_run(), std::overflow_error);
    EXPECT_THROW(workflow->initialize_workflow(factory), std::overflow_error);
    // A count of 0 shows that the generation is checked before the handle is touched, so a
    // throwing call leaves the run as it was.
    EXPECT_EQ(check.handle->cancel_count(), 0);
    ASSERT_TRUE(current_run());
    EXPECT_TRUE(current_run()->active);
    EXPECT_THROW(start_cloud(film_bit), std::overflow_error);
}

TEST_F(WorkflowStateTest, ThrowingObserverStillReceivesLaterSnapshots) {
    // Deliveries are numbered from 0. These two are the pending and the checking snapshots of the
    // start below, and both are still recorded although the observer throws.
    recorder.throw_on(0);
    recorder.throw_on(1);
    ASSERT_EQ(start_cloud(film_bit), 1u);
    EXPECT_EQ(recorder.size(), 2u);
    // The exceptions neither reach the caller of start nor stop the run: a check result of 0 still
    // moves film on to verify.
    service(K::film).last(operation_t::check).check.on_result({1, K::film, 0});
    EXPECT_EQ(recorder.last().film.status, S::verifying);
    EXPECT_EQ(service(K::film).count(operation_t::verify), 1u);
}

TEST_F(WorkflowStateTest, SnapshotPublishedFromTheObserverFollowsTheCurrentDelivery) {
    // The observer cancels while the start snapshot is being delivered: the
    // cancel's snapshot comes after that call, from the same loop and thread,
    // and the cancelled run is never launched.
    recorder.on_delivery(0, [&] { EXPECT_TRUE(workflow->cancel_workflow_run()); });
    // The start returns its own generation, 1, even though the run has already been cancelled by
    // then.
    ASSERT_EQ(start_cloud(film_bit), 1u);
    const auto snapshots = recorder.snapshots();
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0].film.status, S::pending);
    EXPECT_EQ(snapshots[1].film.status, S::cancelled);
    EXPECT_FALSE(recorder.nested());
    EXPECT_EQ(recorder.threads()[0], recorder.threads()[1]);
    EXPECT_EQ(service(K::film).count(operation_t::check), 0u);
}

TEST_F(WorkflowStateTest, StartFromTheObserverLaunchesOnlyTheNewRun) {
    // The inner start gets 2 while the outer one is still delivering its first snapshot. The outer
    // call then returns 1 without launching film, because its run has been replaced.
    recorder.on_delivery(0, [&] { EXPECT_EQ(start_cloud(print_bit), 2u); });
    ASSERT_EQ(start_cloud(film_bit), 1u);
    EXPECT_EQ(service(K::film).count(operation_t::check), 0u);
    EXPECT_EQ(service(K::print).count(operation_t::check), 1u);
    EXPECT_EQ(snapshot().print.status, S::checking);
    EXPECT_FALSE(recorder.nested());
}

TEST_F(WorkflowStateTest, CloseFromTheObserverReturnsWithoutWaiting) {
    // Delivery 0 shows both kinds pending and delivery 1 shows film checking. Closing there stops
    // the start before print is shown or launched. Waiting for the delivery in progress would mean
    // that the thread waits for itself.
    recorder.on_delivery(1, [&] { close_workflow(state()); });
    ASSERT_EQ(start_cloud(film_bit | print_bit), 1u);
    EXPECT_EQ(recorder.size(), 2u) << "the queue is dropped once closed";
    EXPECT_EQ(service(K::print).count(operation_t::check), 0u);
}

TEST_F(WorkflowStateTest, CloseFromAStageCallbackReturnsWithoutWaiting) {
    // The hook runs inside check, before the handle has been returned. The close therefore cannot
    // cancel the handle directly, and the cancel has to happen once the handle arrives.
    service(K::film).before_return(operation_t::check, [&](testing::fake_request_t&) { close_workflow(state()); });
    ASSERT_EQ(start_cloud(film_bit), 1u);
    EXPECT_TRUE(state_closed());
    EXPECT_EQ(service(K::film).last(operation_t::check).handle->cancel_count(), 1)
        << "the handle returned after the close is cancelled through its slot";
}

TEST_F(WorkflowStateTest, StartFromInsideAStageDoesNotWaitForItsOwnGate) {
    bool nested_returned = false;
    service(K::film).before_return(operation_t::check, [&](testing::fake_request_t& request) {
        // The second run's check calls this same hook. Without this test each check would start
        // yet another run.
        if (request.generation != 1) return;
        EXPECT_EQ(start_cloud(film_bit), 2u);
        nested_returned = true;
        EXPECT_EQ(service(K::film).count(operation_t::check), 1u) << "launched once this gate is idle";
    });
    ASSERT_EQ(start_cloud(film_bit), 1u);
    EXPECT_TRUE(nested_returned);
    ASSERT_EQ(service(K::film).count(operation_t::check), 2u);
    // Requests are kept in the order they were made, so index 0 is the first run's check. Its
    // handle was returned only after that run had been retired.
    EXPECT_EQ(service(K::film).requests(operation_t::check)[0].handle->cancel_count(), 1);
    EXPECT_EQ(snapshot().generation, 2u);
    EXPECT_EQ(snapshot().film.status, S::checking);
}

TEST_F(WorkflowStateTest, NextRunLaunchesOnlyAfterThePreviousGateIsIdleAndItsRequestsCancelled) {
    // in_check tells the test that the first launch is inside check, and release keeps it there,
    // so the first gate stays busy for as long as the test needs.
    latch_t in_check, release;
    // -1 means that the second run's check never reached the hook, which tells that case apart
    // from a count of 0.
    int first_cancels_seen_by_second = -1;
    service(K::film).before_return(operation_t::check, [&](testing::fake_request_t& request) {
        if (request.generation == 1) {
            in_check.open();
            release.wait();
        } else {
            // The first run's handle was attached after the gate became busy; its
            // retirement must have cancelled it before this run began.
            first_cancels_seen_by_second = service(K::film).requests(operation_t::check)[0].handle->cancel_count();
        }
    });
    std::thread first([&] { EXPECT_EQ(start_cloud(film_bit), 1u); });
    in_check.wait();
    // Taken now because the second start replaces current_run, and the loop below has to watch the
    // first run's gate.
    const run_ptr_t first_run = current_run();

    std::atomic<bool> second_returned{false};
    std::thread second([&] {
        EXPECT_EQ(start_cloud(film_bit), 2u);
        second_returned = true;
    });
    // The second start retires the first run (closing its gate), then waits for its launch.
    while (!first_run->gate->is_closed()) std::this_thread::yield();
    EXPECT_FALSE(second_returned.load());
    EXPECT_EQ(service(K::film).count(operation_t::check), 1u);

    release.open();
    second.join();
    first.join();
    // A plain int is enough: both threads have been joined before it is read.
    EXPECT_EQ(first_cancels_seen_by_second, 1);
    EXPECT_EQ(service(K::film).count(operation_t::check), 2u);
}

TEST_F(WorkflowStateTest, CancelWaitsForACallbackInProgressOnAnotherThread) {
    ASSERT_EQ(start_cloud(film_bit), 1u);
    latch_t in_handler, release;
    // The result of 0 fired below leads to verify within the same callback, so the callback thread
    // stops here with the run's gate busy.
    service(K::film).before_return(operation_t::verify, [&](testing::fake_request_t&) {
        in_handler.open();
        release.wait();
    });
    const auto check = service(K::film).last(operation_t::check);
    std::thread callback([&] { check.check.on_result({1, K::film, 0}); });
    in_handler.wait();

    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        EXPECT_TRUE(workflow->cancel_workflow_run());
        cancelled = true;
    });
    while (snapshot().film.status != S::cancelled) std::this_thread::yield();
    // The cancelled status is published before the wait. Other threads can see it while cancel has
    // yet to return.
    EXPECT_FALSE(cancelled.load()) << "the retired run's gate is still busy";
    release.open();
    canceller.join();
    callback.join();
    EXPECT_TRUE(cancelled.load());
    // verify returned its handle after the run was cancelled, and the handle must still be
    // cancelled exactly once.
    EXPECT_EQ(service(K::film).last(operation_t::verify).handle->cancel_count(), 1);
}

TEST_F(WorkflowStateTest, CloseWaitsForADeliveryInProgressOnAnotherThread) {
    latch_t in_observer, release;
    recorder.on_delivery(0, [&] {
        in_observer.open();
        release.wait();
    });
    std::thread starter([&] { start_cloud(film_bit); });
    in_observer.wait();
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        close_workflow(state());
        closed = true;
    });
    while (!state_closed()) std::this_thread::yield();
    // The closed flag is set before close waits, so it can be seen here while the starter is still
    // held inside the observer.
    EXPECT_FALSE(closed.load());
    release.open();
    closer.join();
    starter.join();
    EXPECT_TRUE(closed.load());
    // Only the pending snapshot was delivered. Once released, the starter finds the workflow
    // closed and delivers nothing more.
    EXPECT_EQ(recorder.size(), 1u);
}

// An exception derived from std::exception gives its what() text unchanged. For anything else,
// such as 42 or "text", the message is built from the stage name. The code passed in comes back in
// both cases.
TEST(StageFailureTest, MadeFromTheExceptionBeingHandled) {
    struct Case {
        std::function<void()> raise;
        uint8_t code;
        const char* stage;
        const char* message;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("disk full"); }, 3, "Profile fetch", "disk full"},
        {[] { throw std::invalid_argument("bad kind"); }, 2, "Profile update check", "bad kind"},
        {[] { throw 42; }, 3, "Profile fetch", "Profile fetch failed with an unknown exception"},
        {[] { throw "text"; }, 5, "Production bundle update",
         "Production bundle update failed with an unknown exception"},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
        } catch (...) {
            // Has to be called inside the handler, because the exception is not passed as an
            // argument and is only current there.
            EXPECT_EQ(make_stage_failure(c.code, c.stage), (fetcher_error_t{c.code, c.message}));
        }
    }
}

}  // namespace
}  // namespace vorlance::platform::fetcher
