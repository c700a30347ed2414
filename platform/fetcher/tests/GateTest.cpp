// Operation gates, request slots, retirement barriers and retirement plans,
// mostly with a second thread that holds a gate busy.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FakeServices.h"
#include "vorlance/platform/fetcher/WorkflowEngine.h"

namespace vorlance::platform::fetcher {
namespace {

using testing::fake_handle_t;
using testing::latch_t;

// A thread that sits inside a scope of `gate` until `leave` opens.
class scope_holder_t {
public:
    // Returns only after the thread has entered, so a test can count on a busy gate from the next
    // line on. The gate must outlive the holder.
    explicit scope_holder_t(workflow_operation_gate_t& gate, bool as_operation = false) {
        thread_ = std::thread([this, &gate, as_operation] {
            // Written before entered_ opens and read after the constructor has waited for it, so
            // id() needs no lock.
            id_ = std::this_thread::get_id();
            if (as_operation) {
                gate_operation_guard_t operation(gate);
                entered_.open();
                leave_.wait();
            } else {
                gate_scope_guard_t scope(gate);
                entered_.open();
                leave_.wait();
            }
        });
        entered_.wait();
    }
    // Also covers a test that leaves early through a failed assertion: destroying a thread that is
    // still joinable would end the process.
    ~scope_holder_t() { release(); }
    // Can be called again, since a joined thread is no longer joinable. Once it returns, the
    // thread has left the gate and has finished whatever continuations it ran while leaving.
    void release() {
        leave_.open();
        if (thread_.joinable()) thread_.join();
    }
    std::thread::id id() const { return id_; }

private:
    latch_t entered_;
    latch_t leave_;
    std::thread::id id_;
    std::thread thread_;
};

// The entries of order and threads belong together by index. The lock is needed because
// continuations may run on different threads.
struct recorded_t {
    std::mutex mutex;
    std::vector<std::string> order;
    std::vector<std::thread::id> threads;
    void add(std::string what) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(what));
        threads.push_back(std::this_thread::get_id());
    }
};

// The text is copied but the record is held by reference, so the record must live until the
// continuation has run or been dropped.
continuation_ptr_t recording(recorded_t& record, std::string what) {
    return make_continuation([&record, what] { record.add(what); });
}

// Only the addresses matter: they identify the owner of a gate, and the values are not read.
int owner_a, owner_b;

TEST(OperationGateTest, ClosedGateRefusesOperationsButStillCountsScopes) {
    workflow_operation_gate_t gate(&owner_a);
    ASSERT_TRUE(gate.begin_operation());
    gate.end_operation();
    gate.close();  // idle: returns at once
    EXPECT_TRUE(gate.is_closed());
    EXPECT_FALSE(gate.begin_operation());
    EXPECT_EQ(gate.active_operations(), 0u);
    EXPECT_EQ(gate.thread_scopes(), 0u);
    {
        // A refused guard adds no scope record, so the thread does not appear to be inside the
        // gate, and its destructor has nothing to undo.
        gate_operation_guard_t refused(gate);
        EXPECT_FALSE(refused.entered());
        EXPECT_EQ(current_gate_scope(), nullptr);
    }
    {
        // A scope, unlike an operation, cannot be refused. It is counted even now, so that a
        // callback arriving late still keeps the gate busy while it runs.
        gate_scope_guard_t late(gate);
        EXPECT_EQ(gate.thread_scopes(), 1u);
        ASSERT_NE(current_gate_scope(), nullptr);
        EXPECT_EQ(current_gate_scope()->gate, &gate);
    }
    EXPECT_EQ(gate.thread_scopes(), 0u);
    EXPECT_EQ(current_gate_scope(), nullptr);
}

