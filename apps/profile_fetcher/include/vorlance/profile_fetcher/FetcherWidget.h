#pragma once
// Sondrel's only window: the progress rows, a Close button, an OK button and
// the busy spinner, which turns where the OK button is while a run is busy.
//
// While a run is busy both buttons are disabled; after it Close is enabled,
// and OK only after a run that succeeded or partly failed. Both close the
// controller, whose finished signal ends the program.
//
// Errors are shown one at a time: an error waits 333 ms before its box opens,
// and one that arrives within that time, or while a box is open, replaces it,
// so a burst shows only its newest error (333 ms after the last arrival, or
// after the open box closes).

#include <QPushButton>
#include <QTimer>

#include <cstdint>
#include <optional>

#include "vorlance/platform/fetcher/FetcherController.h"
#include "vorlance/profile_fetcher/AppWidget.h"

class QGridLayout;
class ProgressWidget;

class FetcherWidget : public AppWidget {
    Q_OBJECT

public:
    // A window without parent. controller may be null (the buttons then do nothing).
    FetcherWidget(uint8_t kinds, vorlance::platform::fetcher::FetcherController* controller,
                  const QString& site_url = QString());
    ~FetcherWidget() override;

    void applySnapshot(const vorlance::platform::fetcher::fetcher_snapshot_t& snapshot);
    // Queues the error for its box.
    void showError(const vorlance::platform::fetcher::fetcher_error_t& error);
    // The timer's slot: shows the pending error, if any and no box is open.
    void showPendingError();
    // Shows one error in a modal box; returns once the user closed it.
    void presentError(const vorlance::platform::fetcher::fetcher_error_t& error);

    QPushButton* close_button;
    QPushButton* ok_button;
    ProgressWidget* progress;
    QTimer* error_timer;

private:
    vorlance::platform::fetcher::FetcherController* controller_;
    const uint8_t kinds_;
    QGridLayout* main_grid_;
    QGridLayout* button_grid_;
    std::optional<vorlance::platform::fetcher::fetcher_error_t> pending_error_;
    bool error_box_open_ = false;
};

namespace vorlance::profile_fetcher {

inline constexpr int error_delay_ms = 333;
inline constexpr const char* error_box_title = "Sondrel Error\n";
inline constexpr const char* unknown_error_text = "Unknown profile update error";

}  // namespace vorlance::profile_fetcher
