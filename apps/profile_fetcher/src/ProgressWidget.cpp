/*
 * Turns a fetcher snapshot into three rows of title, count, profile text and percentage, and
 * writes them to labels and bars. make_progress_rows builds each row from its kind's own phase,
 * then lets the bundle's progress overwrite the row of one enabled kind. The row functions touch
 * no widgets until apply_progress_row. ProgressWidget creates the widgets, places those of the
 * enabled kinds and repeats the whole path for each snapshot. Rows and widgets are both indexed by
 * the numeric value of the kind.
 */
#include "vorlance/profile_fetcher/ProgressWidget.h"

#include <QGridLayout>
#include <QLabel>

#include <algorithm>

namespace vorlance::profile_fetcher {

using platform::fetcher::fetcher_kind_phase_t;
using platform::fetcher::fetcher_production_phase_t;
using platform::fetcher::fetcher_snapshot_t;
using platform::fetcher::kind_bit;
using platform::fetcher::profile_kind_t;
using status_t = platform::fetcher::fetcher_phase_status_t;

namespace {

const QString checking_status = QStringLiteral("checking status");
const QString not_available = QStringLiteral("n/a");
const QString up_to_date = QStringLiteral("Up to date");
const QString downloading_bundle = QStringLiteral("downloading profiles bundle");
const QString extracting_bundle = QStringLiteral("extracting profiles bundle");
const QString waiting_for_installation = QStringLiteral("waiting for another installation to finish");

QString kind_noun(profile_kind_t kind) {
    switch (kind) {
        case profile_kind_t::print:
            return QStringLiteral("Print Media");
        case profile_kind_t::camera:
            return QStringLiteral("Cameras");
        default:
            return QStringLiteral("Films");
    }
}

// Rule D: whichever bundle step has begun, with its percentage.
void show_bundle_step(progress_row_t& row, const fetcher_production_phase_t& production) {
    // An extract_percent of 0 counts as not begun: with 100 downloaded and 0 extracted, the row
    // still reads as downloading, at 100.
    if (production.extract_percent != 0) {
        row.profile_text = extracting_bundle;
        row.percent = production.extract_percent;
    } else {
        row.profile_text = downloading_bundle;
        row.percent = production.download_percent;
    }
}

// Used where the row reports the bundle, to which a kind's title and count do not apply.
void clear_heading(progress_row_t& row) {
    row.title.clear();
    row.count_text.clear();
}

}  // namespace

// Starts from "checking status" and "n/a", which each status below replaces only where it has
// something better. A status without a case, such as idle, keeps both texts.
progress_row_t make_progress_row(profile_kind_t kind, const fetcher_kind_phase_t& phase) {
    progress_row_t row;
    row.count_text = checking_status;
    row.profile_text = not_available;
    row.percent = phase.percent;
    const QString number = QString::number(phase.total);
    const QString name = QString::fromStdString(phase.current_profile);

    // The title depends on more than the status: a film phase that is fetching reads "New Films:",
    // one that is done reads "Verify Films:", and so does a failed one whose error code is 4.
    const bool verification = phase.status == status_t::verifying || phase.status == status_t::done ||
                              (phase.error && phase.error->code == 4);
    row.title =
        (verification ? QStringLiteral("Verify ") : QStringLiteral("New ")) + kind_noun(kind) + QLatin1Char(':');

    switch (phase.status) {
        case status_t::fetching:
            row.count_text = number;
            if (!name.isEmpty()) row.profile_text = name;
            break;
        case status_t::verifying:
        case status_t::done:
            row.count_text = number;
            // No name and a total of 0 gives "Up to date"; no name and a total of 3 shows the
            // count 3 beside "n/a".
            if (!name.isEmpty()) {
                row.profile_text = name;
            } else if (phase.total == 0) {
                row.profile_text = up_to_date;
            }
            break;
        // A failure without an error record is treated like code 2: the count stays at "checking
        // status".
        case status_t::failed:
            // A failed check has no count to show.
            if (phase.error && phase.error->code != 2) row.count_text = number;
            if (!name.isEmpty()) row.profile_text = name;
            break;
        case status_t::cancelled:
            // A total of 0 leaves "checking status" in place, so a cancelled phase does not show a
            // bare 0.
            if (phase.total != 0) row.count_text = number;
            if (!name.isEmpty()) row.profile_text = name;
            break;
        default:
            break;
    }
    return row;
}

// Picks the one row that shows the bundle. The order matches placed_kinds, so it is the topmost
// block on screen: camera when camera and print are enabled, film whenever film is. With no kind
// enabled there is no target.
std::optional<profile_kind_t> production_target_kind(uint8_t kinds) {
    for (profile_kind_t kind : {profile_kind_t::film, profile_kind_t::camera, profile_kind_t::print}) {
        if ((kinds & kind_bit(kind)) != 0) return kind;
    }
    return std::nullopt;
}

void apply_production_progress(progress_row_t& row, const fetcher_kind_phase_t& kind_phase,
                               const fetcher_production_phase_t& production) {
    switch (production.status) {
        case status_t::done:
            // A finished bundle stays on show until the kind has progress of its own. While the
            // kind is idle the heading is blank; while it verifies at 0 percent with no profile
            // name, its title and count stay above the bundle step. From the first name or percent
            // on, the kind's own row is left alone.
            if (kind_phase.status == status_t::idle) {
                clear_heading(row);
                show_bundle_step(row, production);
            } else if (kind_phase.status == status_t::verifying && kind_phase.percent == 0 &&
                       kind_phase.current_profile.empty()) {
                show_bundle_step(row, production);
            }
            break;
        case status_t::downloading:
            clear_heading(row);
            row.profile_text = production.waiting_for_installation ? waiting_for_installation : downloading_bundle;
            row.percent = production.download_percent;
            break;
        case status_t::extracting:
            clear_heading(row);
            row.profile_text = extracting_bundle;
            row.percent = production.extract_percent;
            break;
        case status_t::failed:
            clear_heading(row);
            // Error code 6 selects the extraction text and percentage; other codes, or no error
            // record, select the download. The cancelled case below has no code to go by and looks
            // at the percentages instead.
            if (production.error && production.error->code == 6) {
                row.profile_text = extracting_bundle;
                row.percent = production.extract_percent;
            } else {
                row.profile_text = downloading_bundle;
                row.percent = production.download_percent;
            }
            break;
        case status_t::cancelled:
            clear_heading(row);
            show_bundle_step(row, production);
            break;
        default:
            break;
    }
}

std::array<progress_row_t, 3> make_progress_rows(const fetcher_snapshot_t& snapshot, uint8_t kinds) {
    std::array<progress_row_t, 3> rows;
    for (profile_kind_t kind : {profile_kind_t::film, profile_kind_t::print, profile_kind_t::camera}) {
        // The kind's value is the index, so the values of the three kinds must stay below 3.
        // Disabled kinds get a row too.
        rows[size_t(kind)] = make_progress_row(kind, kind_phase(snapshot, kind));
    }
    if (snapshot.production.present) {
        if (const auto target = production_target_kind(kinds)) {
            apply_production_progress(rows[size_t(*target)], kind_phase(snapshot, *target), snapshot.production);
        }
    }
    return rows;
}

void apply_progress_row(const progress_row_t& row, QLabel* title, QLabel* count, QLabel* profile, QProgressBar* bar) {
    title->setText(row.title);
    count->setText(row.count_text);
    profile->setText(row.profile_text);
    // The bar ignores a value outside its range, so the percentage is limited first: 250 on a
    // maximum of 100 shows 100. Comparing as 64-bit values before the cast keeps a huge number
    // from wrapping into a small int, and the lower bound of 0 keeps a negative maximum from
    // turning huge.
    const uint64_t maximum = uint64_t(std::max(bar->maximum(), 0));
    bar->setValue(int(std::min(row.percent, maximum)));
}

}  // namespace vorlance::profile_fetcher

