#pragma once
// The error box of both programs: a message box with one Close button, no
// icon, and a fixed size of 500 x 220 once it is shown, whatever its texts.
//
// Callers build it on the stack, set the heading as its text and the message
// as its informative text, run it with exec() and let it go (exec_alert_box).
// Before the first resize event it reports a minimum size of 500 x 350; every
// resize event, the one that showing causes included, fixes it at 500 x 220.

#include <QMessageBox>
#include <QString>

class QResizeEvent;

namespace vorlance::ui {

class AlertBox : public QMessageBox {
public:
    // No parent, the Close button, minimum size 500 x 350, and a 500-wide
    // spacer in a row of its own below the box's layout.
    AlertBox();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The callers' sequence: an AlertBox with these texts, run modally; returns
// when the user has closed it.
void exec_alert_box(const QString& text, const QString& informative_text);

}  // namespace vorlance::ui
