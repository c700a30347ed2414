// The progress rows: the row model and the bundle's replacements as pure
// tables, then the widget's blocks, names, placement and bars.

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QTest>

#include "TestApplication.h"
#include "vorlance/platform/fetcher/FetcherController.h"
#include "vorlance/profile_fetcher/ProgressWidget.h"

namespace vorlance::profile_fetcher {
namespace {

using platform::fetcher::fetcher_error_t;
using platform::fetcher::fetcher_kind_phase_t;
using platform::fetcher::fetcher_production_phase_t;
using platform::fetcher::fetcher_snapshot_t;
using K = platform::fetcher::profile_kind_t;
using S = platform::fetcher::fetcher_phase_status_t;
using ui::testing::TestApplication;

// An error_code of -1 leaves the phase without an error, which differs from an error with code 0.
// Any code from 0 up is stored with a fixed message.
fetcher_kind_phase_t phase(S status, uint64_t total = 0, const std::string& name = "", int error_code = -1,
                           uint64_t percent = 0) {
    fetcher_kind_phase_t p;
    p.present = true;
    p.status = status;
    p.total = total;
    p.current_profile = name;
    p.percent = percent;
    if (error_code >= 0) p.error = fetcher_error_t{uint8_t(error_code), "failed"};
    return p;
}

// The status chooses between the "New" and "Verify" headings, and the total and name fill the
// rest. Up to checking, total and name are ignored: pending with 4 and "Kodak" still reads
// "checking status" and "n/a". "Up to date" needs a total of 0 in verifying or done. For a failure
// the error code tells the stage: 2 is the check, 3 the fetch and 4 the verification, and without
// an error it counts as a check.
TEST(ProgressRow, TextsByKindStatusTotalNameAndError) {
    struct Case {
        K kind;
        fetcher_kind_phase_t phase;
        const char* title;
        const char* count;
        const char* profile;
    };
    const Case cases[] = {
        {K::film, phase(S::idle), "New Films:", "checking status", "n/a"},
        {K::print, phase(S::pending, 4, "Kodak"), "New Print Media:", "checking status", "n/a"},
        {K::camera, phase(S::checking, 4), "New Cameras:", "checking status", "n/a"},
        {K::film, phase(S::fetching, 12, "Portra 400"), "New Films:", "12", "Portra 400"},
        {K::film, phase(S::fetching, 12), "New Films:", "12", "n/a"},
        {K::film, phase(S::verifying, 0), "Verify Films:", "0", "Up to date"},
        {K::print, phase(S::verifying, 5), "Verify Print Media:", "5", "n/a"},
        {K::camera, phase(S::verifying, 5, "Alexa"), "Verify Cameras:", "5", "Alexa"},
        {K::film, phase(S::done, 0), "Verify Films:", "0", "Up to date"},
        {K::film, phase(S::done, 3), "Verify Films:", "3", "n/a"},
        {K::camera, phase(S::done, 3, "Venice"), "Verify Cameras:", "3", "Venice"},
        // A failed check has no count; a failed fetch or verification has.
        {K::film, phase(S::failed, 7, "", 2), "New Films:", "checking status", "n/a"},
        {K::film, phase(S::failed, 7, "Ektar", 3), "New Films:", "7", "Ektar"},
        {K::print, phase(S::failed, 7, "", 4), "Verify Print Media:", "7", "n/a"},
        {K::camera, phase(S::failed, 7), "New Cameras:", "checking status", "n/a"},
        {K::film, phase(S::cancelled, 0), "New Films:", "checking status", "n/a"},
        {K::film, phase(S::cancelled, 9, "Vision3"), "New Films:", "9", "Vision3"},
        // Whatever a service sends as a name is shown as it is.
        {K::film, phase(S::fetching, 1, "<b>Bold</b> & Co"), "New Films:", "1", "<b>Bold</b> & Co"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.kind)) + " status " + std::to_string(int(c.phase.status)) + " total " +
                     std::to_string(c.phase.total));
        fetcher_kind_phase_t p = c.phase;
        // Every case gets the same percentage to show that it's passed through whatever the
        // status; capping is left to the step that fills the bar.
        p.percent = 42;
        const progress_row_t row = make_progress_row(c.kind, p);
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.count_text, c.count);
        EXPECT_EQ(row.profile_text, c.profile);
        EXPECT_EQ(row.percent, 42u);
    }
}

