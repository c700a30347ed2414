#pragma once
// The body of Sondrel's window: one block per enabled kind of profile (films,
// then cameras, then print media), each with a title, a count, the profile
// being worked on and a progress bar, following the controller's snapshots.
//
// The texts come from a pure row model, so what a phase shows can be read off
// a table:
//   status            count               profile
//   idle .. checking  "checking status"   "n/a"
//   fetching          total               name, else "n/a"
//   verifying         total               name, else "Up to date" when total is 0
//   done              total               name, else "Up to date" when total is 0, else "n/a"
//   failed            total unless the check failed; name, else "n/a"
//   cancelled         total when not 0;  name, else "n/a"
// The title reads "Verify ...:" while verifying, when done, and after a failed
// verification, else "New ...:". In a production run the bundle's download and
// extraction are shown in the row of the first enabled kind.

#include <QProgressBar>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

#include "vorlance/platform/fetcher/FetcherController.h"
#include "vorlance/profile_fetcher/WidgetLayer.h"

class QGridLayout;
class QLabel;

class ProgressBar : public QProgressBar {
public:
    ProgressBar() : QProgressBar(nullptr) {}
};

namespace vorlance::profile_fetcher {

struct progress_row_t {
    QString title;
    QString count_text;
    QString profile_text;
    uint64_t percent = 0;

    bool operator==(const progress_row_t&) const = default;
};

// The row of one kind's phase.
progress_row_t make_progress_row(platform::fetcher::profile_kind_t kind,
                                 const platform::fetcher::fetcher_kind_phase_t& phase);

// The kind whose row carries the bundle's progress: the first enabled one in
// the order films, cameras, print media; none when the mask enables none.
std::optional<platform::fetcher::profile_kind_t> production_target_kind(uint8_t kinds);

// Lets the bundle phase replace parts of the target kind's row.
void apply_production_progress(progress_row_t& row, const platform::fetcher::fetcher_kind_phase_t& kind_phase,
                               const platform::fetcher::fetcher_production_phase_t& production);

// The three rows of a snapshot, indexed by kind (film, print media, camera),
// with the bundle's progress applied for a window that shows `kinds`.
std::array<progress_row_t, 3> make_progress_rows(const platform::fetcher::fetcher_snapshot_t& snapshot, uint8_t kinds);

// Sets the three labels' texts and the bar's value, capped at its maximum.
void apply_progress_row(const progress_row_t& row, QLabel* title, QLabel* count, QLabel* profile, QProgressBar* bar);

}  // namespace vorlance::profile_fetcher

class ProgressWidget : public WidgetLayer {
    Q_OBJECT

public:
    // controller may be null (nothing is followed then).
    ProgressWidget(uint8_t kinds, vorlance::platform::fetcher::FetcherController* controller, const QString& site_url,
                   QWidget* parent = nullptr);
    ~ProgressWidget() override;

    void applySnapshot(const vorlance::platform::fetcher::fetcher_snapshot_t& snapshot);

    struct kind_widgets_t {
        QLabel* title;
        QLabel* count;
        QLabel* progress;  // "Progress:"
        QLabel* profile;
        ProgressBar* bar;
        QGridLayout* grid;
    };
    // Indexed by kind: film, print media, camera. A disabled kind's widgets
    // exist (and are updated) but are never placed.
    const kind_widgets_t& widgets(vorlance::platform::fetcher::profile_kind_t kind) const;

private:
    vorlance::platform::fetcher::FetcherController* controller_;
    const uint8_t kinds_;
    std::array<kind_widgets_t, 3> widgets_;
};
