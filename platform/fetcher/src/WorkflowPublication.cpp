/*
 * Lets stage code act for a run only while that run is current, active and its state is open.
 * Requests go out through a slot and a gate operation, so a retirement can both wait for the call
 * and cancel its handle. Events are applied to the store and queued as snapshots under the state's
 * lock, then delivered after it is released. When an event ends the run, its gate is closed and
 * its slots are dropped.
 */
#include <exception>
#include <utility>

#include "vorlance/platform/fetcher/WorkflowEngine.h"

namespace vorlance::platform::fetcher {

bool run_accepts_stage_work(profile_update_workflow_state_t& state, const run_ptr_t& run) {
    std::lock_guard lock(state.mutex);
    return !state.closed && state.current_run == run && run->active;
}

// The check and the registration share one lock, so a retirement either finds this slot in the
// run's list or has already made the run inactive and null comes back.
request_slot_ptr_t acquire_request_slot(profile_update_workflow_state_t& state, const run_ptr_t& run) {
    std::lock_guard lock(state.mutex);
    if (state.closed || state.current_run != run || !run->active) return nullptr;
    auto slot = std::make_shared<workflow_request_slot_t>();
    run->request_slots.push_back(slot);
    return slot;
}

issued_request_t issue_request(profile_update_workflow_state_t& state, const run_ptr_t& run,
                               const std::function<request_handle_ptr_t()>& call) {
    // The slot exists before the call, so a cancel made during the call is remembered and reaches
    // the handle in attach. An empty optional means the run no longer takes requests; a null
    // handle means the call produced nothing usable.
    request_slot_ptr_t slot = acquire_request_slot(state, run);
    if (!slot) return std::nullopt;
    gate_operation_guard_t operation(*run->gate);
    if (!operation.entered()) return std::nullopt;

    request_handle_ptr_t handle = call();
    // A handle of another generation is cancelled and then treated just like a missing one.
    if (handle && handle->generation() != run->generation) {
        handle->cancel();
        handle.reset();
    }
    slot->attach(handle);
    return handle;
}

bool publish_workflow_event(profile_update_workflow_state_t& state, const run_ptr_t& run,
                            const workflow_event_t& event) {
    std::vector<request_slot_ptr_t> finished_slots;
    bool finished = false;
    bool pushed = false;
    {
        std::lock_guard lock(state.mutex);
        if (state.closed || state.current_run != run || !run->active || event.generation != run->generation) {
            return false;
        }
        if (!apply_workflow_event(*state.store, event)) return false;
        fetcher_snapshot_t snapshot = capture_snapshot(*state.store);
        if (snapshot.result != fetcher_result_t::running) {
            finished = true;
            run->active = false;
            finished_slots = std::move(run->request_slots);
            run->request_slots.clear();
        }
        // Applying, capturing and queueing under one lock keeps snapshots in the order of the
        // store's changes.
        pushed = snapshot_queue_push(state, std::move(snapshot));
    }
    // Closing may wait for operations on other threads, and those may need the state's lock, so it
    // has to be released by now.
    if (finished) run->gate->close();
    // A finished run's requests have ended; their handles are released, not cancelled.
    finished_slots.clear();
    if (pushed) deliver_snapshots(state);
    return true;
}

void record_kind_failure(profile_update_workflow_state_t& state, const run_ptr_t& run, profile_kind_t kind,
                         fetcher_phase_status_t expected_status, fetcher_error_t&& error) {
    workflow_event_t event;
    event.type = workflow_event_type_t::kind_failure;
    event.generation = run->generation;
    event.kind = kind;
    event.expected_status = expected_status;
    event.error = std::move(error);
    // A moved-from error has no defined content, so the caller's object is reset to an empty one.
    error = fetcher_error_t{};
    publish_workflow_event(state, run, event);
}

// Call this only from inside a catch handler: it rethrows the current exception to read its text,
// and with none in flight the bare throw ends the program.
fetcher_error_t make_stage_failure(uint8_t code, const std::string& stage) {
    try {
        throw;
    } catch (const std::exception& e) {
        return {code, e.what()};
    } catch (...) {
        return {code, stage + " failed with an unknown exception"};
    }
}

workflow_run_launch_plan_t make_run_launch_plan(const state_ptr_t& state, const run_ptr_t& run) {
    // The continuation holds the state weakly, so a queued launch does not keep a dropped workflow
    // alive.
    auto launch_barrier = std::make_shared<workflow_retirement_barrier_t>();
    auto continuation = make_continuation(
        [weak_state = std::weak_ptr<profile_update_workflow_state_t>(state), run, launch_barrier]() mutable {
            // The start operation waits on this barrier, so it fires on every path.
            struct fire_on_exit_t {
                barrier_ptr_t& barrier;
                ~fire_on_exit_t() { barrier->fire(); }
            } fire_on_exit{launch_barrier};

            state_ptr_t state = weak_state.lock();
            if (!state || !run_accepts_stage_work(*state, run)) return;
            if (run->mode == static_cast<uint8_t>(fetcher_mode_t::production)) {
                begin_production_run(state, run);
            } else {
                begin_cloud_checks(state, run);
            }
        });
    return {std::move(launch_barrier), std::move(continuation)};
}

}  // namespace vorlance::platform::fetcher