// Window order is films, cameras, print media, which isn't the order of the mask bits. Mask 6 has
// print media (2) and cameras (4), and cameras win although their bit is higher. An empty mask has
// no target.
TEST(ProgressRow, TheBundleTakesTheFirstEnabledKindInWindowOrder) {
    EXPECT_EQ(production_target_kind(7), K::film);
    EXPECT_EQ(production_target_kind(1 | 2), K::film);
    EXPECT_EQ(production_target_kind(2 | 4), K::camera);
    EXPECT_EQ(production_target_kind(4), K::camera);
    EXPECT_EQ(production_target_kind(2), K::print);
    EXPECT_EQ(production_target_kind(0), std::nullopt);
}

// The bundle has no row of its own, so its progress is written over the row of the target kind.
// While it's under way, the heading and count are blanked and the percentage is that of the
// current stage. A failure takes its stage from the error code, 5 for downloading and 6 for
// extracting. A cancelled bundle has none, so the extraction percentage decides: 20 means
// extracting, 0 means downloading.
TEST(ProgressRow, BundleProgressReplacesPartsOfTheTargetRow) {
    struct Case {
        S bundle;
        uint64_t download, extract;
        int error_code;
        fetcher_kind_phase_t kind;
        const char* title;  // nullptr: the row's own
        const char* count;
        const char* profile;
        uint64_t percent;
    };
    // Marks the cells where the row must keep the text it had before the bundle was applied.
    const char* own = nullptr;
    const Case cases[] = {
        {S::downloading, 35, 0, -1, phase(S::idle), "", "", "downloading profiles bundle", 35},
        {S::extracting, 100, 60, -1, phase(S::idle), "", "", "extracting profiles bundle", 60},
        {S::failed, 80, 0, 5, phase(S::idle), "", "", "downloading profiles bundle", 80},
        {S::failed, 100, 40, 6, phase(S::idle), "", "", "extracting profiles bundle", 40},
        {S::cancelled, 100, 20, -1, phase(S::idle), "", "", "extracting profiles bundle", 20},
        {S::cancelled, 10, 0, -1, phase(S::idle), "", "", "downloading profiles bundle", 10},
        // Done: an idle kind still shows the bundle; a verification that has
        // not reported yet keeps its heading; one under way is its own.
        {S::done, 100, 100, -1, phase(S::idle), "", "", "extracting profiles bundle", 100},
        {S::done, 100, 0, -1, phase(S::idle), "", "", "downloading profiles bundle", 100},
        {S::done, 100, 100, -1, phase(S::verifying, 4), own, own, "extracting profiles bundle", 100},
        {S::done, 100, 100, -1, phase(S::verifying, 4, "Portra", -1, 25), own, own, "Portra", 25},
        {S::done, 100, 100, -1, phase(S::verifying, 4, "", -1, 25), own, own, "n/a", 25},
        {S::done, 100, 100, -1, phase(S::done, 4), own, own, "n/a", 0},
        {S::idle, 50, 0, -1, phase(S::idle), own, own, "n/a", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bundle " + std::to_string(int(c.bundle)) + " kind " + std::to_string(int(c.kind.status)));
        fetcher_production_phase_t production;
        production.present = true;
        production.status = c.bundle;
        production.download_percent = c.download;
        production.extract_percent = c.extract;
        // As in phase, -1 means that no error is set.
        if (c.error_code >= 0) production.error = fetcher_error_t{uint8_t(c.error_code), "bundle"};
        // Kept as the reference for unchanged cells, because apply_production_progress changes the
        // row in place. It's given the kind's phase as well, since after a finished bundle that
        // phase decides who owns the row: verifying with neither name nor percentage shows the
        // bundle at 100, but a percentage of 25 alone hands the row back.
        const progress_row_t before = make_progress_row(K::film, c.kind);
        progress_row_t row = before;
        apply_production_progress(row, c.kind, production);
        EXPECT_EQ(row.title, c.title ? QString(c.title) : before.title);
        EXPECT_EQ(row.count_text, c.count ? QString(c.count) : before.count_text);
        EXPECT_EQ(row.profile_text, c.profile);
        EXPECT_EQ(row.percent, c.percent);
    }
}

// Mask 2 makes print media the target, so the bundle text goes there and the film row stays as it
// was. The rows are indexed by the value of the kind, not by their place in the window.
TEST(ProgressRow, ProductionRunWithOnlyPrintMediaShowsTheBundleInThatRow) {
    fetcher_snapshot_t snapshot;
    snapshot.production.present = true;
    snapshot.production.status = S::downloading;
    snapshot.production.download_percent = 12;
    const auto rows = make_progress_rows(snapshot, 2);
    EXPECT_EQ(rows[size_t(K::print)].profile_text, "downloading profiles bundle");
    EXPECT_EQ(rows[size_t(K::print)].title, "");
    EXPECT_EQ(rows[size_t(K::print)].count_text, "");
    EXPECT_EQ(rows[size_t(K::print)].percent, 12u);
    EXPECT_EQ(rows[size_t(K::film)].title, "New Films:") << "not the first kind when films are off";
    // With mask 0 nothing is replaced, even though the bundle is downloading, and the film row
    // equals the one built from its phase alone.
    EXPECT_EQ(make_progress_rows(snapshot, 0)[0], make_progress_row(K::film, snapshot.film)) << "no target at all";
}

// The application object comes first because Qt widgets can't be created without one.
TEST(ProgressRow, BarsAreCappedAtTheirMaximum) {
    TestApplication app("Vorlance Profiles: test");
    QLabel title, count, profile;
    ProgressBar bar;
    // The last value checks that the cap is applied before the 64-bit percentage is narrowed to
    // int: the low 32 bits of 2 to the power of 40 are all zero, so narrowing first would show 0
    // instead of 100.
    for (const auto& [percent, shown] :
         {std::pair<uint64_t, int>{0, 0}, {55, 55}, {100, 100}, {101, 100}, {uint64_t(1) << 40, 100}}) {
        progress_row_t row{"Verify Films:", "3", "Portra", percent};
        apply_progress_row(row, &title, &count, &profile, &bar);
        EXPECT_EQ(bar.value(), shown) << percent;
    }
    // The texts are the same in every pass, so one look after the loop is enough.
    EXPECT_EQ(title.text(), "Verify Films:");
    EXPECT_EQ(count.text(), "3");
    EXPECT_EQ(profile.text(), "Portra");
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 100);
}

