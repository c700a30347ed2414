// The text field that leaves edit mode on Enter, and only with the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "TestApplication.h"
#include "vorlance/ui/TextEdit.h"

namespace vorlance::ui {
namespace {

using testing::TestApplication;

// Two fields in a shown, active window, the first one focused.
struct Window {
    QWidget window;
    // Both fields are children of the window, which deletes them; they must not be deleted here.
    TextEdit* field;
    QLineEdit* other;
    Window() {
        auto* layout = new QVBoxLayout(&window);
        field = new TextEdit(&window);
        other = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        // A field gets keyboard focus only in an active window. EXPECT is used because the ASSERT
        // macros return from the function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QApplication::processEvents();
    }
};

TEST(TextEdit, EnterLeavesEditMode) {
    TestApplication app;
    Window w;
    ASSERT_TRUE(w.field->hasFocus());
    EXPECT_STREQ(w.field->metaObject()->className(), "vorlance::ui::TextEdit");
    QSignalSpy entered(w.field, &TextEdit::textEditedByEnterKey);
    w.field->setText("Look 1");
    // Gives the later check something to prove: without a selection hasSelectedText would be false
    // anyway.
    w.field->selectAll();
    QTest::keyClick(w.field, Qt::Key_Return);
    EXPECT_EQ(entered.count(), 1);
    EXPECT_FALSE(w.field->editing);
    EXPECT_TRUE(w.field->isReadOnly());
    EXPECT_FALSE(w.field->hasSelectedText());
    EXPECT_EQ(w.field->styleSheet(), "QLineEdit {border-width: 0px;}");
    EXPECT_EQ(w.field->text(), "Look 1");
}

TEST(TextEdit, WithoutTheFocusNothingHappens) {
    TestApplication app;
    Window w;
    w.other->setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(w.field->hasFocus());
    QSignalSpy entered(w.field, &TextEdit::textEditedByEnterKey);
    // Called directly, as a key event would not show what the handler does without the focus: no
    // signal, and the field stays editable.
    w.field->handle_RemoveFocus_Command();
    EXPECT_EQ(entered.count(), 0);
    EXPECT_TRUE(w.field->editing);
    EXPECT_FALSE(w.field->isReadOnly());
}

TEST(TextEdit, AReceiverThatMovesTheFocusKeepsItEditable) {
    TestApplication app;
    Window w;
    // The connection is direct, so the focus moves while the signal is still being emitted. The
    // field must therefore look at its focus after emitting, and not lock itself once it has lost
    // it.
    QObject::connect(w.field, &TextEdit::textEditedByEnterKey, w.other, [&] { w.other->setFocus(); });
    QTest::keyClick(w.field, Qt::Key_Enter);
    EXPECT_TRUE(w.other->hasFocus());
    EXPECT_TRUE(w.field->editing);
    EXPECT_FALSE(w.field->isReadOnly());
    EXPECT_EQ(w.field->styleSheet(), "");
}

TEST(TextEdit, ArrowKeysWhileEditing) {
    TestApplication app;
    Window w;
    QSignalSpy arrows(w.field, &TextEdit::textEditedByArrowKeys);
    QTest::keyClick(w.field, Qt::Key_Up);
    QTest::keyClick(w.field, Qt::Key_Down);
    // Left only moves the cursor and is not reported, so the count stays at 2.
    QTest::keyClick(w.field, Qt::Key_Left);
    EXPECT_EQ(arrows.count(), 2);
    QTest::keyClick(w.field, Qt::Key_Return);
    QTest::keyClick(w.field, Qt::Key_Up);  // read-only now
    EXPECT_EQ(arrows.count(), 2);
}

}  // namespace
}  // namespace vorlance::ui
