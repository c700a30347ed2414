/*
 * Starts, cancels and closes runs, and hands snapshots to the observer. Each change of run happens
 * under the state's lock, where the old run is turned into a retirement plan linked behind the
 * previous barrier; the plan runs only after unlocking, since it calls into gates and request
 * handles. A new run's first stage is queued on the retirement barrier, so it cannot overlap the
 * requests of the run before it. Waiting is skipped on threads already inside the workflow.
 * Snapshots pass through one queue with a single deliverer at a time.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "vorlance/platform/fetcher/WorkflowEngine.h"

namespace vorlance::platform::fetcher {
namespace {

constexpr profile_update_generation_t max_generation = std::numeric_limits<profile_update_generation_t>::max();

[[noreturn]] void throw_generation_exhausted() {
    throw std::overflow_error("Profile update generation space is exhausted");
}

// The highest generation handed out so far or shown by the store; state lock held.
profile_update_generation_t generation_base_locked(profile_update_workflow_state_t& state) {
    // With the counter at 4 and the store showing 6 the base is 6, so the next run gets 7 and
    // cannot repeat a generation already seen.
    return std::max(state.generation_counter, capture_snapshot(*state.store).generation);
}

bool is_inside_workflow(const profile_update_workflow_state_t& state) {
    // Gates are created with the state's address as owner, so this matches a scope in a gate of
    // any run of this state, including a retired one.
    return is_inside_gate_of(&state);
}

// Carries out a retirement plan if the code between append_retirement_locked
// and the release of the state's lock throws, so the chain of barriers keeps
// moving; the exception then goes on to the caller.
class pending_retirement_t {
public:
    explicit pending_retirement_t(workflow_retirement_plan_t plan) : plan_(std::move(plan)) {}
    ~pending_retirement_t() {
        if (armed_) run_retirement_plan(std::move(plan_));
    }
    pending_retirement_t(const pending_retirement_t&) = delete;
    pending_retirement_t& operator=(const pending_retirement_t&) = delete;

    // Runs the plan now; the plan's barrier stays available.
    void run() {
        // Disarmed before running, so the destructor cannot run the plan a second time.
        armed_ = false;
        run_retirement_plan(std::move(plan_));
    }
    const barrier_ptr_t& barrier() const { return barrier_; }

private:
    workflow_retirement_plan_t plan_;
    // Copied from plan_, which must therefore be declared first; the copy remains valid after the
    // plan has been moved out.
    barrier_ptr_t barrier_ = plan_.barrier;
    bool armed_ = true;
};

}  // namespace

uint32_t current_thread_id() noexcept {
    // The system call is made once per thread and its result cached.
    thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

profile_update_workflow_state_t::profile_update_workflow_state_t(fetcher_snapshot_store_t& store_,
                                                                 std::shared_ptr<IProfileUpdateServiceFactory> factory_,
                                                                 snapshot_observer_t observer_)
    : store(&store_), factory(std::move(factory_)), observer(std::move(observer_)) {
    last_barrier = std::make_shared<workflow_retirement_barrier_t>();
    // Numbering continues from the generation the store already shows.
    generation_counter = capture_snapshot(store_).generation;
    // The first retirement waits for nothing.
    last_barrier->fire();
}

profile_update_workflow_t::profile_update_workflow_t(fetcher_snapshot_store_t& store,
                                                     std::shared_ptr<IProfileUpdateServiceFactory> factory,
                                                     snapshot_observer_t observer)
    : state_(std::make_shared<profile_update_workflow_state_t>(store, std::move(factory), std::move(observer))) {}

profile_update_workflow_t::~profile_update_workflow_t() {
    // Closing normally waits for the last run's retirement and for an observer call in progress,
    // except when the destructor runs inside one of them.
    close_workflow(state_);
}

bool profile_update_workflow_t::initialize_workflow(std::shared_ptr<IProfileUpdateServiceFactory> factory) {
    // The qualified name selects the free function; without it the lookup would stop at this
    // member.
    return fetcher::initialize_workflow(state_, std::move(factory));
}

profile_update_generation_t profile_update_workflow_t::start_workflow_run(fetcher_config_t config) {
    return fetcher::start_workflow_run(state_, config);
}

bool profile_update_workflow_t::cancel_workflow_run() {
    return fetcher::cancel_workflow_run(state_);
}

std::unique_ptr<profile_update_workflow_t> make_workflow_state(fetcher_snapshot_store_t& store,
                                                               std::shared_ptr<IProfileUpdateServiceFactory> factory,
                                                               snapshot_observer_t observer) {
    return std::make_unique<profile_update_workflow_t>(store, std::move(factory), std::move(observer));
}

namespace {

// Cancel and initialize: retire the active run and publish a cancel whose
// generation belongs to no run, so that the retired run's late events no longer
// match. `install` (initialize's factory) runs right after the counter is set,
// or alone when there is no active run. False when nothing was retired.
template <class Install>
bool retire_active_run(const state_ptr_t& state, Install&& install) {
    std::unique_lock lock(state->mutex);
    if (state->closed || !state->current_run || !state->current_run->active) {
        // With no active run there is nothing to publish, but a new factory still takes effect
        // unless the workflow is closed.
        if constexpr (!std::is_same_v<std::decay_t<Install>, std::nullptr_t>) {
            if (!state->closed) install();
        }
        return false;
    }
    const profile_update_generation_t base = generation_base_locked(*state);
    // A cancel uses up one generation, so it can still take the very last one.
    if (base == max_generation) throw_generation_exhausted();

    run_ptr_t run = state->current_run;
    // The slots are copied, not moved, so if building the plan throws, the run is still intact and
    // active.
    pending_retirement_t retirement(append_retirement_locked(*state, run, run->request_slots));
    bool pushed = false;
    {
        // An exception from here on releases the lock first, then the
        // retirement still runs (its destructor), then it propagates.
        std::unique_lock owned = std::move(lock);
        state->generation_counter = base + 1;
        if constexpr (!std::is_same_v<std::decay_t<Install>, std::nullptr_t>) install();
        run->active = false;
        run->request_slots.clear();
        state->current_run.reset();

        workflow_event_t cancel;
        cancel.type = workflow_event_type_t::cancel;
        cancel.generation = base + 1;
        // A snapshot is queued only if the store accepted the cancel; the run is retired either
        // way.
        if (apply_workflow_event(*state->store, cancel)) {
            pushed = snapshot_queue_push(*state, capture_snapshot(*state->store));
        }
    }
    retirement.run();
    // The barrier fires only once the run's gate is idle. A thread inside the workflow may be what
    // keeps it busy, so it must not wait and the retirement finishes later.
    if (!is_inside_workflow(*state)) retirement.barrier()->wait();
    if (pushed) deliver_snapshots(*state);
    return true;
}

}  // namespace

bool cancel_workflow_run(const state_ptr_t& state) {
    // The null pointer selects the branch of the template that installs nothing.
    return retire_active_run(state, nullptr);
}

bool initialize_workflow(const state_ptr_t& state, std::shared_ptr<IProfileUpdateServiceFactory> factory) {
    // Runs under the state's lock. The return value tells whether a run was retired, not whether
    // the factory was installed.
    return retire_active_run(state, [&] { state->factory = std::move(factory); });
}

profile_update_generation_t start_workflow_run(const state_ptr_t& state, fetcher_config_t config) {
    // The run, its gate and its launch plan are allocated before the lock, so a failure here
    // leaves the current run untouched.
    auto run = std::make_shared<workflow_run_t>();
    run->gate = std::make_shared<workflow_operation_gate_t>(state.get());
    workflow_run_launch_plan_t launch = make_run_launch_plan(state, run);

    std::unique_lock lock(state->mutex);
    // Zero signals a closed workflow; a started run's number is at least 1.
    if (state->closed) return 0;
    const profile_update_generation_t base = generation_base_locked(*state);
    // Leaves one generation spare so the new run can still be cancelled. From a base of max - 2
    // the run gets max - 1 and its cancel gets max.
    if (base >= max_generation - 1) throw_generation_exhausted();

    run_ptr_t previous = std::move(state->current_run);
    std::vector<request_slot_ptr_t> previous_slots;
    if (previous) previous_slots = previous->request_slots;
    // Without a previous run the plan has nothing to execute, but its barrier is still the last
    // one, so this start waits for an earlier cancel that has not finished.
    pending_retirement_t retirement(append_retirement_locked(*state, previous, std::move(previous_slots)));

    bool changed = false;
    bool ended = false;
    bool pushed = false;
    {
        std::unique_lock owned = std::move(lock);
        if (previous) {
            previous->active = false;
            previous->request_slots.clear();
        }
        state->generation_counter = base + 1;
        run->generation = base + 1;
        run->mode = config.mode;
        // Production mode ignores the caller's selection and takes every kind; a cloud run keeps
        // only the known bits.
        run->kinds = config.mode == static_cast<uint8_t>(fetcher_mode_t::production) ? all_kinds_mask
                                                                                     : (config.kinds & all_kinds_mask);
        // The run keeps the factory it started with, so a later initialize affects only runs after
        // it.
        run->factory = state->factory;
        state->current_run = run;

        workflow_event_t start;
        start.type = workflow_event_type_t::start;
        start.generation = run->generation;
        start.config = fetcher_config_t{run->mode, run->kinds};
        changed = apply_workflow_event(*state->store, start);
        if (changed) {
            fetcher_snapshot_t snapshot = capture_snapshot(*state->store);
            if (snapshot.result != fetcher_result_t::running) {
                // A cloud run with no kind selected ends before it begins.
                run->active = false;
                ended = true;
            }
            pushed = snapshot_queue_push(*state, std::move(snapshot));
        } else {
            // The store refused the start, so the run stays inactive and launches nothing, though
            // its generation is still returned.
            run->active = false;
        }
    }
    const barrier_ptr_t retired = retirement.barrier();
    retirement.run();
    if (ended) run->gate->close();
    if (pushed) deliver_snapshots(*state);

    if (changed) {
        bool launch_now = false;
        {
            std::lock_guard relock(state->mutex);
            // Checked again because the lock was released and the observer may have cancelled this
            // run or started another during delivery.
            launch_now = !state->closed && state->current_run == run && run->active;
        }
        if (launch_now) {
            // The first stage starts once every earlier retirement is complete.
            retired->add_continuation(std::move(launch.continuation));
            // On return the first stage has been begun, or skipped because the run was replaced
            // meanwhile. Inside the workflow the launch may depend on this thread leaving its
            // gate, so it is not awaited.
            if (!is_inside_workflow(*state)) launch.launch_barrier->wait();
        }
    }
    return run->generation;
}

void close_workflow(const state_ptr_t& state) noexcept {
    try {
        std::unique_lock lock(state->mutex);
        state->closed = true;
        // Snapshots not yet delivered are dropped; the observer sees nothing queued before the
        // close.
        state->delivery_queue.clear();
        run_ptr_t run = std::move(state->current_run);
        std::vector<request_slot_ptr_t> slots;
        if (run) {
            run->active = false;
            slots = std::move(run->request_slots);
        }
        workflow_retirement_plan_t plan = append_retirement_locked(*state, std::move(run), std::move(slots));
        const uint64_t depth = state->delivery_depth;
        const uint32_t delivering_thread = depth != 0 ? state->delivering_thread : 0;
        lock.unlock();

        const barrier_ptr_t barrier = plan.barrier;
        run_retirement_plan(std::move(plan));
        // Called from within the observer: the delivery depth cannot reach zero until this
        // function returns.
        if (depth != 0 && delivering_thread == current_thread_id()) return;
        if (is_inside_workflow(*state)) return;
        barrier->wait();
        lock.lock();
        // After this wait no observer call is running, and the closed flag stops deliver_snapshots
        // from making another.
        state->delivery_condition.wait(lock, [&] { return state->delivery_depth == 0; });
    } catch (...) {
        // Closing never fails; an exception only ends it early.
    }
}

// Call with the state's lock held. True makes the caller the deliverer, who must call
// deliver_snapshots after unlocking; false means the present deliverer will pick the snapshot up.
// An observer that causes a new event therefore only queues it and is not called recursively.
bool snapshot_queue_push(profile_update_workflow_state_t& state, fetcher_snapshot_t snapshot) {
    state.delivery_queue.push_back(std::move(snapshot));
    if (state.delivering) return false;
    state.delivering = true;
    return true;
}

void deliver_snapshots(profile_update_workflow_state_t& state) {
    for (;;) {
        std::unique_lock lock(state.mutex);
        if (state.closed) {
            state.delivery_queue.clear();
            state.delivering = false;
            return;
        }
        if (state.delivery_queue.empty()) {
            // Cleared under the same lock as the empty check, so a concurrent push is either seen
            // here or makes its own caller the deliverer.
            state.delivering = false;
            return;
        }
        fetcher_snapshot_t snapshot = std::move(state.delivery_queue.front());
        state.delivery_queue.pop_front();
        // Copied so that it can be called without the lock, which lets the observer call back into
        // the workflow.
        snapshot_observer_t observer = state.observer;
        // With no observer the loop just drains the queue.
        if (!observer) continue;
        ++state.delivery_depth;
        state.delivering_thread = current_thread_id();
        lock.unlock();

        try {
            observer(std::move(snapshot));
        } catch (...) {
            // The observer's failure must not stop the deliveries behind it.
        }

        lock.lock();
        if (--state.delivery_depth == 0) {
            state.delivering_thread = 0;
            state.delivery_condition.notify_all();
        }
    }
}

}  // namespace vorlance::platform::fetcher
