// The stages of a cloud run: each selected kind is checked, fetched when the
// check found profiles to update, and verified, driven by its own handlers.
// Handlers hold only weak references, so no request in flight keeps the
// workflow state, a run or a service alive.

#include <utility>

#include "vorlance/platform/fetcher/WorkflowEngine.h"

namespace vorlance::platform::fetcher {
namespace {

using status_t = fetcher_phase_status_t;
using weak_state_t = std::weak_ptr<profile_update_workflow_state_t>;
using weak_run_t = std::weak_ptr<workflow_run_t>;
using weak_service_t = std::weak_ptr<IProfileUpdateService>;

// A stage that issues one request: its service call, code and texts.
struct stage_t {
    // Doubles as the status the kind has while the stage runs and, through code_of, as the number
    // in its failure: a fetch that throws is recorded with status fetching and code 3.
    status_t code;
    const char* name;
    // Text for a request the service did not start; name is used instead when an exception was
    // thrown.
    const char* not_started;
};

constexpr stage_t check_stage{status_t::checking, "Profile update check", "Profile update check could not be started"};
constexpr stage_t fetch_stage{status_t::fetching, "Profile fetch", "Profile fetch could not be started"};
constexpr stage_t verify_stage{status_t::verifying, "Profile verification",
                               "Profile verification could not be started"};

uint8_t code_of(status_t status) {
    return static_cast<uint8_t>(status);
}

// Issues a stage's request and records what went wrong for the kind: an
// exception of any kind while the request is issued, or an empty handle. A
// request that was not issued (no slot, gate closed) records nothing.
void issue_stage_request(const state_ptr_t& state, const run_ptr_t& run, profile_kind_t kind, const stage_t& stage,
                         const std::function<request_handle_ptr_t()>& call) {
    // Stays absent until issue_request returns, which separates "not issued" from "issued without
    // a handle".
    issued_request_t issued;
    try {
        issued = issue_request(*state, run, call);
    } catch (...) {
        // make_stage_failure reads the exception being handled, so it has to be called inside this
        // catch block.
        record_kind_failure(*state, run, kind, stage.code, make_stage_failure(code_of(stage.code), stage.name));
        return;
    }
    // The first test asks whether the request was issued, the second whether a handle came back.
    // An absent value stays silent because the run no longer takes work, which is no failure of
    // the kind.
    if (issued && !*issued) {
        record_kind_failure(*state, run, kind, stage.code, fetcher_error_t{code_of(stage.code), stage.not_started});
    }
}

// The generation is taken as the caller gives it: handlers pass the one in the payload,
// start_check the run's own.
workflow_event_t kind_event(workflow_event_type_t type, profile_update_generation_t generation, profile_kind_t kind,
                            status_t expected) {
    workflow_event_t event;
    event.type = type;
    event.generation = generation;
    event.kind = kind;
    event.expected_status = expected;
    return event;
}

// total matters for the check result, which passes its profile count; the other transitions leave
// it at 0.
workflow_event_t kind_transition(profile_update_generation_t generation, profile_kind_t kind, status_t expected,
                                 status_t next, uint64_t total = 0) {
    workflow_event_t event = kind_event(workflow_event_type_t::kind_transition, generation, kind, expected);
    event.new_status = next;
    event.total = total;
    return event;
}

// The callback protocol: a payload for a state or run that is gone, or of
// another kind, is dropped; otherwise `handle` runs inside a scope of the run's
// gate, whether or not the gate is closed.
template <class Payload, class Handle>
auto kind_handler(weak_state_t weak_state, weak_run_t weak_run, profile_kind_t kind, Handle handle) {
    // The callback owns weak references, so a service may store it for as long as it likes without
    // forming an ownership cycle with the run that holds the service.
    return [weak_state = std::move(weak_state), weak_run = std::move(weak_run), kind,
            handle = std::move(handle)](Payload payload) {
        // These strong references last for the whole call. They are declared before the scope
        // guard, so the guard leaves the gate while the run, and with it the gate, still exists.
        state_ptr_t state = weak_state.lock();
        run_ptr_t run = weak_run.lock();
        // The handlers publish under the kind they captured, so without this test a payload of
        // another kind would move the wrong kind forward.
        if (!state || !run || payload.kind != kind) return;
        gate_scope_guard_t scope(*run->gate);
        handle(state, run, std::move(payload));
    };
}

// The percentage is passed on as received; values above 100 are not cut here.
std::function<void(profile_update_progress_t)> progress_handler(const state_ptr_t& state, const run_ptr_t& run,
                                                                profile_kind_t kind, status_t expected) {
    return kind_handler<profile_update_progress_t>(
        state, run, kind, [kind, expected](const state_ptr_t& state, const run_ptr_t& run, auto payload) {
            workflow_event_t event =
                kind_event(workflow_event_type_t::kind_progress, payload.generation, kind, expected);
            event.percent = payload.percent;
            event.name = std::move(payload.profile_name);
            publish_workflow_event(*state, run, event);
        });
}

// The error is forwarded as the service filled it in, code included; the stage's own code is used
// for failures while issuing.
std::function<void(profile_update_failure_t)> failure_handler(const state_ptr_t& state, const run_ptr_t& run,
                                                              profile_kind_t kind, status_t expected) {
    return kind_handler<profile_update_failure_t>(
        state, run, kind, [kind, expected](const state_ptr_t& state, const run_ptr_t& run, auto payload) {
            workflow_event_t event =
                kind_event(workflow_event_type_t::kind_failure, payload.generation, kind, expected);
            event.error = std::move(payload.error);
            publish_workflow_event(*state, run, event);
        });
}

}  // namespace

// Starts the selected kinds one after another without waiting for results, so their later stages
// may overlap. The scope spans the whole loop, so a retirement on another thread waits until it
// has ended.
void begin_cloud_checks(const state_ptr_t& state, const run_ptr_t& run) {
    gate_scope_guard_t scope(*run->gate);
    if (!run_accepts_stage_work(*state, run)) return;
    for (auto kind : {profile_kind_t::film, profile_kind_t::print, profile_kind_t::camera}) {
        if ((run->kinds & kind_bit(kind)) != 0) start_check(state, run, kind);
    }
}

// The move to checking is published before the service is created or called: creation failures are
// recorded against that status, and a result may arrive before check() returns.
void start_check(const state_ptr_t& state, const run_ptr_t& run, profile_kind_t kind) {
    if (!publish_workflow_event(*state, run,
                                kind_transition(run->generation, kind, status_t::pending, status_t::checking))) {
        return;
    }
    // An empty service needs no handling here, since acquire_profile_service has already recorded
    // a failure if there was one to record.
    std::shared_ptr<IProfileUpdateService> service = acquire_profile_service(state, run, kind, status_t::checking);
    if (!service || !run_accepts_stage_work(*state, run)) return;

    // Capturing by reference suits this lambda because it runs before issue_stage_request returns.
    // The callbacks built inside it outlive the frame and therefore hold copies and weak
    // references.
    issue_stage_request(state, run, kind, check_stage, [&]() {
        profile_check_callbacks_t callbacks;
        callbacks.on_result = kind_handler<profile_check_result_t>(
            state, run, kind,
            [kind, weak_service = weak_service_t(service)](const state_ptr_t& state, const run_ptr_t& run,
                                                           profile_check_result_t payload) {
                std::shared_ptr<IProfileUpdateService> service = weak_service.lock();
                if (!service) return;
                // With 5 new profiles the kind goes to fetching with total 5; with 0 it skips the
                // fetch and goes straight to verifying, so the installed files are still checked.
                const status_t next = payload.count > 0 ? status_t::fetching : status_t::verifying;
                // The next stage starts only after an accepted transition, so a late result of a
                // finished run starts nothing.
                if (!publish_workflow_event(
                        *state, run,
                        kind_transition(payload.generation, kind, status_t::checking, next, payload.count))) {
                    return;
                }
                if (payload.count == 0) {
                    start_verify(state, run, service);
                } else {
                    start_fetch(state, run, service);
                }
            });
        callbacks.on_failure = failure_handler(state, run, kind, status_t::checking);
        return service->check(run->generation, std::move(callbacks));
    });
}

// Creates the service for one kind and stores it in the run, whose strong reference keeps it alive
// between stages while handlers hold it weakly. An empty return means either a recorded failure or
// a run that takes no more work.
std::shared_ptr<IProfileUpdateService> acquire_profile_service(const state_ptr_t& state, const run_ptr_t& run,
                                                               profile_kind_t kind, status_t status) {
    if (!run_accepts_stage_work(*state, run)) return nullptr;
    const uint8_t code = status == status_t::verifying ? code_of(status_t::verifying) : code_of(status_t::checking);
    try {
        std::shared_ptr<IProfileUpdateService> service;
        {
            // The factory is called as a counted operation without the state's lock. The inner
            // block leaves the gate before the result is examined, and unwinding does the same
            // before the catch block records a failure.
            gate_operation_guard_t operation(*run->gate);
            if (!operation.entered()) return nullptr;
            if (run->factory) service = run->factory->create_profile_service(kind);
        }
        // kind() is called before the lock is taken, since no service may be called under it. A
        // service of another kind is treated like a missing one.
        if (service && service->kind() == kind) {
            std::lock_guard lock(state->mutex);
            // The run may have been retired while the factory worked. Testing and storing under
            // one lock keeps a retirement from slipping in between; nothing is recorded, as the
            // run is over.
            if (state->closed || state->current_run != run || !run->active) return nullptr;
            run->profile_services[static_cast<size_t>(kind)] = service;
            return service;
        }
    } catch (...) {
        record_kind_failure(*state, run, kind, status, make_stage_failure(code, "Profile service creation"));
        return nullptr;
    }
    // Reached when the run has no factory, or the factory returned nothing or a service of the
    // wrong kind.
    record_kind_failure(*state, run, kind, status, fetcher_error_t{code, "Profile update service is unavailable"});
    return nullptr;
}

namespace {

using run_operation_t = request_handle_ptr_t (IProfileUpdateService::*)(profile_update_generation_t,
                                                                        profile_run_callbacks_t);
using run_result_handler_t =
    std::function<void(const state_ptr_t&, const run_ptr_t&, profile_kind_t, profile_update_result_t)>;

// Fetch and verify: the stage's kind is the one the service reports; the
// progress and failure handlers expect the stage's status, the result handler
// is the stage's own.
void start_run_stage(const state_ptr_t& state, const run_ptr_t& run,
                     const std::shared_ptr<IProfileUpdateService>& service, const stage_t& stage,
                     run_operation_t operation, run_result_handler_t on_result) {
    const profile_kind_t kind = service->kind();
    if (!run_accepts_stage_work(*state, run)) return;
    issue_stage_request(state, run, kind, stage, [&]() {
        profile_run_callbacks_t callbacks;
        callbacks.on_progress = progress_handler(state, run, kind, stage.code);
        // Moving on_result out leaves the outer copy empty, so this lambda must be called at most
        // once per stage.
        callbacks.on_result = kind_handler<profile_update_result_t>(
            state, run, kind,
            [kind, on_result = std::move(on_result)](const state_ptr_t& state, const run_ptr_t& run,
                                                     profile_update_result_t payload) {
                on_result(state, run, kind, std::move(payload));
            });
        callbacks.on_failure = failure_handler(state, run, kind, stage.code);
        // The member pointer refers to a virtual function, so the call reaches the concrete
        // service's fetch or verify.
        return ((*service).*operation)(run->generation, std::move(callbacks));
    });
}

}  // namespace

void start_fetch(const state_ptr_t& state, const run_ptr_t& run,
                 const std::shared_ptr<IProfileUpdateService>& service) {
    start_run_stage(
        state, run, service, fetch_stage, &IProfileUpdateService::fetch,
        [weak_service = weak_service_t(service)](const state_ptr_t& state, const run_ptr_t& run, profile_kind_t kind,
                                                 profile_update_result_t payload) {
            std::shared_ptr<IProfileUpdateService> service = weak_service.lock();
            if (!service) return;
            if (publish_workflow_event(
                    *state, run, kind_transition(payload.generation, kind, status_t::fetching, status_t::verifying))) {
                // Runs inside the fetch handler's gate scope, so a retirement on another thread
                // waits until the verify request has been issued or refused.
                start_verify(state, run, service);
            }
        });
}

// Entered from the check handler when nothing was new, or from the fetch handler. It is the last
// stage, so its result handler needs no service and ignores whether the move to done was accepted.
void start_verify(const state_ptr_t& state, const run_ptr_t& run,
                  const std::shared_ptr<IProfileUpdateService>& service) {
    start_run_stage(
        state, run, service, verify_stage, &IProfileUpdateService::verify,
        [](const state_ptr_t& state, const run_ptr_t& run, profile_kind_t kind, profile_update_result_t payload) {
            publish_workflow_event(*state, run,
                                   kind_transition(payload.generation, kind, status_t::verifying, status_t::done));
        });
}

}  // namespace vorlance::platform::fetcher
