/*
 * Holds the state machine of a profile update as a reducer: an event is applied to a copy of the
 * model and either accepted or refused. In production mode one bundle phase must finish before the
 * film, print and camera phases may be verified; otherwise the selected kinds advance
 * independently. The overall result and the button-style flags are derived from the phases, not
 * kept by hand. apply_workflow_event stores the model and its snapshot together under the store's
 * mutex, and capture_snapshot copies the snapshot under the same mutex.
 */
#include "vorlance/platform/fetcher/FetcherSnapshot.h"

#include <algorithm>
#include <utility>

namespace vorlance::platform::fetcher {
namespace {

using status_t = fetcher_phase_status_t;

constexpr bool is_production_mode(uint8_t mode) {
    return mode == static_cast<uint8_t>(fetcher_mode_t::production);
}

// Whatever is not terminal counts as running, including a pending or idle phase that has not begun
// its work.
bool is_running(status_t status) {
    return !is_terminal(status);
}

bool any_present_phase_running(const fetcher_model_t& model) {
    if (model.production.present && is_running(model.production.status)) return true;
    for (const auto* phase : {&model.film, &model.print, &model.camera}) {
        if (phase->present && is_running(phase->status)) return true;
    }
    return false;
}

uint64_t capped_percent(uint64_t percent) {
    return std::min<uint64_t>(percent, 100);
}

// The bundle decides the result until it is done; after that the kinds do. With the bundle done,
// film failed and the other two done, the result is partially_failed. If all three kinds failed it
// is failed, although the bundle itself succeeded.
fetcher_result_t production_overall_state(const fetcher_model_t& model) {
    switch (model.production.status) {
        case status_t::cancelled:
            return fetcher_result_t::cancelled;
        case status_t::failed:
            return fetcher_result_t::failed;
        case status_t::done:
            break;
        default:
            return fetcher_result_t::running;
    }
    bool any_present = false;
    bool any_failed = false;
    bool any_done = false;
    for (const auto* phase : {&model.film, &model.print, &model.camera}) {
        if (!phase->present) continue;
        any_present = true;
        if (phase->status == status_t::cancelled) return fetcher_result_t::cancelled;
        if (is_running(phase->status)) return fetcher_result_t::running;
        any_failed = any_failed || phase->status == status_t::failed;
        any_done = any_done || phase->status == status_t::done;
    }
    if (!any_present || !any_failed) return fetcher_result_t::succeeded;
    return any_done ? fetcher_result_t::partially_failed : fetcher_result_t::failed;
}

// Looks at all phases before deciding, then ranks the outcomes: running, cancelled, then failures.
// Film failed with print still fetching is therefore running, and becomes partially_failed once
// print is done.
fetcher_result_t cloud_overall_state(const fetcher_model_t& model) {
    bool any_present = false;
    bool any_cancelled = false;
    bool any_failed = false;
    bool any_done = false;
    auto consider = [&](bool present, status_t status) {
        if (!present) return false;
        any_present = true;
        any_cancelled = any_cancelled || status == status_t::cancelled;
        any_failed = any_failed || status == status_t::failed;
        any_done = any_done || status == status_t::done;
        return is_running(status);
    };
    bool running = consider(model.production.present, model.production.status);
    for (const auto* phase : {&model.film, &model.print, &model.camera}) {
        // consider must stay on the left of ||. On the right it would be skipped once a phase is
        // running, and the tallies would miss the remaining phases.
        running = consider(phase->present, phase->status) || running;
    }
    // A run that selected no kinds has nothing to do and succeeds at once. Generation 0 means no
    // run has started; it reads as running, but is not busy because no phase is present.
    if (!any_present) return model.generation != 0 ? fetcher_result_t::succeeded : fetcher_result_t::running;
    if (running) return fetcher_result_t::running;
    if (any_cancelled) return fetcher_result_t::cancelled;
    if (!any_failed) return fetcher_result_t::succeeded;
    return any_done ? fetcher_result_t::partially_failed : fetcher_result_t::failed;
}

// Events of types 2 to 8 belong to the model's own run while it is running.
bool accepts_run_event(const fetcher_model_t& model, const workflow_event_t& event) {
    // The equality drops late callbacks: after a cancel has moved the model from generation 4 to
    // 5, an event tagged 4 no longer matches.
    return event.generation != 0 && event.generation == model.generation &&
           snapshot_overall_state(model) == fetcher_result_t::running;
}

// A cancel carries its own generation, which must be higher than the model's and replaces it.
// Phases that already ended keep their status: with film done and print fetching, print alone
// turns cancelled, and so does the overall result.
bool reduce_cancel(fetcher_model_t& model, const workflow_event_t& event) {
    if (event.generation == 0 || event.generation <= model.generation) return false;
    // The second test is needed because a model without a run also reports running while having no
    // phase to cancel.
    if (snapshot_overall_state(model) != fetcher_result_t::running || !any_present_phase_running(model)) return false;
    model.generation = event.generation;
    if (model.production.present && is_running(model.production.status)) {
        model.production.status = status_t::cancelled;
    }
    for (auto* phase : {&model.film, &model.print, &model.camera}) {
        if (phase->present && is_running(phase->status)) phase->status = status_t::cancelled;
    }
    return true;
}

bool reduce_kind_event(fetcher_model_t& model, const workflow_event_t& event) {
    fetcher_kind_phase_t& phase = kind_phase(model, event.kind);
    if (!phase.present) return false;
    if (is_production_mode(model.mode) && model.production.status != status_t::done) return false;
    // The sender names the status it believes the phase has. An event from an earlier stage of the
    // same run, such as fetch progress arriving during verifying, is refused here.
    if (phase.status != event.expected_status || is_terminal(phase.status)) return false;

    switch (event.type) {
        case workflow_event_type_t::kind_failure:
            phase.status = status_t::failed;
            phase.error = event.error;
            return true;
        case workflow_event_type_t::kind_transition:
            if (!is_kind_transition_allowed(model, phase.status, event.new_status)) return false;
            phase.status = event.new_status;
            // A zero total or an empty name means not supplied, so the earlier value stays. The
            // percentage also carries over from fetching to verifying until the first verify
            // progress replaces it.
            if (event.total != 0) phase.total = event.total;
            if (!event.name.empty()) phase.current_profile = event.name;
            // The last progress report may have been below 100, so completion sets the value
            // itself.
            if (event.new_status == status_t::done) phase.percent = 100;
            return true;
        case workflow_event_type_t::kind_progress:
            if (phase.status != status_t::fetching && phase.status != status_t::verifying) return false;
            phase.percent = capped_percent(event.percent);
            if (!event.name.empty()) phase.current_profile = event.name;
            return true;
        default:
            return false;
    }
}

bool reduce_production_event(fetcher_model_t& model, const workflow_event_t& event) {
    fetcher_production_phase_t& phase = model.production;
    if (!phase.present || phase.status != event.expected_status || is_terminal(phase.status)) return false;

    switch (event.type) {
        case workflow_event_type_t::production_transition:
            // Extraction may be skipped: downloading can go straight to done, and extract_percent
            // then keeps its value.
            if (phase.status == status_t::downloading &&
                (event.new_status == status_t::extracting || event.new_status == status_t::done)) {
                phase.download_percent = 100;
                phase.waiting_for_installation = false;
                phase.status = event.new_status;
                return true;
            }
            if (phase.status == status_t::extracting && event.new_status == status_t::done) {
                phase.extract_percent = 100;
                phase.status = status_t::done;
                return true;
            }
            return false;
        case workflow_event_type_t::download_progress:
            // expected_status shows that the sender and the model agree on the status, not that
            // this event type fits it, so the type is checked separately.
            if (phase.status != status_t::downloading) return false;
            phase.download_percent = capped_percent(event.percent);
            phase.waiting_for_installation = event.waiting_for_installation;
            return true;
        case workflow_event_type_t::extract_progress:
            if (phase.status != status_t::extracting) return false;
            phase.extract_percent = capped_percent(event.percent);
            return true;
        case workflow_event_type_t::production_failure:
            phase.status = status_t::failed;
            phase.waiting_for_installation = false;
            phase.error = event.error;
            return true;
        default:
            return false;
    }
}

}  // namespace

// A kind other than print or camera selects the film phase, so an unknown value is not reported as
// an error.
fetcher_kind_phase_t& kind_phase(fetcher_model_t& model, profile_kind_t kind) {
    switch (kind) {
        case profile_kind_t::print:
            return model.print;
        case profile_kind_t::camera:
            return model.camera;
        default:
            return model.film;
    }
}

const fetcher_kind_phase_t& kind_phase(const fetcher_model_t& model, profile_kind_t kind) {
    // The cast lets both overloads share one switch. The other overload writes nothing, and the
    // reference becomes const again on return.
    return kind_phase(const_cast<fetcher_model_t&>(model), kind);
}

// Reads model while initialising snapshot, so model has to be declared before snapshot in the
// struct.
fetcher_snapshot_store_t::fetcher_snapshot_store_t() : snapshot(derive_snapshot_flags(model)) {}

void reset_snapshot_for_run(fetcher_model_t& model, const workflow_event_t& start) {
    // Starting from a fresh model drops the errors, percentages and names of the previous run.
    model = fetcher_model_t{};
    model.generation = start.generation;
    model.mode = start.config.mode;
    model.kinds = start.config.kinds & all_kinds_mask;
    const bool production = is_production_mode(model.mode);
    if (production) {
        // Production ignores the configured selection and covers all kinds.
        model.kinds = all_kinds_mask;
        model.production.present = true;
        model.production.status = status_t::downloading;
    }
    for (auto kind : {profile_kind_t::film, profile_kind_t::print, profile_kind_t::camera}) {
        fetcher_kind_phase_t& phase = kind_phase(model, kind);
        phase.present = (model.kinds & kind_bit(kind)) != 0;
        // Production kinds wait as idle until the bundle is done. Otherwise, selecting film and
        // camera makes those two pending and leaves print idle and not present.
        phase.status = phase.present && !production ? status_t::pending : status_t::idle;
    }
}

// Lists the forward steps only; failures and cancellations set the status without asking here.
// Neither mode reaches done except from verifying.
bool is_kind_transition_allowed(const fetcher_model_t& model, status_t current, status_t next) {
    if (is_production_mode(model.mode)) {
        if (model.production.status != status_t::done) return false;
        return (current == status_t::idle && next == status_t::verifying) ||
               (current == status_t::verifying && next == status_t::done);
    }
    switch (current) {
        case status_t::pending:
            return next == status_t::checking;
        case status_t::checking:
            // A check may lead straight to verifying, without a fetch.
            return next == status_t::fetching || next == status_t::verifying;
        case status_t::fetching:
            return next == status_t::verifying;
        case status_t::verifying:
            return next == status_t::done;
        default:
            return false;
    }
}

fetcher_result_t snapshot_overall_state(const fetcher_model_t& model) {
    return is_production_mode(model.mode) ? production_overall_state(model) : cloud_overall_state(model);
}

// Works on its own copy, so a refused event leaves the caller's model alone. changed means the
// event was accepted, not that a value differs: progress of 40 reported twice is accepted twice.
snapshot_reduction_t reduce_snapshot(fetcher_model_t model, const workflow_event_t& event) {
    bool changed = false;
    switch (event.type) {
        case workflow_event_type_t::start:
            // A higher generation replaces the model even in the middle of a run; a repeated or
            // older start is ignored. After a cancel with generation 5, the next start needs at
            // least 6.
            if (event.generation != 0 && event.generation > model.generation) {
                reset_snapshot_for_run(model, event);
                changed = true;
            }
            break;
        case workflow_event_type_t::cancel:
            changed = reduce_cancel(model, event);
            break;
        case workflow_event_type_t::kind_transition:
        case workflow_event_type_t::kind_progress:
        case workflow_event_type_t::kind_failure:
            changed = accepts_run_event(model, event) && reduce_kind_event(model, event);
            break;
        case workflow_event_type_t::production_transition:
        case workflow_event_type_t::download_progress:
        case workflow_event_type_t::extract_progress:
        case workflow_event_type_t::production_failure:
            changed = accepts_run_event(model, event) && reduce_production_event(model, event);
            break;
        default:
            break;
    }
    return {std::move(model), changed};
}

fetcher_snapshot_t derive_snapshot_flags(const fetcher_model_t& model) {
    fetcher_snapshot_t snapshot;
    static_cast<fetcher_model_t&>(snapshot) = model;
    snapshot.result = snapshot_overall_state(model);
    // Both conditions are needed: a model without a run has the result running, yet it must allow
    // a start.
    snapshot.busy = snapshot.result == fetcher_result_t::running && any_present_phase_running(model);
    snapshot.can_cancel = snapshot.busy;
    snapshot.can_start = !snapshot.busy;
    // A partial failure counts as success, so film failed with print done sets success.
    snapshot.success =
        snapshot.result == fetcher_result_t::succeeded || snapshot.result == fetcher_result_t::partially_failed;
    return snapshot;
}

bool apply_workflow_event(fetcher_snapshot_store_t& store, const workflow_event_t& event) {
    std::lock_guard lock(store.mutex);
    snapshot_reduction_t reduced = reduce_snapshot(store.model, event);
    if (!reduced.changed) return false;
    // The snapshot is built before the store is touched. If copying throws, the old model and
    // snapshot stay together.
    fetcher_snapshot_t snapshot = derive_snapshot_flags(reduced.model);
    store.model = std::move(reduced.model);
    store.snapshot = std::move(snapshot);
    return true;
}

fetcher_snapshot_t capture_snapshot(const fetcher_snapshot_store_t& store) {
    // The returned copy is made before the lock is released, so it cannot mix two updates.
    std::lock_guard lock(store.mutex);
    return store.snapshot;
}

}  // namespace vorlance::platform::fetcher
