#pragma once
// Style classes: a widget carries the dynamic property "class", and a style
// sheet selects it with a class selector (".toolHeadExpanded",
// ".resetButton"). The kit's sheets are built once, on first use, and live
// until the program ends.

#include <QString>
#include <array>

class QWidget;

namespace vorlance::ui {

// Sets the widget's "class" property and then its own style sheet, in this
// order, so that the sheet is applied with the new class in force (also when
// only the class changes and the sheet stays the same text).
void set_style_class(QWidget* widget, const QString& class_name, const QString& style_sheet);

// The tool panel header's four sheets, indexed by its styling value. Each
// styles the classes "toolHeadExpanded" and "toolHeadCollapsed" (a grey
// gradient; labels 13px, bold when expanded) with these rounded corners (7px):
//   styling   expanded          collapsed
//   0         top               top
//   1         none              none
//   2         none              bottom
//   3         top               all four
const std::array<QString, 4>& tool_header_style_sheets();

// Sheets the kit defines for the programs' own panels; the kit applies none of
// them itself.
// The class "toolbody", by its rounded corners: 0 none, 1 top, 2 bottom, 3 all.
const std::array<QString, 4>& tool_body_style_sheets();
// The class "settingsPanel".
const QString& settings_panel_style_sheet();
// The kit's base sheet: windows, dialogs, buttons, edits, menus, check boxes,
// image buttons by class, shadow strips and the three-part segmented selector.
const QString& base_style_sheet();

}  // namespace vorlance::ui
