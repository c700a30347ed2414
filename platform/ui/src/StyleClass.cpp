/*
 * Builds Qt style sheet text from sets of rounded corners and attaches it to widgets. Header and
 * body builders share one radius helper, and the two table functions hand out four finished sheets
 * each, built on the first call and then shared. The rules select on the dynamic property "class",
 * so a sheet takes effect only together with the matching class name; set_style_class sets both.
 */
#include "vorlance/ui/StyleClass.h"

#include <QWidget>

namespace vorlance::ui {

namespace {

struct Corners {
    bool top_left, top_right, bottom_left, bottom_right;
};

constexpr Corners square{false, false, false, false};
constexpr Corners top{true, true, false, false};
constexpr Corners bottom{false, false, true, true};
constexpr Corners all{true, true, true, true};

// All square: one radius of 0px; any corner rounded: every corner on its own.
QString radius_rules(Corners c, int radius) {
    // For top with radius 7, both top corners get 7px and both bottom ones 0px.
    if (!c.top_left && !c.top_right && !c.bottom_left && !c.bottom_right) return "    border-radius: 0px;\n";
    auto corner = [radius](const char* name, bool rounded) {
        return QString("    border-%1-radius: %2px;\n").arg(name).arg(rounded ? radius : 0);
    };
    return corner("top-left", c.top_left) + corner("top-right", c.top_right) + corner("bottom-left", c.bottom_left) +
           corner("bottom-right", c.bottom_right);
}

QString header_rule(const char* class_name, Corners corners, bool bold) {
    return QString(
               ".%1 {\n"
               "    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgb(69, 69, 69), "
               "stop: 1 rgb(56, 56, 56));\n"
               "%2"
               "}\n"
               ".%1 QLabel {\n"
               "    color: rgb(226, 226, 226);\n"
               "    font-size: 13px;\n"
               "    font-weight: %3;\n"
               "}\n")
        .arg(class_name, radius_rules(corners, 7), bold ? "bold" : "normal");
}

QString header_sheet(Corners expanded, Corners collapsed) {
    // Both states share one sheet, so switching between them needs only another class name.
    return header_rule("toolHeadExpanded", expanded, true) + header_rule("toolHeadCollapsed", collapsed, false);
}

QString body_sheet(Corners corners) {
    return QString(
               ".toolbody {\n"
               "    background-color: rgb(50, 50, 50);\n"
               "%1"
               "}\n"
               ".toolbody QLabel, .toolbody QCheckBox {\n"
               "    font-size: 12px;\n"
               "    color: rgb(147, 147, 147);\n"
               "}\n")
        .arg(radius_rules(corners, 7));
}

}  // namespace

void set_style_class(QWidget* widget, const QString& class_name, const QString& style_sheet) {
    // A changed property does not restyle a widget by itself; setting the sheet afterwards makes
    // Qt match the selectors against the new class, even when the text is the same.
    widget->setProperty("class", class_name);
    widget->setStyleSheet(style_sheet);
}

const std::array<QString, 4>& tool_header_style_sheets() {
    // Indexed by ToolHeader's styling, expanded corners first: entry 3 is rounded at the top when
    // open and all round when collapsed.
    static const std::array<QString, 4> sheets{header_sheet(top, top), header_sheet(square, square),
                                               header_sheet(square, bottom), header_sheet(top, all)};
    return sheets;
}

const std::array<QString, 4>& tool_body_style_sheets() {
    // The order differs from the header table: index 1 is square there but rounded at the top
    // here.
    static const std::array<QString, 4> sheets{body_sheet(square), body_sheet(top), body_sheet(bottom),
                                               body_sheet(all)};
    return sheets;
}

const QString& settings_panel_style_sheet() {
    static const QString sheet(
        ".settingsPanel {\n"
        "    background-color: rgb(200, 200, 200);\n"
        "    border: 1px solid rgb(160, 160, 160);\n"
        "    border-radius: 15px;\n"
        "}\n");
    return sheet;
}

}  // namespace vorlance::ui
