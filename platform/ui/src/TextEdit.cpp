/*
 * Ends editing when Return is pressed and reports Up and Down during editing, through signals that
 * let connected slots react first.
 */
#include "vorlance/ui/TextEdit.h"

#include <QKeyEvent>

namespace vorlance::ui {

TextEdit::TextEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::returnPressed, this, &TextEdit::handle_RemoveFocus_Command);
}

void TextEdit::handle_RemoveFocus_Command() {
    if (!hasFocus()) return;
    emit textEditedByEnterKey();
    // A slot may have moved the focus away; the field then keeps its editing state.
    if (!hasFocus()) return;
    setStyleSheet(QStringLiteral("QLineEdit {border-width: 0px;}"));
    if (hasSelectedText()) deselect();
    editing = false;
    setReadOnly(true);
}

void TextEdit::keyPressEvent(QKeyEvent* event) {
    if (editing && !isReadOnly() && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        emit textEditedByArrowKeys();
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace vorlance::ui
