#pragma once
// A one-line text field that leaves edit mode when Enter confirms it: the
// field then drops its border, its selection and becomes read-only.

#include <QLineEdit>

class QKeyEvent;

namespace vorlance::ui {

class TextEdit : public QLineEdit {
    Q_OBJECT

public:
    // Editable (in edit mode) from the start.
    explicit TextEdit(QWidget* parent = nullptr);

    bool editing = true;

signals:
    // The Up or the Down key was pressed while editing.
    void textEditedByArrowKeys();
    // Enter confirmed the text (the field had the focus).
    void textEditedByEnterKey();

public slots:
    // Leaves edit mode when the field has the focus; a receiver of
    // textEditedByEnterKey that moves the focus elsewhere keeps it editable.
    void handle_RemoveFocus_Command();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace vorlance::ui