TEST(OperationGateTest, ScopeRecordsNestAcrossGatesInnermostFirst) {
    workflow_operation_gate_t first(&owner_a), second(&owner_b);
    gate_scope_guard_t outer(first);
    EXPECT_TRUE(is_inside_gate_of(&owner_a));
    EXPECT_FALSE(is_inside_gate_of(&owner_b));
    {
        gate_operation_guard_t inner(second);
        ASSERT_TRUE(inner.entered());
        EXPECT_EQ(current_gate_scope()->gate, &second);
        // The records form a chain for each thread, and is_inside_gate_of looks through it: both
        // owners are found here although only the inner gate is current.
        EXPECT_EQ(current_gate_scope()->previous->gate, &first);
        EXPECT_TRUE(is_inside_gate_of(&owner_b));
        EXPECT_EQ(second.active_operations(), 1u);
    }
    EXPECT_EQ(second.active_operations(), 0u);
    EXPECT_EQ(current_gate_scope()->gate, &first);
}

TEST(OperationGateTest, CloseFromAnUnrelatedThreadWaitsUntilIdle) {
    // A plain scope and an operation must both hold back close, so the test runs once with each.
    for (bool as_operation : {false, true}) {
        workflow_operation_gate_t gate(&owner_a);
        scope_holder_t holder(gate, as_operation);
        std::atomic<bool> closed{false};
        std::thread closer([&] {
            gate.close();
            closed = true;
        });
        // The closer can only be blocked in close() while the holder is inside.
        while (!gate.is_closed()) std::this_thread::yield();
        EXPECT_FALSE(closed.load());
        // New operations are refused as soon as closing begins, not only when close has returned.
        EXPECT_FALSE(gate.begin_operation());
        holder.release();
        closer.join();
        EXPECT_TRUE(closed.load());
    }
}

// Whether close waits depends on the owner, not on the gate itself. A thread inside a gate of the
// same owner must not wait: closing its own gate would make it wait for itself.
TEST(OperationGateTest, CloseInsideAGateOfTheSameOwnerDoesNotWait) {
    workflow_operation_gate_t busy(&owner_a);
    scope_holder_t holder(busy);
    {
        workflow_operation_gate_t own(&owner_a);
        gate_scope_guard_t scope(own);
        busy.close();  // returns although another thread is inside `busy`
        EXPECT_TRUE(busy.is_closed());
        // Not waiting does not mean idle: the other thread is still counted.
        EXPECT_EQ(busy.thread_scopes(), 1u);
        own.close();  // closing the gate the thread is inside of
        EXPECT_TRUE(own.is_closed());
    }

    // Inside a gate of another owner, close waits like any other thread.
    workflow_operation_gate_t foreign(&owner_b);
    workflow_operation_gate_t busy_again(&owner_a);
    scope_holder_t second(busy_again);
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        // The closer is inside a gate, but one with a different owner, so the exception does not
        // apply and close has to block.
        gate_scope_guard_t scope(foreign);
        busy_again.close();
        closed = true;
    });
    while (!busy_again.is_closed()) std::this_thread::yield();
    EXPECT_FALSE(closed.load());
    second.release();
    closer.join();
    EXPECT_TRUE(closed.load());
}

TEST(OperationGateTest, WhenIdleRunsAtOnceOnAnIdleGate) {
    workflow_operation_gate_t gate(&owner_a);
    recorded_t record;
    // No thread is inside, so the continuation runs here before when_idle returns. The call closes
    // the gate as well, though close was never called.
    gate.when_idle(recording(record, "now"));
    ASSERT_EQ(record.order, std::vector<std::string>{"now"});
    EXPECT_EQ(record.threads[0], std::this_thread::get_id());
    EXPECT_TRUE(gate.is_closed());
}

