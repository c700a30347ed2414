#pragma once
// The one object a user interface drives to bring the user's profiles up to
// date. It lives on the thread that created it; every signal is emitted there.
//
// Calling order: construct, initialize with a factory, connect the signals,
// start; any number of cancel and start calls; close once; destroy after
// finished has arrived. Once closed, initialize is ignored, start returns 0 and
// cancel returns false.

#include <memory>

#include <QMetaType>
#include <QObject>

#include "vorlance/platform/fetcher/FetcherSnapshot.h"
#include "vorlance/platform/fetcher/ServicePorts.h"

namespace vorlance::platform::fetcher {

class fetcher_controller_dispatcher_t;
class profile_update_workflow_t;

class FetcherController : public QObject {
    Q_OBJECT

public:
    explicit FetcherController(QObject* parent = nullptr);
    ~FetcherController() override;

    // A copy of the current snapshot; safe from any thread.
    fetcher_snapshot_t snapshot() const;

signals:
    void snapshotChanged(vorlance::platform::fetcher::fetcher_snapshot_t snapshot);
    // A phase failed (once per phase and run), or the controller's own cancellation failed (code 0).
    void errorOccurred(vorlance::platform::fetcher::fetcher_error_t error);
    // Posted once by the first close.
    void finished(vorlance::platform::fetcher::fetcher_result_t result);

public slots:
    // Throws std::invalid_argument for a null factory unless closed.
    void initialize(std::shared_ptr<vorlance::platform::fetcher::IProfileUpdateServiceFactory> factory);
    // The new run's generation; 0 once closed.
    vorlance::platform::fetcher::profile_update_generation_t start(
        vorlance::platform::fetcher::fetcher_config_t config);
    // True when an active run was cancelled.
    bool cancel();
    // Cancels a running run and posts finished with the outcome; acts once.
    void close();

private:
    void on_snapshot(fetcher_snapshot_t snapshot);
    void deliver_snapshot_on_controller_thread(fetcher_snapshot_t snapshot);
    void emit_phase_errors(const fetcher_snapshot_t& snapshot);
    void emit_finished(fetcher_result_t result);

    fetcher_snapshot_store_t store_;
    std::shared_ptr<fetcher_controller_dispatcher_t> dispatcher_;
    std::unique_ptr<profile_update_workflow_t> workflow_;
    profile_update_generation_t error_generation_ = 0;
    bool film_error_reported_ = false;
    bool print_error_reported_ = false;
    bool camera_error_reported_ = false;
    bool production_error_reported_ = false;
    bool closed_ = false;
};

}  // namespace vorlance::platform::fetcher

Q_DECLARE_METATYPE(vorlance::platform::fetcher::fetcher_snapshot_t)
Q_DECLARE_METATYPE(vorlance::platform::fetcher::fetcher_error_t)
Q_DECLARE_METATYPE(vorlance::platform::fetcher::fetcher_result_t)
