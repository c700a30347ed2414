// The kit's base sheet. Image buttons, check box families and the segmented
// selector repeat one pattern per class, so they are built from tables; the
// rest is written out.
#include <QString>
#include <QStringList>

#include "vorlance/ui/StyleClass.h"

namespace vorlance::ui {

namespace {

// Rules that need no table. Equal minimum and maximum values fix a control's size. A class
// selector outranks a type selector wherever it stands, so ".blue" recolours a QPushButton
// although its rule comes first, and the button keeps the 110 x 30 size, which ".blue" does not
// set. The two shadow strips mirror each other: opaque at the outer edge, alpha 230 a fifth of the
// way in, transparent at the far side. Their grey is the main window's background, so a change to
// one needs the other changed too.
const char* const base_rules = R"(* {
    outline: none;
    color: rgb(235, 235, 235);
    font-family: "Roboto-Bold";
}

.mainWindow, .majorDialog {
    background-color: rgb(34, 34, 34);
}

.dialog, QMessageBox {
    background-color: rgb(60, 60, 60);
}

.toolbarPanel {
    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgb(85, 85, 85), stop: 1 rgb(58, 58, 58));
}

.blue {
    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgb(45, 184, 233), stop: 1 rgb(20, 123, 159));
    color: white;
}

QPushButton {
    min-width: 110px;
    max-width: 110px;
    min-height: 30px;
    max-height: 30px;
    border: none;
    border-radius: 7px;
    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgb(118, 118, 118), stop: 1 rgb(82, 82, 82));
}

QPushButton:pressed {
    padding-top: 2px;
}

QPushButton:disabled {
    color: rgb(135, 135, 135);
}

QToolTip {
    color: rgb(5, 5, 5);
    background-color: white;
    border: none;
}

QLineEdit, QTextEdit, QMenu, QListView, QComboBox {
    background-color: rgb(44, 44, 44);
}

QLineEdit {
    border-radius: 7px;
    padding: 0px 6px;
}

QLineEdit:disabled, QTextEdit:disabled {
    color: rgb(144, 144, 144);
}

QMenu::item:selected {
    background-color: rgb(80, 80, 80);
}

QMenu::item:disabled {
    color: rgb(110, 110, 110);
}

QComboBox {
    min-height: 24px;
    max-height: 24px;
    border-radius: 7px;
    padding: 0px 6px;
}

QComboBox::drop-down {
    width: 20px;
    border: none;
}

QComboBox::down-arrow {
    image: url(:/icons/controls/ArrowDown.png);
}

QComboBox QAbstractItemView::item:selected {
    background-color: rgb(80, 80, 80);
}

QCheckBox {
    spacing: 10px;
}

QCheckBox::indicator {
    width: 22px;
    height: 22px;
}

.topShadow {
    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgba(34, 34, 34, 255),
        stop: 0.2 rgba(34, 34, 34, 230), stop: 1 rgba(34, 34, 34, 0));
}

.bottomShadow {
    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgba(34, 34, 34, 0),
        stop: 0.8 rgba(34, 34, 34, 230), stop: 1 rgba(34, 34, 34, 255));
}
)";

// Gives the complete url(...) value, so callers pass a bare image name such as "CheckBoxOn". The
// name must match the resource's spelling exactly, capitals included.
QString image(const QString& name) {
    return QString("url(:/icons/controls/%1.png)").arg(name);
}

// A check box family: its selector prefix and the image names of its states.
QString check_box_rules(const QString& selector, const QString& images, bool indeterminate) {
    // Writes three rules per state, so 6 for a two-state family and 9 with the indeterminate
    // state. For ".panelCheckBox" the third state gives ".panelCheckBox::indicator:indeterminate"
    // with PanelCheckBoxIndeterminate.png, then the same name with Hover and Disabled added.
    QString rules;
    const QStringList states =
        indeterminate ? QStringList{"unchecked", "checked", "indeterminate"} : QStringList{"unchecked", "checked"};
    // Runs parallel to states: entry i names the image for state i, so both lists must keep the
    // same order and length.
    const QStringList suffixes = indeterminate ? QStringList{"Off", "On", "Indeterminate"} : QStringList{"Off", "On"};
    for (qsizetype i = 0; i < states.size(); ++i) {
        const QString base = selector + "::indicator:" + states[i];
        const QString name = images + suffixes[i];
        rules += QString("%1 {\n    image: %2;\n}\n\n").arg(base, image(name));
        rules += QString("%1:hover {\n    image: %2;\n}\n\n").arg(base, image(name + "Hover"));
        // Comes after the hover rule, which has the same specificity, so a disabled box under the
        // pointer shows the disabled image.
        rules += QString("%1:disabled {\n    image: %2;\n}\n\n").arg(base, image(name + "Disabled"));
    }
    return rules;
}

