// Style classes as the style sheet engine sees them: the header sheets' corners
// and a widget re-styled by a new class or a new sheet.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include "TestApplication.h"
#include "vorlance/ui/StyleClass.h"
#include "vorlance/ui/Tool.h"

namespace vorlance::ui {
namespace {

using testing::TestApplication;

// Whether a corner of a widget is rounded: in a parent that paints its own
// background, the corner pixel differs from a pixel inside the same row,
// which has the same gradient colour. (A window of its own would fill its
// corners with the sheet's background first.)
struct CornerLook {
    bool top_left, top_right, bottom_left, bottom_right;
    bool operator==(const CornerLook&) const = default;
};

CornerLook corners_of(QWidget& widget) {
    QWidget parent;
    parent.setAutoFillBackground(true);
    QWidget* old_parent = widget.parentWidget();
    widget.setParent(&parent);
    widget.move(0, 0);
    parent.resize(widget.size());
    const QImage image = parent.grab().toImage();
    widget.setParent(old_parent);
    const int w = image.width() - 1, h = image.height() - 1;
    auto rounded = [&](int x, int y) { return image.pixel(x, y) != image.pixel(w / 2, y); };
    return {rounded(0, 0), rounded(w, 0), rounded(0, h), rounded(w, h)};
}

TEST(StyleClass, HeaderSheetsRoundTheirCorners) {
    TestApplication app;
    struct Case {
        int styling;
        CornerLook expanded, collapsed;
    };
    constexpr CornerLook none{false, false, false, false}, top{true, true, false, false},
        bottom{false, false, true, true}, all{true, true, true, true};
    for (const Case& c : {Case{0, top, top}, Case{1, none, none}, Case{2, none, bottom}, Case{3, top, all}}) {
        ToolHeader header("Grain", c.styling);
        EXPECT_EQ(header.property("class").toString(), "toolHeadExpanded");
        EXPECT_TRUE(corners_of(header) == c.expanded) << "styling " << c.styling << " expanded";
        // The same sheet with the other class: the engine must re-style it.
        header.setExpanded(false);
        EXPECT_EQ(header.property("class").toString(), "toolHeadCollapsed");
        EXPECT_EQ(header.styleSheet(), tool_header_style_sheets()[size_t(c.styling)]);
        EXPECT_TRUE(corners_of(header) == c.collapsed) << "styling " << c.styling << " collapsed";
        header.setExpanded(true);
        EXPECT_TRUE(corners_of(header) == c.expanded) << "styling " << c.styling << " expanded again";
    }
}

TEST(StyleClass, HeaderSheetsShareTheirColoursAndLabels) {
    for (const QString& sheet : tool_header_style_sheets()) {
        EXPECT_EQ(sheet.count("stop: 0 rgb(69, 69, 69), stop: 1 rgb(56, 56, 56)"), 2);
        EXPECT_EQ(sheet.count(".toolHeadExpanded QLabel"), 1);
        EXPECT_EQ(sheet.count(".toolHeadCollapsed QLabel"), 1);
        EXPECT_EQ(sheet.count("color: rgb(226, 226, 226);"), 2);
        EXPECT_EQ(sheet.count("font-size: 13px;"), 2);
        EXPECT_TRUE(sheet.contains("font-weight: bold;") && sheet.contains("font-weight: normal;"));
    }
    // Square throughout: one radius; any corner rounded: corner by corner.
    EXPECT_EQ(tool_header_style_sheets()[1].count("border-radius: 0px;"), 2);
    EXPECT_EQ(tool_header_style_sheets()[2].count("border-radius: 0px;"), 1);
    EXPECT_EQ(tool_header_style_sheets()[2].count("border-bottom-left-radius: 7px;"), 1);
    EXPECT_EQ(tool_header_style_sheets()[0].count("border-radius: 0px;"), 0);
}

TEST(StyleClass, AClassItHasAlreadyWithANewSheetRestyles) {
    TestApplication app;
    QLabel label("x");
    label.resize(40, 20);
    set_style_class(&label, "badge", ".badge { background-color: rgb(200, 10, 10); } .other { background: blue; }");
    EXPECT_EQ(label.property("class").toString(), "badge");
    EXPECT_EQ(QColor(label.grab().toImage().pixel(1, 1)), QColor(200, 10, 10));
    set_style_class(&label, "badge", ".badge { background-color: rgb(10, 200, 10); }");
    EXPECT_EQ(QColor(label.grab().toImage().pixel(1, 1)), QColor(10, 200, 10));
    // Another class under the same sheet text.
    set_style_class(&label, "other", ".badge { background-color: rgb(10, 200, 10); } .other { background: blue; }");
    EXPECT_EQ(QColor(label.grab().toImage().pixel(1, 1)), QColor(0, 0, 255));
}

TEST(StyleClass, TheKitsOtherSheets) {
    for (const QString& sheet : tool_body_style_sheets()) {
        EXPECT_TRUE(sheet.contains(".toolbody {") && sheet.contains("background-color: rgb(50, 50, 50);"));
        EXPECT_TRUE(sheet.contains(".toolbody QLabel, .toolbody QCheckBox"));
    }
    EXPECT_TRUE(tool_body_style_sheets()[0].contains("border-radius: 0px;"));
    EXPECT_EQ(tool_body_style_sheets()[3].count(": 7px;"), 4);
    EXPECT_TRUE(settings_panel_style_sheet().contains("border-radius: 15px;"));
    const QString& base = base_style_sheet();
    for (const char* selector : {".mainWindow", ".majorDialog", "QMessageBox", ".toolbarPanel", ".blue",
                                 ".panelCheckBox", ".likeButtonCheckBox", ".zoomModeButton", ".exportButton",
                                 ".topShadow", ".rowButtonsSelectorMiddleOn", "::indicator:indeterminate"}) {
        EXPECT_TRUE(base.contains(selector)) << selector;
    }
    EXPECT_GT(base.size(), 10000);
}

}  // namespace
}  // namespace vorlance::ui
