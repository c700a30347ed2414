#include "ModalDriver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

namespace vorlance::ui::testing {

namespace {

// Dialogs already handed to a handler carry this property, so a dialog that
// stays open for a while is not handed over twice.
constexpr const char* handled_property = "vorlance_test_handled";

void close_modal(QWidget* widget) {
    if (auto* dialog = qobject_cast<QDialog*>(widget)) {
        dialog->reject();
    } else {
        widget->close();
    }
}

}  // namespace

ModalDriver::ModalDriver(std::chrono::milliseconds limit) : time_out_(limit) {
    poll_timer_.setInterval(10);
    QObject::connect(&poll_timer_, &QTimer::timeout, [this] { poll(); });
    poll_timer_.start();
    watchdog_.setSingleShot(true);
    watchdog_.setInterval(int(limit.count()));
    QObject::connect(&watchdog_, &QTimer::timeout, [this] { time_out(); });
    watchdog_.start();
}

ModalDriver::~ModalDriver() {
    poll_timer_.stop();
    watchdog_.stop();
    if (!pending_.empty()) ADD_FAILURE() << pending_.size() << " expected modal dialog(s) never appeared";
}

void ModalDriver::then(Handler handler) {
    pending_.push_back(std::move(handler));
}

void ModalDriver::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal->property(handled_property).toBool() || !modal->isVisible()) return;
    modal->setProperty(handled_property, true);
    if (pending_.empty()) {
        ADD_FAILURE() << "an unexpected modal dialog appeared: " << modal->metaObject()->className() << " \""
                      << modal->windowTitle().toStdString() << "\"";
        close_modal(modal);
        return;
    }
    Handler handler = std::move(pending_.front());
    pending_.pop_front();
    ++handled_;
    // Run from a timer of its own: a handler may open the next dialog inside
    // (accepting a save dialog asks whether to replace a file), and Qt does
    // not fire the polling timer again while its own call is on the stack.
    QPointer<QWidget> dialog(modal);
    QTimer::singleShot(0, modal, [handler = std::move(handler), dialog] {
        if (dialog) handler(dialog);
    });
}

void ModalDriver::time_out() {
    // Nothing awaited and nothing open: the code under test is busy elsewhere.
    if (pending_.empty() && QApplication::activeModalWidget() == nullptr) return;
    timed_out_ = true;
    ADD_FAILURE() << "the modal dialogs took longer than " << time_out_.count() << " ms";
    pending_.clear();
    // Close whatever is modal, a bounded number of times in case a dialog refuses.
    for (int i = 0; i < 16; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) break;
        close_modal(modal);
    }
}

message_box_texts_t texts_of(QWidget* message_box) {
    message_box_texts_t texts;
    if (auto* box = qobject_cast<QMessageBox*>(message_box)) {
        texts.window_title = box->windowTitle();
        texts.text = box->text();
        texts.informative_text = box->informativeText();
    }
    return texts;
}

void press_close(QWidget* dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        if (QAbstractButton* close = box->button(QMessageBox::Close)) {
            close->click();
            return;
        }
    }
    close_modal(dialog);
}

void press_button(QWidget* message_box, QMessageBox::StandardButton which) {
    auto* box = qobject_cast<QMessageBox*>(message_box);
    ASSERT_NE(box, nullptr) << "not a message box: " << message_box->metaObject()->className();
    QAbstractButton* button = box->button(which);
    ASSERT_NE(button, nullptr) << "the message box has no such button";
    button->click();
}

void choose_file(QWidget* file_dialog, const QString& path) {
    auto* dialog = qobject_cast<QFileDialog*>(file_dialog);
    ASSERT_NE(dialog, nullptr) << "not a file dialog: " << file_dialog->metaObject()->className();
    // Typed into the file name field: selectFile alone leaves an existing
    // file unselected until the dialog's file model has read the folder.
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        name->setText(path);
    } else {
        dialog->selectFile(path);
    }
    // QFileDialog's accept (which checks the typed name) is reached through QDialog's.
    static_cast<QDialog*>(dialog)->accept();
}

}  // namespace vorlance::ui::testing
