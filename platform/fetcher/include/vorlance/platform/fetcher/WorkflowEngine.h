#pragma once
// The profile update workflow engine: runs with increasing 64-bit generations,
// retired strictly one after another, stages that talk to the services through
// their run's gate and request slots, and one publication path that hands every
// accepted change to a single observer, one snapshot at a time, in order and
// outside every lock.
//
// Lock order: the state's lock, then the snapshot store's lock. Gate, slot and
// barrier locks are innermost, and no service, handle, continuation or observer
// is ever called under any of them.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vorlance/platform/fetcher/FetcherSnapshot.h"
#include "vorlance/platform/fetcher/ServicePorts.h"
#include "vorlance/platform/fetcher/WorkflowGate.h"
#include "vorlance/platform/fetcher/WorkflowRetirement.h"

namespace vorlance::platform::fetcher {

using snapshot_observer_t = std::function<void(fetcher_snapshot_t)>;

// One start. The fields below `factory` and `active` change only under the
// state's lock; generation, mode, kinds, factory and gate are fixed once the
// run has been made current.
struct workflow_run_t {
    profile_update_generation_t generation = 0;
    uint8_t mode = 0;
    uint8_t kinds = 0;  // 7 in production runs, else the configuration's three low bits
    std::shared_ptr<IProfileUpdateServiceFactory> factory;
    std::array<std::shared_ptr<IProfileUpdateService>, 3> profile_services;  // film, print, camera
    std::shared_ptr<IProductionBundleService> bundle_service;
    std::shared_ptr<workflow_operation_gate_t> gate;
    std::vector<request_slot_ptr_t> request_slots;
    bool active = true;
};

using run_ptr_t = std::shared_ptr<workflow_run_t>;

// The engine state behind one controller, shared by its handle, the retirement
// and launch continuations and the stages; callbacks hold it only weakly.
struct profile_update_workflow_state_t {
    profile_update_workflow_state_t(fetcher_snapshot_store_t& store,
                                    std::shared_ptr<IProfileUpdateServiceFactory> factory,
                                    snapshot_observer_t observer);

    std::mutex mutex;
    // Belongs to the controller; not touched once the workflow is closed.
    fetcher_snapshot_store_t* const store;
    std::shared_ptr<IProfileUpdateServiceFactory> factory;
    snapshot_observer_t observer;
    run_ptr_t current_run;
    barrier_ptr_t last_barrier;  // never empty
    std::deque<fetcher_snapshot_t> delivery_queue;
    profile_update_generation_t generation_counter = 0;
    std::condition_variable delivery_condition;
    uint32_t delivering_thread = 0;  // operating-system id of the thread inside the observer
    uint64_t delivery_depth = 0;
    bool delivering = false;
    bool closed = false;
};

using state_ptr_t = std::shared_ptr<profile_update_workflow_state_t>;

// The controller's handle; destroying it closes the workflow.
class profile_update_workflow_t {
public:
    profile_update_workflow_t(fetcher_snapshot_store_t& store, std::shared_ptr<IProfileUpdateServiceFactory> factory,
                              snapshot_observer_t observer);
    ~profile_update_workflow_t();
    profile_update_workflow_t(const profile_update_workflow_t&) = delete;
    profile_update_workflow_t& operator=(const profile_update_workflow_t&) = delete;

    // Installs the factory for the next start, retiring an active run first;
    // true when it retired one.
    bool initialize_workflow(std::shared_ptr<IProfileUpdateServiceFactory> factory);
    // The new run's generation, or 0 once closed. Throws std::overflow_error
    // when the generation space is exhausted, before anything changes.
    profile_update_generation_t start_workflow_run(fetcher_config_t config);
    // True when an active run was retired and cancelled.
    bool cancel_workflow_run();

