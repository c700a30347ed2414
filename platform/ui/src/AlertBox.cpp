#include "vorlance/ui/AlertBox.h"

#include <QGridLayout>
#include <QResizeEvent>
#include <QSpacerItem>

namespace vorlance::ui {

AlertBox::AlertBox() : QMessageBox(nullptr) {
    setStandardButtons(QMessageBox::Close);
    setMinimumSize(500, 350);
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        // The grid owns the item from here on. Setting an informative text
        // makes the message box build a new grid without it; the fixed width
        // of resizeEvent keeps the box 500 wide all the same.
        grid->addItem(new QSpacerItem(500, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
}

void AlertBox::resizeEvent(QResizeEvent* event) {
    QMessageBox::resizeEvent(event);
    setFixedWidth(500);
    setFixedHeight(220);
}

void exec_alert_box(const QString& text, const QString& informative_text) {
    AlertBox box;
    box.setText(text);
    box.setInformativeText(informative_text);
    box.exec();
}

}  // namespace vorlance::ui
