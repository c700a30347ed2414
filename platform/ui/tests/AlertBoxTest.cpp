// The alert box: its fixed size, its one button and its spacer, shown as a
// window and run modally as the programs run it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QSpacerItem>
#include <QTest>

#include "ModalDriver.h"
#include "TestApplication.h"
#include "vorlance/ui/AlertBox.h"

namespace vorlance::ui {
namespace {

using testing::ModalDriver;
using testing::TestApplication;

TEST(AlertBox, MinimumSizeBeforeShowingThenFixedAtEveryResize) {
    TestApplication app;
    AlertBox box;
    // Before showing, only a minimum is checked; its height of 350 gives way to 220 once the
    // window is up.
    EXPECT_EQ(box.minimumSize(), QSize(500, 350));
    EXPECT_EQ(box.standardButtons(), QMessageBox::Close);
    EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box.parentWidget(), nullptr);
    box.setText("Vorlance Lut Generator error");
    box.setInformativeText("Film profile is not found");

    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.size(), QSize(500, 220));
    // Equal minimum and maximum sizes are what pin the box, since Qt clamps later resize calls
    // between them.
    EXPECT_EQ(box.minimumSize(), QSize(500, 220));
    EXPECT_EQ(box.maximumSize(), QSize(500, 220));

    // One request lies above the fixed size and one below it, so both bounds are tried.
    for (const QSize& asked : {QSize(900, 700), QSize(100, 50)}) {
        box.resize(asked);
        QApplication::processEvents();
        EXPECT_EQ(box.size(), QSize(500, 220)) << asked.width() << " x " << asked.height();
    }
}

TEST(AlertBox, TextsNeverChangeItsSize) {
    TestApplication app;
    // One character against 1440 (36 characters repeated 40 times): the long text would need more
    // room if the layout decided the height.
    for (const QString& message : {QString("x"), QString("A long message that goes on and on. ").repeated(40)}) {
        AlertBox box;
        // A height set before showing (the fetcher sets 400) lasts until the first resize event.
        box.setFixedHeight(400);
        box.setText("Vorlance Lut Generator error");
        box.setInformativeText(message);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        EXPECT_EQ(box.size(), QSize(500, 220)) << message.size();
    }
}

TEST(AlertBox, TheSpacerTakesARowOfItsOwnBelowTheLayout) {
    TestApplication app;
    AlertBox box;
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    ASSERT_NE(grid, nullptr);
    QSpacerItem* spacer = nullptr;
    int row = -1, column = -1, row_span = 0, column_span = 0;
    for (int i = 0; i < grid->count(); ++i) {
        // spacerItem() is null for items that are not spacers, and the 500 x 0 hint tells this
        // spacer from others in the message box's own layout.
        if (QSpacerItem* s = grid->itemAt(i)->spacerItem(); s && s->sizeHint() == QSize(500, 0)) {
            spacer = s;
            grid->getItemPosition(i, &row, &column, &row_span, &column_span);
        }
    }
    // Also guards the checks below: without a match, row and column would still be -1.
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    // The last row index, so nothing in the grid sits below the spacer.
    EXPECT_EQ(row, grid->rowCount() - 1);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row_span, 1);
    // Starting at column 0 and spanning every column, the spacer applies its width to the grid as
    // a whole.
    EXPECT_EQ(column_span, grid->columnCount());
    // With the Minimum policy the hint of 500 is a lower limit, which the grid's minimum width has
    // to include.
    EXPECT_GE(grid->minimumSize().width(), 500);
}

// As the programs use it: modal, closed by the user with its one button.
TEST(AlertBox, RunsModallyUntilClosed) {
    TestApplication app;
    ModalDriver driver;
    QSize shown;
    int buttons = 0;
    // Queued before the box opens, because exec_alert_box blocks until it is closed. Size and
    // button count are copied out while the dialog is still open.
    driver.then([&](QWidget* dialog) {
        const auto texts = testing::texts_of(dialog);
        EXPECT_EQ(texts.text, "Vorlance Lut Generator error");
        EXPECT_EQ(texts.informative_text, "GPU library path could not be opened");
        shown = dialog->size();
        buttons = int(dialog->findChildren<QAbstractButton*>().size());
        testing::press_close(dialog);
    });
    exec_alert_box("Vorlance Lut Generator error", "GPU library path could not be opened");
    // One handled dialog and no timeout show that the handler closed the box, not the watchdog.
    EXPECT_EQ(driver.handled(), 1);
    EXPECT_FALSE(driver.timed_out());
    EXPECT_EQ(shown, QSize(500, 220));
    EXPECT_EQ(buttons, 1);
    // No modal widget may remain, or it would go on blocking input to other windows.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace vorlance::ui