    const state_ptr_t& state() const noexcept { return state_; }

private:
    state_ptr_t state_;
};

std::unique_ptr<profile_update_workflow_t> make_workflow_state(fetcher_snapshot_store_t& store,
                                                               std::shared_ptr<IProfileUpdateServiceFactory> factory,
                                                               snapshot_observer_t observer);

bool initialize_workflow(const state_ptr_t& state, std::shared_ptr<IProfileUpdateServiceFactory> factory);
profile_update_generation_t start_workflow_run(const state_ptr_t& state, fetcher_config_t config);
bool cancel_workflow_run(const state_ptr_t& state);
// Never throws; waits for the current retirement and a delivery in progress,
// except on a thread inside the workflow or on the delivering thread.
void close_workflow(const state_ptr_t& state) noexcept;

// State lock held: queues a snapshot; true when the caller must run
// deliver_snapshots after releasing the lock.
bool snapshot_queue_push(profile_update_workflow_state_t& state, fetcher_snapshot_t snapshot);
// No lock held: hands queued snapshots to the observer one at a time.
void deliver_snapshots(profile_update_workflow_state_t& state);

// The operating-system id of the calling thread; never 0.
uint32_t current_thread_id() noexcept;

// --- publication, stage failures and run launch -----------------------------

// Under the state's lock: the workflow is open and run is current and active.
bool run_accepts_stage_work(profile_update_workflow_state_t& state, const run_ptr_t& run);

// An empty pointer when the request must not be issued.
request_slot_ptr_t acquire_request_slot(profile_update_workflow_state_t& state, const run_ptr_t& run);

// Absent: the request was not issued. Present: issued, with the service's
// handle, empty when the service did not start the request.
using issued_request_t = std::optional<request_handle_ptr_t>;

// The request issue protocol: a slot of the run, a counted operation on its
// gate, the service call with the run's generation, a handle of another
// generation cancelled and dropped, the handle attached to the slot. An
// exception of `call` leaves the gate and propagates.
issued_request_t issue_request(profile_update_workflow_state_t& state, const run_ptr_t& run,
                               const std::function<request_handle_ptr_t()>& call);

// True when the event was accepted and changed the snapshot model.
bool publish_workflow_event(profile_update_workflow_state_t& state, const run_ptr_t& run,
                            const workflow_event_t& event);

void record_kind_failure(profile_update_workflow_state_t& state, const run_ptr_t& run, profile_kind_t kind,
                         fetcher_phase_status_t expected_status, fetcher_error_t&& error);

// Only while an exception is being handled: its text, or the stage name
// followed by " failed with an unknown exception".
fetcher_error_t make_stage_failure(uint8_t code, const std::string& stage);

struct workflow_run_launch_plan_t {
    barrier_ptr_t launch_barrier;     // fires when the launch has ended, whatever happened
    continuation_ptr_t continuation;  // starts the run's first stage
};

workflow_run_launch_plan_t make_run_launch_plan(const state_ptr_t& state, const run_ptr_t& run);

// --- cloud run stages --------------------------------------------------------

void begin_cloud_checks(const state_ptr_t& state, const run_ptr_t& run);
void start_check(const state_ptr_t& state, const run_ptr_t& run, profile_kind_t kind);
// status: the kind's status when the service is requested (2 check, 4 production verify).
std::shared_ptr<IProfileUpdateService> acquire_profile_service(const state_ptr_t& state, const run_ptr_t& run,
                                                               profile_kind_t kind, fetcher_phase_status_t status);
void start_fetch(const state_ptr_t& state, const run_ptr_t& run, const std::shared_ptr<IProfileUpdateService>& service);
void start_verify(const state_ptr_t& state, const run_ptr_t& run,
                  const std::shared_ptr<IProfileUpdateService>& service);

// --- production bundle run ---------------------------------------------------

void begin_production_run(const state_ptr_t& state, const run_ptr_t& run);
issued_request_t start_production(const state_ptr_t& state, const run_ptr_t& run,
                                  const std::shared_ptr<IProductionBundleService>& service);
workflow_event_t production_unavailable_event(profile_update_generation_t generation, fetcher_error_t error);

}  // namespace vorlance::platform::fetcher