TEST(OperationGateTest, WhenIdleOnABusyGateRunsInOrderOnTheThreadThatLeavesIt) {
    workflow_operation_gate_t gate(&owner_a);
    recorded_t record;
    scope_holder_t holder(gate);
    std::atomic<bool> waiter_woken{false};
    std::thread waiter([&] {
        gate.close();
        waiter_woken = true;
    });
    while (!gate.is_closed()) std::this_thread::yield();

    gate.when_idle(make_continuation([&] { record.add(waiter_woken ? "first, waiter already woken" : "first"); }));
    // An exception from one continuation is swallowed and must not stop the next one. It leaves no
    // entry, which is why two are expected at the end and not three.
    gate.when_idle(make_continuation([] { throw std::runtime_error("ignored"); }));
    gate.when_idle(recording(record, "third"));
    // A null continuation is accepted and adds nothing.
    gate.when_idle(nullptr);
    EXPECT_TRUE(record.order.empty());

    // A callback that arrives while the gate is closed is still counted.
    scope_holder_t late(gate);
    // Takes the count of scopes from 2 to 1, so the gate is not idle yet and nothing may run.
    holder.release();
    EXPECT_TRUE(record.order.empty()) << "the late scope keeps the gate busy";
    const std::thread::id last = late.id();
    // The count drops to 0, and the leaving thread runs the pending continuations itself. release
    // joins that thread, so they are complete before the checks.
    late.release();
    waiter.join();
    ASSERT_EQ(record.order.size(), 2u);
    EXPECT_EQ(record.order[1], "third");
    EXPECT_EQ(record.threads[0], last);
    EXPECT_EQ(record.threads[1], last);
}

TEST(RequestSlotTest, AttachAndCancel) {
    workflow_request_slot_t slot;
    slot.attach(nullptr);
    EXPECT_FALSE(slot.has_handle());

    auto first = std::make_shared<fake_handle_t>(1);
    auto second = std::make_shared<fake_handle_t>(1);
    slot.attach(first);
    slot.attach(second);
    EXPECT_EQ(first->cancel_count(), 0) << "a replaced handle is released, not cancelled";
    // Only the reference of this test is left, so the slot has let go of the replaced handle.
    EXPECT_EQ(first.use_count(), 1);

    slot.cancel();
    // The second call finds no handle any more, so the count below stays at 1.
    slot.cancel();
    EXPECT_TRUE(slot.is_cancelled());
    EXPECT_EQ(second->cancel_count(), 1);
    EXPECT_FALSE(slot.has_handle());

    auto late = std::make_shared<fake_handle_t>(1);
    slot.attach(late);
    EXPECT_EQ(late->cancel_count(), 1) << "attached after cancel: cancelled at once";
    EXPECT_FALSE(slot.has_handle());

    workflow_request_slot_t empty;
    // The slot remembers the cancel even without a handle. This is what lets a handle attached
    // later be cancelled at once.
    empty.cancel();
    EXPECT_TRUE(empty.is_cancelled());
}

TEST(RequestSlotTest, ConcurrentCancelsReachTheHandleOnce) {
    for (int round = 0; round < 20; ++round) {
        workflow_request_slot_t slot;
        auto handle = std::make_shared<fake_handle_t>(1);
        slot.attach(handle);
        std::vector<std::thread> threads;
        // Four threads race for one handle, and exactly one of them may take it out of the slot
        // and cancel it. A fresh slot in each of the 20 rounds repeats the race.
        for (int i = 0; i < 4; ++i) threads.emplace_back([&] { slot.cancel(); });
        for (auto& t : threads) t.join();
        EXPECT_EQ(handle->cancel_count(), 1);
    }
}