// --- the widget -------------------------------------------------------------

TEST(ProgressWidget, ObjectNamesAndInitialTexts) {
    TestApplication app("Vorlance Profiles: test");
    // A controller that has not run: its snapshot is applied once at construction.
    platform::fetcher::FetcherController controller;
    // Mask 7 places all three blocks, and the phases of a controller without a run give the "New"
    // headings, no counts and no names.
    ProgressWidget widget(7, &controller, "https://www.example.com");
    EXPECT_EQ(QString(widget.metaObject()->className()), "ProgressWidget");
    struct Case {
        const char* name;
        const char* text;
    };
    const Case labels[] = {
        {"filmUpdateLabel", "New Films:"},        {"filmUpdateCountLabel", "checking status"},
        {"cameraUpdateLabel", "New Cameras:"},    {"cameraUpdateCountLabel", "checking status"},
        {"printUpdateLabel", "New Print Media:"}, {"printUpdateCountLabel", "checking status"},
        {"filmCurrentProfileLabel", "n/a"},       {"cameraCurrentProfileLabel", "n/a"},
        {"printCurrentProfileLabel", "n/a"},
    };
    // The lookup goes by object name through the whole widget tree, so these names are fixed
    // points that can't be changed on one side only. It gives null when nothing matches, hence the
    // ASSERT before the label is used.
    for (const Case& c : labels) {
        auto* label = widget.findChild<QLabel*>(c.name);
        ASSERT_NE(label, nullptr) << c.name;
        EXPECT_EQ(label->text(), c.text) << c.name;
        // Profile names come from a service and may hold markup, which plain text shows literally.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << c.name;
    }
    for (const char* name : {"filmProgressBar", "cameraProgressBar", "printProgressBar"}) {
        auto* bar = widget.findChild<QProgressBar*>(name);
        ASSERT_NE(bar, nullptr) << name;
        EXPECT_EQ(bar->value(), 0) << name;
    }
    int progress_labels = 0;
    // These captions are counted by their text; each match adds 1.
    for (QLabel* label : widget.findChildren<QLabel*>()) progress_labels += label->text() == "Progress:";
    EXPECT_EQ(progress_labels, 3);
}

