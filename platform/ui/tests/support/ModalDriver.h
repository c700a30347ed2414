#pragma once
// Drives the modal dialogs that code under test opens, from inside their own
// event loops, for tests that run in process under the offscreen platform.
//
//   ModalDriver driver;
//   driver.then([](QWidget* box) { EXPECT_EQ(texts_of(box).informative_text, "..."); press_close(box); });
//   code_that_shows_an_alert();     // exec() returns once the handler has closed the box
//
// A polling timer hands every modal widget that becomes active to the next
// handler, in order. A watchdog fails the test when a dialog is still open, or
// a handler still waits, after the time-out, and closes whatever is modal so
// that the test ends instead of hanging. Handlers left over when the driver is
// destroyed fail the test too.

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>

class QWidget;

namespace vorlance::ui::testing {

class ModalDriver {
public:
    using Handler = std::function<void(QWidget* dialog)>;

    explicit ModalDriver(std::chrono::milliseconds limit = std::chrono::seconds(5));
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // The handler of the next modal dialog that appears.
    void then(Handler handler);

    // How many dialogs were handed to a handler so far.
    int handled() const { return handled_; }
    bool timed_out() const { return timed_out_; }

private:
    void poll();
    void time_out();

    std::deque<Handler> pending_;
    QTimer poll_timer_;
    QTimer watchdog_;
    std::chrono::milliseconds time_out_;
    int handled_ = 0;
    bool timed_out_ = false;
};

struct message_box_texts_t {
    QString window_title;
    QString text;
    QString informative_text;
};

// The texts of a QMessageBox (empty for any other widget).
message_box_texts_t texts_of(QWidget* message_box);

// Closes a message box by its Close button, else rejects the dialog.
void press_close(QWidget* dialog);

// Clicks one of a message box's standard buttons.
void press_button(QWidget* message_box, QMessageBox::StandardButton which);

// Types a path into a QFileDialog and accepts it, as a user would.
void choose_file(QWidget* file_dialog, const QString& path);

}  // namespace vorlance::ui::testing
