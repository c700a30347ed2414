/*
 * Builds the window that follows a FetcherController: progress rows on top, below them Close and,
 * in one shared cell, OK and the spinner. Each snapshot drives the spinner and the buttons, and
 * both buttons close the controller. Errors take a slower path: showError stores the latest one, a
 * single-shot timer waits, and showPendingError opens the box, so a quick burst of errors ends in
 * one box.
 */
#include "vorlance/profile_fetcher/FetcherWidget.h"

#include <QGridLayout>

#include "vorlance/profile_fetcher/ProgressWidget.h"

using namespace vorlance::profile_fetcher;
using vorlance::platform::fetcher::fetcher_error_t;
using vorlance::platform::fetcher::fetcher_snapshot_t;
using vorlance::platform::fetcher::FetcherController;

FetcherWidget::FetcherWidget(uint8_t kinds, FetcherController* controller, const QString& site_url)
    : AppWidget(site_url, nullptr),
      close_button(new QPushButton(QStringLiteral("Close"))),
      ok_button(new QPushButton(QStringLiteral(" OK "))),
      progress(nullptr),
      error_timer(nullptr),
      controller_(controller),
      kinds_(kinds),
      main_grid_(new QGridLayout()) {
    progress = new ProgressWidget(kinds_, controller_, site_url, this);
    button_grid_ = new QGridLayout();
    error_timer = new QTimer(this);
    close_button->setObjectName(QStringLiteral("fetcherCloseButton"));
    ok_button->setObjectName(QStringLiteral("fetcherOkButton"));
    spinner->setObjectName(QStringLiteral("fetcherSpinner"));

    main_grid_->setContentsMargins(0, 0, 0, 25);
    setLayout(main_grid_);

    // The spinner and the OK button share one place.
    button_grid_->addWidget(close_button, 0, 0, Qt::AlignLeft);
    button_grid_->addWidget(spinner, 0, 1, Qt::AlignRight);
    button_grid_->addWidget(ok_button, 0, 1, Qt::AlignRight);
    // With the movie not running, a first hideSpinner returns without starting a fade.
    spinner->stop();
    button_grid_->setContentsMargins(50, 5, 50, 0);

    main_grid_->addWidget(progress, 0, 0);
    main_grid_->addLayout(button_grid_, 1, 0);
    // An explicit hide outlasts the window's own show, so the spinner stays out of sight until
    // showSpinner shows it.
    spinner->hide();

    for (QPushButton* button : {close_button, ok_button}) {
        connect(button, &QPushButton::released, this, [this] {
            if (controller_) controller_->close();
        });
    }
    if (controller_) {
        connect(controller_, &FetcherController::snapshotChanged, this,
                [this](const fetcher_snapshot_t& snapshot) { applySnapshot(snapshot); });
        connect(controller_, &FetcherController::errorOccurred, this,
                [this](fetcher_error_t error) { showError(error); });
    }

    error_timer->setSingleShot(true);
    error_timer->setInterval(error_delay_ms);
    connect(error_timer, &QTimer::timeout, this, &FetcherWidget::showPendingError);

    applySnapshot(controller_ ? controller_->snapshot() : fetcher_snapshot_t{});
}

FetcherWidget::~FetcherWidget() = default;

void FetcherWidget::applySnapshot(const fetcher_snapshot_t& snapshot) {
    if (snapshot.can_cancel) {
        // The list of widgets to disable is empty because the buttons' enabled state follows the
        // snapshot below, not the fades.
        showSpinner(ok_button, {});
    } else {
        hideSpinner(ok_button, {});
    }
    close_button->setEnabled(snapshot.can_start);
    ok_button->setEnabled(snapshot.success);
}

// A new error replaces the waiting one and restarts the delay. While a box is open the error is
// only stored, and showPendingError starts the timer once the box has closed.
void FetcherWidget::showError(const fetcher_error_t& error) {
    pending_error_ = error;
    if (!error_box_open_) error_timer->start();
}

void FetcherWidget::showPendingError() {
    if (error_box_open_ || !pending_error_) return;
    // Taken out before the box opens: errors can arrive while it is up, and a reset afterwards
    // would lose them.
    const fetcher_error_t error = std::move(*pending_error_);
    pending_error_.reset();
    error_box_open_ = true;
    presentError(error);
    error_box_open_ = false;
    if (pending_error_) error_timer->start();
}

void FetcherWidget::presentError(const fetcher_error_t& error) {
    const QString message =
        error.message.empty() ? QString::fromLatin1(unknown_error_text) : QString::fromStdString(error.message);
    // The qualified name is needed, as this class's own showError hides the base's version with
    // two texts.
    AppWidget::showError(message, QString::fromLatin1(error_box_title));
}
