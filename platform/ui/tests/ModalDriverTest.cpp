// The driver of modal dialogs itself: a save dialog answered with a path, two
// boxes in a row, and a dialog nobody answers ended by the watchdog.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>

#include "ModalDriver.h"
#include "TestApplication.h"
#include "vorlance/ui/AlertBox.h"

namespace vorlance::ui {
namespace {

using testing::ModalDriver;
using testing::TestApplication;

TEST(ModalDriver, AnswersASaveDialogWithAPath) {
    TestApplication app;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString target = QDir(folder.path()).filePath("Vorlance-Rec.709-Stock_250D-33.cube");

    ModalDriver driver;
    QString proposed;
    driver.then([&](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        proposed = files->selectedFiles().value(0);
        testing::choose_file(dialog, target);
    });
    QFileDialog dialog(nullptr, "Vorlance LUT Generator", folder.path(), "*.cube");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setLabelText(QFileDialog::FileName, "LUT File");
    dialog.selectFile("Vorlance-Rec.709-Stock_250D-33.cube");
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedFiles(), QStringList{target});
    EXPECT_TRUE(proposed.endsWith("Vorlance-Rec.709-Stock_250D-33.cube")) << proposed.toStdString();
}

// Accepting a save dialog on an existing file opens a question inside the
// handler; the next handler answers it.
TEST(ModalDriver, AnswersADialogOpenedByAHandler) {
    TestApplication app;
    QTemporaryDir folder;
    const QString target = QDir(folder.path()).filePath("existing.cube");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ModalDriver driver;
    QString question;
    driver.then([&](QWidget* dialog) { testing::choose_file(dialog, target); });
    driver.then([&](QWidget* box) {
        question = testing::texts_of(box).text;
        testing::press_button(box, QMessageBox::Yes);
    });
    QFileDialog dialog(nullptr, "Vorlance LUT Generator", folder.path(), "*.cube");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedFiles(), QStringList{target});
    EXPECT_TRUE(question.contains("existing.cube")) << question.toStdString();
    EXPECT_EQ(driver.handled(), 2);
}

TEST(ModalDriver, HandsEachDialogToTheNextHandler) {
    TestApplication app;
    ModalDriver driver;
    QStringList seen;
    for (int i = 0; i < 2; ++i) {
        driver.then([&](QWidget* box) {
            seen << testing::texts_of(box).informative_text;
            testing::press_close(box);
        });
    }
    exec_alert_box("Heading", "first");
    exec_alert_box("Heading", "second");
    EXPECT_EQ(seen, (QStringList{"first", "second"}));
}

// A dialog that no handler answers would hang the test: the watchdog fails
// the test and closes the dialog.
TEST(ModalDriver, TheWatchdogEndsADialogNobodyAnswers) {
    TestApplication app;
    static int handled;
    static bool timed_out;
    EXPECT_NONFATAL_FAILURE(
        {
            ModalDriver driver(std::chrono::milliseconds(300));
            driver.then([](QWidget*) {});  // looks at the box and leaves it open
            exec_alert_box("Heading", "nobody closes this");
            handled = driver.handled();
            timed_out = driver.timed_out();
        },
        "the modal dialogs took longer than 300 ms");
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(timed_out);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace vorlance::ui