TEST(RetirementBarrierTest, FiresOnceAndRunsContinuationsInOrder) {
    workflow_retirement_barrier_t barrier;
    recorded_t record;
    barrier.add_continuation(recording(record, "a"));
    // Throws an int, so the barrier has to catch more than standard exceptions for "b" to run.
    barrier.add_continuation(make_continuation([] { throw 1; }));
    barrier.add_continuation(recording(record, "b"));
    EXPECT_TRUE(record.order.empty());

    std::thread firer([&] { barrier.fire(); });
    // Read before the join, because a joined thread object reports only the default id.
    const std::thread::id firing = firer.get_id();
    firer.join();
    ASSERT_EQ(record.order, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(record.threads[0], firing);
    EXPECT_EQ(record.threads[1], firing);

    barrier.fire();
    EXPECT_EQ(record.order.size(), 2u) << "a second fire does nothing";
    barrier.add_continuation(recording(record, "late"));
    ASSERT_EQ(record.order.size(), 3u) << "added after firing: runs before add_continuation returns";
    EXPECT_EQ(record.threads[2], std::this_thread::get_id());
    barrier.wait();
    EXPECT_TRUE(barrier.has_fired());
}

TEST(RetirementBarrierTest, WaitReturnsOnceAnotherThreadFires) {
    auto barrier = std::make_shared<workflow_retirement_barrier_t>();
    std::atomic<bool> fired{false};
    std::thread firer([&] {
        // Set before firing, so a wait that returns while this is still false must have returned
        // too early.
        fired = true;
        barrier->fire();
    });
    barrier->wait();
    EXPECT_TRUE(fired.load());
    firer.join();
}

TEST(RetirementBarrierTest, PendingContinuationsAreDroppedUnrunWithTheBarrier) {
    recorded_t record;
    {
        workflow_retirement_barrier_t barrier;
        // Releasing the barrier must cope with many pending continuations. If it recursed once for
        // each of them, 10000 would make a very deep call chain.
        for (int i = 0; i < 10000; ++i) barrier.add_continuation(recording(record, "never"));
    }
    EXPECT_TRUE(record.order.empty());
}

// Retirement plans against a real workflow state, with its lock taken as the
// engine takes it.
class RetirementPlanTest : public ::testing::Test {
protected:
    run_ptr_t make_run() {
        auto run = std::make_shared<workflow_run_t>();
        // The workflow state is the owner, so the gates of all runs made here count as gates of
        // one owner.
        run->gate = std::make_shared<workflow_operation_gate_t>(state.get());
        return run;
    }
    workflow_retirement_plan_t append(run_ptr_t run, std::vector<request_slot_ptr_t> slots = {}) {
        // The lock covers only the append and is free again when the plan is returned. The tests
        // then run the plan without holding it.
        std::lock_guard lock(state->mutex);
        return append_retirement_locked(*state, std::move(run), std::move(slots));
    }

    // Declared before the state, which is constructed with it, and so destroyed after it.
    fetcher_snapshot_store_t store;
    state_ptr_t state = std::make_shared<profile_update_workflow_state_t>(store, nullptr, nullptr);
};

TEST_F(RetirementPlanTest, PlanWithoutRunCarriesNoContinuation) {
    const barrier_ptr_t last = state->last_barrier;
    workflow_retirement_plan_t plan = append(nullptr);
    EXPECT_FALSE(plan.continuation);
    EXPECT_EQ(plan.barrier, last);
    EXPECT_EQ(plan.previous_barrier, last);
    EXPECT_EQ(state->last_barrier, last);
    // A new state starts with a barrier that has already fired, so the first retirement has
    // nothing to wait for.
    EXPECT_TRUE(plan.barrier->has_fired()) << "nothing is pending";
    run_retirement_plan(std::move(plan));
}

TEST_F(RetirementPlanTest, IdleRunRetiresInsideRunRetirementPlanAndCancelsItsSlots) {
    run_ptr_t run = make_run();
    auto with_handle = std::make_shared<workflow_request_slot_t>();
    auto handle = std::make_shared<fake_handle_t>(1);
    with_handle->attach(handle);
    auto already = std::make_shared<workflow_request_slot_t>();
    auto skipped = std::make_shared<fake_handle_t>(1);
    already->attach(skipped);
    already->cancel();
    auto without_handle = std::make_shared<workflow_request_slot_t>();

    workflow_retirement_plan_t plan = append(run, {with_handle, already, without_handle});
    const barrier_ptr_t barrier = plan.barrier;
    EXPECT_EQ(state->last_barrier, barrier);
    // Appending only puts the barrier in line. Closing the gate, cancelling and firing happen when
    // the plan is run.
    EXPECT_FALSE(barrier->has_fired());
    std::weak_ptr<workflow_run_t> weak_run = run;
    // Drops the reference of the test, so that the plan is left to keep the run alive until it has
    // retired.
    run.reset();
    run_retirement_plan(std::move(plan));

    EXPECT_TRUE(barrier->has_fired());
    EXPECT_EQ(handle->cancel_count(), 1);
    EXPECT_EQ(skipped->cancel_count(), 1) << "an already cancelled slot is skipped";
    EXPECT_TRUE(without_handle->is_cancelled());
    // The test and the state still hold the barrier here, so a fired barrier must not keep its run
    // alive.
    EXPECT_TRUE(weak_run.expired()) << "the retired run goes once its retirement is complete";
}

TEST_F(RetirementPlanTest, HandleWhoseCancelThrowsStillLetsTheBarrierFire) {
    struct throwing_handle_t : fake_handle_t {
        using fake_handle_t::fake_handle_t;
        void cancel() override {
            fake_handle_t::cancel();
            throw std::runtime_error("broken service");
        }
    };
    run_ptr_t run = make_run();
    auto bad = std::make_shared<workflow_request_slot_t>();
    auto bad_handle = std::make_shared<throwing_handle_t>(1);
    bad->attach(bad_handle);
    auto good = std::make_shared<workflow_request_slot_t>();
    auto good_handle = std::make_shared<fake_handle_t>(1);
    good->attach(good_handle);
    // The throwing slot comes first, so the cancel count of the good handle shows that the loop
    // went on after the exception.
    workflow_retirement_plan_t plan = append(run, {bad, good});
    const barrier_ptr_t barrier = plan.barrier;
    run_retirement_plan(std::move(plan));
    EXPECT_TRUE(barrier->has_fired());
    EXPECT_EQ(good_handle->cancel_count(), 1);
}

TEST_F(RetirementPlanTest, TwoRetirementsCompleteInOrderBehindABusyGate) {
    run_ptr_t first = make_run();
    run_ptr_t second = make_run();
    auto first_slot = std::make_shared<workflow_request_slot_t>();
    auto first_handle = std::make_shared<fake_handle_t>(1);
    first_slot->attach(first_handle);

    scope_holder_t first_busy(*first->gate);
    scope_holder_t second_busy(*second->gate);

    workflow_retirement_plan_t plan1 = append(first, {first_slot});
    workflow_retirement_plan_t plan2 = append(second);
    const barrier_ptr_t barrier1 = plan1.barrier, barrier2 = plan2.barrier;
    // The order is fixed by the appends: the second plan gets the barrier of the first as the one
    // it has to wait for.
    EXPECT_EQ(plan2.previous_barrier, barrier1);
    // Both calls return although the gates are busy; the rest of the work is left to the thread
    // that makes each gate idle.
    run_retirement_plan(std::move(plan1));
    run_retirement_plan(std::move(plan2));

    EXPECT_TRUE(first->gate->is_closed());
    EXPECT_FALSE(second->gate->is_closed()) << "the second retirement waits for the first";
    EXPECT_EQ(first_handle->cancel_count(), 0) << "requests are cancelled only once the gate is idle";

    // The second gate becomes idle first, but this must not let its retirement overtake the first
    // one.
    second_busy.release();
    EXPECT_FALSE(barrier1->has_fired());
    EXPECT_FALSE(second->gate->is_closed());

    // Sets off the whole chain on the leaving thread: cancel the first request, fire the first
    // barrier, close the second gate, fire the second barrier. release joins that thread, so the
    // checks need no further wait.
    first_busy.release();
    EXPECT_TRUE(barrier1->has_fired());
    EXPECT_EQ(first_handle->cancel_count(), 1);
    EXPECT_TRUE(second->gate->is_closed());
    EXPECT_TRUE(barrier2->has_fired()) << "the second gate was already idle";
}

}  // namespace
}  // namespace vorlance::platform::fetcher
