/*
 * Puts a profile update workflow behind a QObject: calls are handed to the workflow engine, and
 * the snapshots it produces come back as Qt signals. The engine and snapshot() share store_, while
 * dispatcher_ carries service callbacks to the controller's thread through the event loop. A
 * service factory is supplied through initialize, after which start and cancel act on runs. close
 * ends this: later calls to initialize, start, cancel or close do nothing, and finished follows
 * from a queued task.
 */
#include "vorlance/platform/fetcher/FetcherController.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "vorlance/platform/fetcher/QueuedServices.h"
#include "vorlance/platform/fetcher/WorkflowEngine.h"

namespace vorlance::platform::fetcher {
namespace {

// The three signal types travel through queued connections too.
void register_meta_types() {
    // The static initialiser runs the lambda once per process, however many controllers are
    // constructed.
    static const bool registered = [] {
        qRegisterMetaType<fetcher_snapshot_t>("vorlance::platform::fetcher::fetcher_snapshot_t");
        qRegisterMetaType<fetcher_error_t>("vorlance::platform::fetcher::fetcher_error_t");
        qRegisterMetaType<fetcher_result_t>("vorlance::platform::fetcher::fetcher_result_t");
        return true;
    }();
    (void)registered;
}

}  // namespace

FetcherController::FetcherController(QObject* parent)
    : QObject(parent),
      dispatcher_(fetcher_controller_dispatcher_t::Make(this)),
      workflow_(make_workflow_state(store_, nullptr,
                                    [this](fetcher_snapshot_t snapshot) { on_snapshot(std::move(snapshot)); })) {
    register_meta_types();
}

FetcherController::~FetcherController() {
    // No queued service result may run against a half-destroyed controller:
    // the dispatcher stops first, then the workflow closes (waiting for its
    // run's operations and a delivery in progress, except on their own threads).
    dispatcher_->shutdown();
    workflow_.reset();
    dispatcher_.reset();
}

fetcher_snapshot_t FetcherController::snapshot() const {
    return capture_snapshot(store_);
}

void FetcherController::initialize(std::shared_ptr<IProfileUpdateServiceFactory> factory) {
    // The closed check comes first, so after close even a null factory is ignored instead of
    // throwing.
    if (closed_) return;
    if (!factory) throw std::invalid_argument("Fetcher service factory must not be null");
    workflow_->initialize_workflow(make_queued_factory(std::move(factory), dispatcher_));
}

profile_update_generation_t FetcherController::start(fetcher_config_t config) {
    // 0 cannot be mistaken for a run, because the reducer refuses a start event with generation 0.
    if (closed_) return 0;
    return workflow_->start_workflow_run(config);
}

bool FetcherController::cancel() {
    if (closed_) return false;
    return workflow_->cancel_workflow_run();
}

void FetcherController::close() {
    if (closed_) return;
    closed_ = true;
    // An exception from the cancellation becomes an errorOccurred signal, so closing still goes on
    // to queue finished.
    try {
        workflow_->cancel_workflow_run();
    } catch (const std::exception& e) {
        emit errorOccurred(fetcher_error_t{0, e.what()});
    } catch (...) {
        emit errorOccurred(fetcher_error_t{0, "Profile update cancellation failed"});
    }
    // Read after the cancel call, so that whatever the call wrote to the store is part of the
    // reported result.
    const fetcher_result_t result = capture_snapshot(store_).result;
    // Queued, so finished is emitted after close has returned to the event loop. If the destructor
    // shuts the dispatcher down first, the task is dropped and its raw this is not used.
    dispatcher_->post([this, result] { emit_finished(result); });
}

void FetcherController::on_snapshot(fetcher_snapshot_t snapshot) {
    deliver_snapshot_on_controller_thread(std::move(snapshot));
}

void FetcherController::deliver_snapshot_on_controller_thread(fetcher_snapshot_t snapshot) {
    emit_phase_errors(snapshot);
    emit snapshotChanged(snapshot);
}

// A failed phase keeps its error in the snapshots that follow, so a flag per phase limits
// errorOccurred to one emission for each generation. A new generation clears the four flags.
void FetcherController::emit_phase_errors(const fetcher_snapshot_t& snapshot) {
    if (snapshot.generation != error_generation_) {
        error_generation_ = snapshot.generation;
        film_error_reported_ = print_error_reported_ = camera_error_reported_ = production_error_reported_ = false;
    }
    auto report = [this](bool& reported, fetcher_phase_status_t status, const std::optional<fetcher_error_t>& error) {
        if (reported || status != fetcher_phase_status_t::failed || !error) return;
        reported = true;
        emit errorOccurred(*error);
    };
    report(film_error_reported_, snapshot.film.status, snapshot.film.error);
    report(print_error_reported_, snapshot.print.status, snapshot.print.error);
    report(camera_error_reported_, snapshot.camera.status, snapshot.camera.error);
    report(production_error_reported_, snapshot.production.status, snapshot.production.error);
}

void FetcherController::emit_finished(fetcher_result_t result) {
    emit finished(result);
}

}  // namespace vorlance::platform::fetcher
