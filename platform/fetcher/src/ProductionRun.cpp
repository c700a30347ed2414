// A production run: the bundle service downloads and installs one profile
// bundle, then every kind is verified with the cloud run's verification stage.

#include <utility>

#include "vorlance/platform/fetcher/WorkflowEngine.h"

namespace vorlance::platform::fetcher {
namespace {

using status_t = fetcher_phase_status_t;
using weak_state_t = std::weak_ptr<profile_update_workflow_state_t>;
using weak_run_t = std::weak_ptr<workflow_run_t>;

// Failures raised in this file use the number of the downloading status as their error code, even
// when the service could not be created.
constexpr uint8_t bundle_code = static_cast<uint8_t>(status_t::downloading);

// The callback protocol for the bundle's callbacks.
template <class Payload, class Handle>
auto bundle_handler(const state_ptr_t& state, const run_ptr_t& run, Handle handle) {
    return [weak_state = weak_state_t(state), weak_run = weak_run_t(run), handle = std::move(handle)](Payload payload) {
        state_ptr_t state = weak_state.lock();
        run_ptr_t run = weak_run.lock();
        if (!state || !run) return;
        // Declared after the locked pointers, so the gate is left before the references to the run
        // and state are dropped.
        gate_scope_guard_t scope(*run->gate);
        handle(state, run, std::move(payload));
    };
}

workflow_event_t bundle_event(workflow_event_type_t type, profile_update_generation_t generation) {
    workflow_event_t event;
    event.type = type;
    event.generation = generation;
    // Makes the reducer refuse the event once the bundle phase has left downloading, for instance
    // a failure that follows a result.
    event.expected_status = status_t::downloading;
    return event;
}

// Marks the bundle done, then moves each kind to verifying and starts its verification. The order
// matters, because the reducer refuses kind events in production mode until the bundle phase is
// done.
void on_bundle_result(const state_ptr_t& state, const run_ptr_t& run, production_bundle_result_t payload) {
    workflow_event_t done = bundle_event(workflow_event_type_t::production_transition, payload.generation);
    done.new_status = status_t::done;
    // A refusal means the result no longer applies, for example after a cancel, so no verification
    // is started.
    if (!publish_workflow_event(*state, run, done)) return;

    const uint64_t totals[] = {payload.counts.film, payload.counts.print, payload.counts.camera};
    for (auto kind : {profile_kind_t::film, profile_kind_t::print, profile_kind_t::camera}) {
        workflow_event_t verifying;
        verifying.type = workflow_event_type_t::kind_transition;
        verifying.generation = run->generation;
        verifying.kind = kind;
        verifying.expected_status = status_t::idle;
        verifying.new_status = status_t::verifying;
        // Indexed by the enum's number, so totals must list the kinds in the order of their
        // values. With counts 12, 0 and 5, print's 0 leaves its stored total unchanged.
        verifying.total = totals[static_cast<size_t>(kind)];
        // Kinds are independent here: if one is refused or gets no service, the loop still tries
        // the next.
        if (!publish_workflow_event(*state, run, verifying)) continue;
        if (auto service = acquire_profile_service(state, run, kind, status_t::verifying)) {
            start_verify(state, run, service);
        }
    }
}

}  // namespace

workflow_event_t production_unavailable_event(profile_update_generation_t generation, fetcher_error_t error) {
    workflow_event_t event = bundle_event(workflow_event_type_t::production_failure, generation);
    event.error = std::move(error);
    return event;
}

issued_request_t start_production(const state_ptr_t& state, const run_ptr_t& run,
                                  const std::shared_ptr<IProductionBundleService>& service) {
    return issue_request(*state, run, [&]() {
        production_bundle_callbacks_t callbacks;
        callbacks.on_progress = bundle_handler<production_bundle_progress_t>(
            state, run, [](const state_ptr_t& state, const run_ptr_t& run, production_bundle_progress_t payload) {
                // Uses the generation the service reports, not the run's, so the reducer can
                // refuse a payload that belongs to another run.
                workflow_event_t event = bundle_event(workflow_event_type_t::download_progress, payload.generation);
                event.percent = payload.percent;
                event.waiting_for_installation = payload.waiting_for_installation;
                publish_workflow_event(*state, run, event);
            });
        callbacks.on_result = bundle_handler<production_bundle_result_t>(state, run, on_bundle_result);
        callbacks.on_failure = bundle_handler<production_bundle_failure_t>(
            state, run, [](const state_ptr_t& state, const run_ptr_t& run, production_bundle_failure_t payload) {
                workflow_event_t event = bundle_event(workflow_event_type_t::production_failure, payload.generation);
                event.error = std::move(payload.error);
                publish_workflow_event(*state, run, event);
            });
        return service->update(run->generation, std::move(callbacks));
    });
}

// Creates the bundle service, attaches it to the run and starts the update. A failure in creating
// or starting it is published as a production failure event instead of being thrown to the caller;
// verification follows later from the result callback.
void begin_production_run(const state_ptr_t& state, const run_ptr_t& run) {
    if (!run_accepts_stage_work(*state, run)) return;

    std::shared_ptr<IProductionBundleService> service;
    try {
        gate_operation_guard_t operation(*run->gate);
        if (!operation.entered()) return;
        // Without a factory, service stays null and is reported below as unavailable.
        if (run->factory) service = run->factory->create_bundle_service();
    } catch (...) {
        publish_workflow_event(
            *state, run,
            production_unavailable_event(run->generation,
                                         make_stage_failure(bundle_code, "Production bundle service creation")));
        return;
    }
    if (!service) {
        publish_workflow_event(
            *state, run,
            production_unavailable_event(run->generation, {bundle_code, "Production bundle service is unavailable"}));
        return;
    }
    {
        // The service was created without this mutex, so the workflow may have closed or moved to
        // another run meanwhile. The check and the assignment share one lock, and it is released
        // before the service is called.
        std::lock_guard lock(state->mutex);
        if (state->closed || state->current_run != run || !run->active) return;
        run->bundle_service = service;
    }

    issued_request_t issued;
    try {
        issued = start_production(state, run, service);
    } catch (...) {
        publish_workflow_event(
            *state, run,
            production_unavailable_event(run->generation, make_stage_failure(bundle_code, "Production bundle update")));
        return;
    }
    // A request that was issued but returned no handle is a failure. An empty issued value is not
    // reported here.
    if (issued && !*issued) {
        publish_workflow_event(*state, run,
                               production_unavailable_event(
                                   run->generation, {bundle_code, "Production bundle update could not be started"}));
    }
}

}  // namespace vorlance::platform::fetcher
