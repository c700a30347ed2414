#pragma once
// The observable model of one profile update and the reducer that changes it.
//
// Nothing edits a snapshot directly: the workflow engine describes every change
// as a workflow_event_t, and apply_workflow_event runs the pure reducer over the
// current model, derives the outcome and the user-interface flags and stores
// model and snapshot together under the store's lock. An event that breaks a
// rule (stale generation, disallowed transition, phase already terminal) is
// dropped without a trace.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace vorlance::platform::fetcher {

// One run of the workflow; 0 means "no run".
using profile_update_generation_t = uint64_t;

enum class profile_kind_t : uint8_t { film = 0, print = 1, camera = 2 };

// Bit of a kind in a kinds mask: 1 film, 2 print media, 4 camera.
constexpr uint8_t kind_bit(profile_kind_t kind) {
    return static_cast<uint8_t>(1u << static_cast<uint8_t>(kind));
}
constexpr uint8_t all_kinds_mask = 7;

enum class fetcher_mode_t : uint8_t { cloud = 0, production = 1 };

// The argument of a start. Read as a 16-bit number it is kinds * 256 + mode.
struct fetcher_config_t {
    uint8_t mode = 0;   // fetcher_mode_t
    uint8_t kinds = 0;  // kinds mask; bits above bit 2 are ignored
};
static_assert(sizeof(fetcher_config_t) == 2 && offsetof(fetcher_config_t, mode) == 0);

enum class fetcher_phase_status_t : uint8_t {
    idle = 0,
    pending = 1,
    checking = 2,
    fetching = 3,
    verifying = 4,
    downloading = 5,
    extracting = 6,
    done = 7,
    failed = 8,
    cancelled = 9,
};

// done, failed and cancelled end a phase; every other status is "running".
constexpr bool is_terminal(fetcher_phase_status_t status) {
    return status == fetcher_phase_status_t::done || status == fetcher_phase_status_t::failed ||
           status == fetcher_phase_status_t::cancelled;
}

// An error shown to the user. code is 0 for the controller's own errors, else
// the status of the step that failed (2 check, 3 fetch, 4 verification,
// 5 bundle download, 6 bundle extraction).
struct fetcher_error_t {
    uint8_t code = 0;
    std::string message;

    bool operator==(const fetcher_error_t&) const = default;
};

enum class fetcher_result_t : uint8_t {
    running = 0,  // also the value before the first run
    succeeded = 1,
    partially_failed = 2,
    failed = 3,
    cancelled = 4,
};

struct fetcher_kind_phase_t {
    bool present = false;
    fetcher_phase_status_t status = fetcher_phase_status_t::idle;
    uint64_t total = 0;    // profiles of the current step, as last reported non-zero
    uint64_t percent = 0;  // 0 to 100
    std::string current_profile;
    std::optional<fetcher_error_t> error;

    bool operator==(const fetcher_kind_phase_t&) const = default;
};

struct fetcher_production_phase_t {
    bool present = false;  // only in production runs
    fetcher_phase_status_t status = fetcher_phase_status_t::idle;
    uint64_t download_percent = 0;
    uint64_t extract_percent = 0;
    // Downloading, the bundle is whole and its installation waits for
    // another installation into the same container to end.
    bool waiting_for_installation = false;
    std::optional<fetcher_error_t> error;

    bool operator==(const fetcher_production_phase_t&) const = default;
};

struct fetcher_model_t {
    profile_update_generation_t generation = 0;
    uint8_t mode = 0;
    uint8_t kinds = 0;
    fetcher_kind_phase_t film;
    fetcher_kind_phase_t print;
    fetcher_kind_phase_t camera;
    fetcher_production_phase_t production;

    bool operator==(const fetcher_model_t&) const = default;
};

// The phase of a kind: 1 print media, 2 camera, any other value film.
fetcher_kind_phase_t& kind_phase(fetcher_model_t& model, profile_kind_t kind);
const fetcher_kind_phase_t& kind_phase(const fetcher_model_t& model, profile_kind_t kind);

// Every field of the model, then what is derived from it.
struct fetcher_snapshot_t : fetcher_model_t {
    fetcher_result_t result = fetcher_result_t::running;
    bool busy = false;
    bool can_cancel = false;  // always busy
    bool can_start = true;    // always !busy
    bool success = false;     // result is succeeded or partially_failed

    bool operator==(const fetcher_snapshot_t&) const = default;
};

enum class workflow_event_type_t : uint8_t {
    start = 0,
    cancel = 1,
    kind_transition = 2,
    kind_progress = 3,
    kind_failure = 4,
    production_transition = 5,
    download_progress = 6,
    extract_progress = 7,
    production_failure = 8,
};

// One change requested by the engine; fields an event type does not use stay
// zero or empty.
struct workflow_event_t {
    workflow_event_type_t type = workflow_event_type_t::start;
    profile_update_generation_t generation = 0;
    fetcher_config_t config;  // start
    profile_kind_t kind = profile_kind_t::film;
    fetcher_phase_status_t expected_status = fetcher_phase_status_t::idle;
    fetcher_phase_status_t new_status = fetcher_phase_status_t::idle;
    uint64_t total = 0;                     // kind_transition: new total when not 0
    uint64_t percent = 0;                   // progress events; above 100 counts as 100
    bool waiting_for_installation = false;  // download_progress
    std::string name;                       // kind_transition, kind_progress: new current_profile when not empty
    std::optional<fetcher_error_t> error;
};

// The one place where the current model and snapshot live. Invariant: after
// every change, snapshot == derive_snapshot_flags(model).
struct fetcher_snapshot_store_t {
    fetcher_snapshot_store_t();

    mutable std::mutex mutex;
    fetcher_model_t model;
    fetcher_snapshot_t snapshot;
};

struct snapshot_reduction_t {
    fetcher_model_t model;
    bool changed = false;  // the event was accepted (even when it left every value as it was)
};

void reset_snapshot_for_run(fetcher_model_t& model, const workflow_event_t& start);
bool is_kind_transition_allowed(const fetcher_model_t& model, fetcher_phase_status_t current,
                                fetcher_phase_status_t next);
fetcher_result_t snapshot_overall_state(const fetcher_model_t& model);
snapshot_reduction_t reduce_snapshot(fetcher_model_t model, const workflow_event_t& event);
fetcher_snapshot_t derive_snapshot_flags(const fetcher_model_t& model);

// Reduces a copy of the stored model under the store's lock and stores model
// and snapshot only when the event was accepted; returns whether it was.
bool apply_workflow_event(fetcher_snapshot_store_t& store, const workflow_event_t& event);
fetcher_snapshot_t capture_snapshot(const fetcher_snapshot_store_t& store);

}  // namespace vorlance::platform::fetcher