// An image button of a class: one image per state, drawn over the whole button.
QString image_button_rules(const QString& class_name, int size) {
    // The image name is the class name with its first letter raised: "undoButton" reads
    // UndoButton.png, and UndoButtonHover.png while hovered. The class name must not be empty,
    // because its first character is accessed directly.
    QString name = class_name;
    name[0] = name[0].toUpper();
    // The chained arg calls fill the lowest marker left each time, so the one size replaces all
    // four %2. The explicit limits and the zero padding are needed to override the base sheet's
    // 110 x 30 push button and its pressed padding.
    QString rules = QString(
                        ".%1 {\n"
                        "    min-width: %2px;\n    max-width: %2px;\n    min-height: %2px;\n    max-height: %2px;\n"
                        "    padding: 0px;\n    border: none;\n    background: transparent;\n"
                        "    border-image: %3;\n"
                        "}\n\n")
                        .arg(class_name)
                        .arg(size)
                        .arg(image(name));
    // The order sets the priority, since these rules have equal specificity and the last match
    // wins. A pressed button shows its pressed image although it is also hovered, a checked one
    // ignores hover and press, and disabled beats them all.
    for (const char* state : {"hover", "pressed", "checked", "disabled"}) {
        QString suffix = state;
        suffix[0] = suffix[0].toUpper();
        rules += QString(".%1:%2 {\n    border-image: %3;\n}\n\n").arg(class_name, state, image(name + suffix));
    }
    return rules;
}

// The three-part selector: each part off (raised) or on (flat, outlined on
// its outer side; the middle part on its right).
QString segmented_selector_rules() {
    // The name completes the two class names, as in "rowButtonsSelectorLeftOff". The rounded text
    // is pasted into both the off and the on rule, so a part keeps its corners when it is
    // switched.
    struct Part {
        const char* name;
        const char* outer_side;
        const char* rounded;  // its outer corners
    };
    const Part parts[] = {
        {"Left", "left", "    border-top-left-radius: 7px;\n    border-bottom-left-radius: 7px;\n"},
        {"Middle", "right", "    border-radius: 0px;\n"},
        {"Right", "right", "    border-top-right-radius: 7px;\n    border-bottom-right-radius: 7px;\n"},
    };
    QString rules;
    for (const Part& p : parts) {
        // Both looks take up the same room, so switching a part does not shift its neighbours.
        // Borders lie outside the stated width and height: on, 113 plus one 2px side border makes
        // 115, and 26 plus 2px at top and bottom makes 30, the off size. A change of border width
        // needs these numbers changed with it. The three-argument arg call fills all the markers
        // in one pass.
        rules += QString(
                     ".rowButtonsSelector%1Off {\n"
                     "    min-width: 115px;\n    max-width: 115px;\n    min-height: 30px;\n    max-height: 30px;\n"
                     "    border: none;\n"
                     "    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgb(118, 118, 118), "
                     "stop: 1 rgb(82, 82, 82));\n"
                     "%2"
                     "}\n\n"
                     ".rowButtonsSelector%1On {\n"
                     "    min-width: 113px;\n    max-width: 113px;\n    min-height: 26px;\n    max-height: 26px;\n"
                     "    border: none;\n"
                     "    border-top: 2px solid rgb(102, 102, 102);\n"
                     "    border-bottom: 2px solid rgb(102, 102, 102);\n"
                     "    border-%3: 2px solid rgb(102, 102, 102);\n"
                     "    background-color: rgb(69, 69, 69);\n"
                     "    color: white;\n"
                     "%2"
                     "}\n\n")
                     .arg(p.name, p.rounded, p.outer_side);
    }
    return rules;
}

QString build_base_sheet() {
    QString sheet = QString::fromLatin1(base_rules) + "\n";
    sheet += check_box_rules("QCheckBox", "CheckBox", false);
    // This family's class selectors outrank the plain QCheckBox rules for the same state, so its
    // images replace the general ones. Only this family has images for the indeterminate state.
    sheet += check_box_rules(".panelCheckBox", "PanelCheckBox", true);
    sheet += check_box_rules(".likeButtonCheckBox", "LikeButtonCheckBox", false);
    // Each name listed here needs five images in the resources: the plain one, Hover, Pressed,
    // Checked and Disabled. This group is 44px square, the next one 22px.
    for (const char* big :
         {"showHidePanelButton", "prefsButton", "undoButton", "redoButton", "resetAllButton", "lastSettingsButton",
          "waveFormButton", "zoomFitButton", "zoom11Button", "zoomModeButton"}) {
        sheet += image_button_rules(big, 44);
    }
    for (const char* small :
         {"resetButton", "likeButton", "deleteButton", "addButton", "importButton", "exportButton"}) {
        sheet += image_button_rules(small, 22);
    }
    sheet += segmented_selector_rules();
    return sheet;
}

}  // namespace

const QString& base_style_sheet() {
    // The local static is built by the first call, even when threads race for it, and later calls
    // return the same string. Callers may therefore keep the reference.
    static const QString sheet = build_base_sheet();
    return sheet;
}

}  // namespace vorlance::ui