TEST(ProgressWidget, BlocksInFilmsCamerasPrintMediaOrderWithTheirGrids) {
    TestApplication app("Vorlance Profiles: test");
    // The widget can be built without a controller; the layout doesn't depend on one.
    ProgressWidget widget(7, nullptr, "");
    QGridLayout& content = *widget.content_grid;
    const K order[] = {K::film, K::camera, K::print};
    // Block n takes two rows of the content grid, 2n for its labels and 2n + 1 for its bar.
    // Cameras, with n = 1, are in rows 2 and 3, and print media in rows 4 and 5.
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const auto& w = widget.widgets(order[n]);
        ASSERT_NE(content.itemAtPosition(2 * n, 0), nullptr);
        EXPECT_EQ(content.itemAtPosition(2 * n, 0)->layout(), w.grid);
        EXPECT_EQ(content.itemAtPosition(2 * n + 1, 0)->widget(), w.bar);
        QGridLayout& grid = *w.grid;
        EXPECT_EQ(grid.columnMinimumWidth(0), 90);
        EXPECT_EQ(grid.columnMinimumWidth(1), 400);
        EXPECT_EQ(grid.columnStretch(1), 2);
        // The 10 pixels above a block separate it from the bar before it, so the first block has
        // none.
        EXPECT_EQ(grid.contentsMargins(), QMargins(0, n == 0 ? 0 : 10, 0, 0));
        EXPECT_EQ(grid.itemAtPosition(0, 0)->widget(), w.title);
        EXPECT_EQ(grid.itemAtPosition(0, 1)->widget(), w.count);
        EXPECT_EQ(grid.itemAtPosition(1, 0)->widget(), w.progress);
        EXPECT_EQ(grid.itemAtPosition(1, 1)->widget(), w.profile);
        // Only the first block centres its labels vertically; the other two set just the
        // horizontal side.
        const Qt::Alignment left = n == 0 ? Qt::AlignRight | Qt::AlignVCenter : Qt::Alignment(Qt::AlignRight);
        const Qt::Alignment right = n == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::Alignment(Qt::AlignLeft);
        EXPECT_EQ(grid.itemAtPosition(0, 0)->alignment(), left);
        EXPECT_EQ(grid.itemAtPosition(1, 0)->alignment(), left);
        EXPECT_EQ(grid.itemAtPosition(0, 1)->alignment(), right);
        EXPECT_EQ(grid.itemAtPosition(1, 1)->alignment(), right);
    }
}

// Print media is the last block, so leaving it out opens no gap: films keep rows 0 and 1, cameras
// 2 and 3, and rows 4 and 5 hold nothing.
TEST(ProgressWidget, MaskFiveLeavesThePrintMediaRowsEmpty) {
    TestApplication app("Vorlance Profiles: test");
    ProgressWidget widget(1 | 4, nullptr, "");
    widget.resize(720, 400);
    // The window has to be shown first, as isVisible is false for every child of a hidden window
    // and would tell nothing.
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QGridLayout& content = *widget.content_grid;
    EXPECT_EQ(content.itemAtPosition(0, 0)->layout(), widget.widgets(K::film).grid);
    EXPECT_EQ(content.itemAtPosition(2, 0)->layout(), widget.widgets(K::camera).grid);
    EXPECT_EQ(content.itemAtPosition(3, 0)->widget(), widget.widgets(K::camera).bar);
    EXPECT_EQ(content.itemAtPosition(4, 0), nullptr);
    EXPECT_EQ(content.itemAtPosition(5, 0), nullptr);
    const auto& print = widget.widgets(K::print);
    // The labels and bars of a disabled kind still exist, so code that writes to them needs no
    // special case. The casts give the list one common element type.
    for (QWidget* w : {static_cast<QWidget*>(print.title), static_cast<QWidget*>(print.count),
                       static_cast<QWidget*>(print.profile), static_cast<QWidget*>(print.bar)}) {
        EXPECT_EQ(w->parent(), nullptr) << "never placed";
        EXPECT_FALSE(w->isVisible());
    }
    EXPECT_TRUE(widget.widgets(K::camera).bar->isVisible());
}

// Only films are enabled, yet the print media labels are updated as well. Snapshots are applied to
// every kind, and the mask only decides what is placed in the window.
TEST(ProgressWidget, SnapshotsReachTheRowsAlsoOfDisabledKinds) {
    TestApplication app("Vorlance Profiles: test");
    ProgressWidget widget(1, nullptr, "");
    fetcher_snapshot_t snapshot;
    // The 250 percent goes through the row unchanged and is cut to 100 at the bar, so the cap also
    // holds on the path from a snapshot.
    snapshot.film = phase(S::fetching, 3, "Portra 400", -1, 250);
    snapshot.print = phase(S::done, 0);
    widget.applySnapshot(snapshot);
    EXPECT_EQ(widget.widgets(K::film).count->text(), "3");
    EXPECT_EQ(widget.widgets(K::film).profile->text(), "Portra 400");
    EXPECT_EQ(widget.widgets(K::film).bar->value(), 100);
    EXPECT_EQ(widget.widgets(K::print).title->text(), "Verify Print Media:");
    EXPECT_EQ(widget.widgets(K::print).profile->text(), "Up to date");
}

}  // namespace
}  // namespace vorlance::profile_fetcher