using namespace vorlance::profile_fetcher;
using vorlance::platform::fetcher::fetcher_snapshot_t;
using vorlance::platform::fetcher::FetcherController;
using vorlance::platform::fetcher::kind_bit;
using vorlance::platform::fetcher::profile_kind_t;

namespace {

struct kind_texts_t {
    profile_kind_t kind;
    const char* title;
    const char* name;  // object name stem
};

// In the order the blocks are placed, top to bottom.
constexpr kind_texts_t placed_kinds[] = {
    {profile_kind_t::film, "New Films:", "film"},
    {profile_kind_t::camera, "New Cameras:", "camera"},
    {profile_kind_t::print, "New Print Media:", "print"},
};

QLabel* make_label(const QString& text, const QString& object_name = QString()) {
    auto* label = new QLabel();
    // Profile names come from the update service: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (!object_name.isEmpty()) label->setObjectName(object_name);
    return label;
}

}  // namespace

ProgressWidget::ProgressWidget(uint8_t kinds, FetcherController* controller, const QString& site_url, QWidget* parent)
    : WidgetLayer(site_url, parent), controller_(controller), kinds_(kinds) {
    // Widgets are made for disabled kinds as well, so applySnapshot can write to all three sets
    // without null checks.
    for (const kind_texts_t& k : placed_kinds) {
        const QString stem = QString::fromLatin1(k.name);
        kind_widgets_t& w = widgets_[size_t(k.kind)];
        w.title = make_label(QString::fromLatin1(k.title), stem + QStringLiteral("UpdateLabel"));
        w.count = make_label(QStringLiteral("checking status"), stem + QStringLiteral("UpdateCountLabel"));
    }
    for (const kind_texts_t& k : placed_kinds) {
        const QString stem = QString::fromLatin1(k.name);
        kind_widgets_t& w = widgets_[size_t(k.kind)];
        w.progress = make_label(QStringLiteral("Progress:"));
        w.profile = make_label(QStringLiteral("n/a"), stem + QStringLiteral("CurrentProfileLabel"));
        w.bar = new ProgressBar();
        w.bar->setObjectName(stem + QStringLiteral("ProgressBar"));
    }

    // Block n takes content rows 2n and 2n + 1: film 0 and 1, camera 2 and 3, print 4 and 5.
    for (size_t n = 0; n < std::size(placed_kinds); ++n) {
        const profile_kind_t kind = placed_kinds[n].kind;
        kind_widgets_t& w = widgets_[size_t(kind)];
        w.grid = new QGridLayout();
        w.grid->setColumnMinimumWidth(0, 90);
        w.grid->setColumnMinimumWidth(1, 400);
        w.grid->setColumnStretch(1, 2);
        w.grid->setContentsMargins(0, kind == profile_kind_t::film ? 0 : 10, 0, 0);
        // Skipping here leaves this kind's grid, labels and bar without a parent, which is how the
        // destructor recognises what it must delete.
        if ((kinds_ & kind_bit(kind)) == 0) continue;

        const bool films = kind == profile_kind_t::film;
        const Qt::Alignment left = films ? Qt::AlignRight | Qt::AlignVCenter : Qt::Alignment(Qt::AlignRight);
        const Qt::Alignment right = films ? Qt::AlignLeft | Qt::AlignVCenter : Qt::Alignment(Qt::AlignLeft);
        w.grid->addWidget(w.title, 0, 0, left);
        w.grid->addWidget(w.count, 0, 1, right);
        w.grid->addWidget(w.progress, 1, 0, left);
        w.grid->addWidget(w.profile, 1, 1, right);
        // Fixed rows: a disabled kind above leaves its rows empty.
        content_grid->addLayout(w.grid, int(2 * n), 0);
        content_grid->addWidget(w.bar, int(2 * n + 1), 0);
    }

    if (controller_) {
        connect(controller_, &FetcherController::snapshotChanged, this,
                [this](const fetcher_snapshot_t& snapshot) { applySnapshot(snapshot); });
        // Must come after the loops above, since writing a row dereferences every label and bar.
        // Without a controller the initial texts stay.
        applySnapshot(controller_->snapshot());
    }
}

ProgressWidget::~ProgressWidget() {
    // What a disabled kind never placed belongs to no one else.
    for (kind_widgets_t& w : widgets_) {
        for (QWidget* widget :
             {static_cast<QWidget*>(w.title), static_cast<QWidget*>(w.count), static_cast<QWidget*>(w.progress),
              static_cast<QWidget*>(w.profile), static_cast<QWidget*>(w.bar)}) {
            if (widget->parent() == nullptr) delete widget;
        }
        if (w.grid->parent() == nullptr) delete w.grid;
    }
}

const ProgressWidget::kind_widgets_t& ProgressWidget::widgets(profile_kind_t kind) const {
    // The remainder keeps the index inside the array for an out-of-range kind: a value of 3 yields
    // entry 0.
    return widgets_[size_t(kind) % widgets_.size()];
}

void ProgressWidget::applySnapshot(const fetcher_snapshot_t& snapshot) {
    const auto rows = make_progress_rows(snapshot, kinds_);
    for (const kind_texts_t& k : placed_kinds) {
        const kind_widgets_t& w = widgets_[size_t(k.kind)];
        apply_progress_row(rows[size_t(k.kind)], w.title, w.count, w.profile, w.bar);
    }
}
