// The tool panel and its header: the header's parts, its looks, its clicks,
// and the panel's collapse and expand.
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "TestApplication.h"
#include "vorlance/ui/StyleClass.h"
#include "vorlance/ui/Tool.h"

namespace vorlance::ui {
namespace {

using testing::TestApplication;

// Exercises the clickable header on its own and then inside a panel. A click on the header makes
// it emit clicked; the panel answers by flipping its expanded flag, changing its own height and
// giving the header the matching class and arrow. The panel tests use a small subclass that
// records what reaches its overrides, which shows what the base class lets through. Header looks
// are checked by style class, sheet text and arrow image.
bool shows(const QLabel* label, const char* image) {
    // QImage's comparison also takes the pixel format into account, so both sides are brought to
    // one format first; otherwise equal pictures could compare as different.
    return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
           QImage(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A double click as the window system delivers it: a press and a release,
// then the double click event in place of the second press.
void double_click(QWidget* widget) {
    // The point lies left of the reset button at 175 and the on/off button at 205.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(100, 20));
    QTest::mouseDClick(widget, Qt::LeftButton, {}, QPoint(100, 20));
}

TEST(ToolHeader, PartsSitWhereTheHeaderPutsThem) {
    TestApplication app;
    ToolHeader header;
    EXPECT_STREQ(header.metaObject()->className(), "vorlance::ui::ToolHeader");
    EXPECT_EQ(header.parentWidget(), nullptr);
    EXPECT_EQ(header.size(), QSize(250, 40));
    EXPECT_EQ(header.styling, 3);
    EXPECT_EQ(header.title->text(), "Tool Title");
    EXPECT_EQ(header.onOff->toolTip(), "Tool On/Off");
    EXPECT_EQ(header.onOff->text(), "");
    EXPECT_EQ(header.reset->toolTip(), "Reset tool settings to the defaults");
    EXPECT_EQ(header.reset->text(), "");
    EXPECT_EQ(header.reset->property("class").toString(), "resetButton");
    EXPECT_EQ(header.reset->styleSheet(), "/* /");

    struct Part {
        QWidget* widget;
        int height, x, y;
    };
    // Each part is centred vertically in the 40-pixel header: y is (40 - height) / 2, so 15 for
    // the arrow of height 10 and 9 for the reset button of height 22.
    for (const Part& p : {Part{header.arrow, 10, 15, 15}, Part{header.title, 16, 40, 12},
                          Part{header.onOff, 20, 205, 10}, Part{header.reset, 22, 175, 9}}) {
        EXPECT_EQ(p.widget->parentWidget(), &header);
        EXPECT_EQ(p.widget->height(), p.height) << p.widget->metaObject()->className();
        EXPECT_EQ(p.widget->pos(), QPoint(p.x, p.y)) << p.widget->metaObject()->className();
    }
    EXPECT_TRUE(shows(header.arrow, ":/icons/controls/ArrowDown.png"));
}

TEST(ToolHeader, ExpandedAndCollapsedLooks) {
    TestApplication app;
    ToolHeader header("Grain", 0);
    // Only the class and the arrow change here; the sheet holds rules for both classes and is
    // chosen by the styling alone.
    header.setExpanded(false);
    EXPECT_EQ(header.property("class").toString(), "toolHeadCollapsed");
    EXPECT_EQ(header.styleSheet(), tool_header_style_sheets()[0]);
    EXPECT_TRUE(shows(header.arrow, ":/icons/controls/ArrowRight.png"));
    header.setExpanded(true);
    EXPECT_EQ(header.property("class").toString(), "toolHeadExpanded");
    EXPECT_TRUE(shows(header.arrow, ":/icons/controls/ArrowDown.png"));
}

TEST(ToolHeader, AnInvalidStylingChangesNothing) {
    TestApplication app;
    for (int styling : {-1, 4, 1000}) {
        ToolHeader header("Grain", 1);
        const QString sheet = header.styleSheet();
        // Overwritten after construction, so that setExpanded meets a bad index on a header that
        // already has a look. Valid values are 0 to 3; class, sheet and arrow must all stay as
        // they were, not just some of them.
        header.styling = styling;
        header.setExpanded(false);
        EXPECT_EQ(header.property("class").toString(), "toolHeadExpanded") << styling;
        EXPECT_EQ(header.styleSheet(), sheet);
        EXPECT_TRUE(shows(header.arrow, ":/icons/controls/ArrowDown.png"));
    }
    // A header made with an invalid styling keeps the look it was built without.
    ToolHeader header("Grain", 7);
    // Here no class was ever set, and an unset property reads as an empty string.
    EXPECT_EQ(header.property("class").toString(), "");
    EXPECT_EQ(header.styleSheet(), "");
}

TEST(ToolHeader, EveryPressClicksAndADoubleClickClicksTwice) {
    TestApplication app;
    ToolHeader header;
    QSignalSpy clicks(&header, &ToolHeader::clicked);
    QTest::mouseClick(&header, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(clicks.count(), 1);
    double_click(&header);
    // The double click event counts as a press of its own: 1 + 2 = 3.
    EXPECT_EQ(clicks.count(), 3);
}

// A concrete tool: records the value actions it gets and its resets.
class RecordingTool : public Tool {
public:
    // Pairs of saveForUndo and deselectPreset, in the order of the calls.
    std::vector<std::pair<bool, bool>> applied;
    int resets = 0;

protected:
    void applyValues(bool saveForUndo, bool deselectPreset) override {
        applied.emplace_back(saveForUndo, deselectPreset);
    }
    void handleReset() override { ++resets; }
};

TEST(Tool, HeaderClicksCollapseAndExpandThePanel) {
    TestApplication app;
    RecordingTool tool;
    tool.fullHeight = 180;
    // Expanding does not bring this height back: the panel goes to fullHeight, 180.
    tool.setFixedHeight(95);  // whatever it was before collapsing
    EXPECT_TRUE(tool.expanded);
    EXPECT_EQ(tool.header->parentWidget(), &tool);

    QTest::mouseClick(tool.header, Qt::LeftButton);
    EXPECT_FALSE(tool.expanded);
    // Just the height of the header, which stays visible so that the panel can be opened again.
    EXPECT_EQ(tool.height(), 40);
    EXPECT_EQ(tool.header->property("class").toString(), "toolHeadCollapsed");

    QTest::mouseClick(tool.header, Qt::LeftButton);
    EXPECT_TRUE(tool.expanded);
    EXPECT_EQ(tool.height(), 180);
    EXPECT_EQ(tool.header->property("class").toString(), "toolHeadExpanded");

    // A double click toggles twice: the panel ends as it started.
    double_click(tool.header);
    EXPECT_TRUE(tool.expanded);
    EXPECT_EQ(tool.height(), 180);

    // The button belongs to the header, yet its click has to arrive at the panel's handleReset.
    tool.header->reset->click();
    EXPECT_EQ(tool.resets, 1);
}

TEST(Tool, ValueActionsPassOnlyRealChanges) {
    TestApplication app;
    RecordingTool tool;
    // The first argument says whether the value changed; when it is false, applyValues is not
    // called, whatever the other two are.
    tool.handleValueAction(false, true, true);
    EXPECT_TRUE(tool.applied.empty());
    tool.handleValueAction(true, false, true);
    // All three arguments default to true, so a call without any is passed on as {true, true}.
    tool.handleValueAction();
    EXPECT_EQ(tool.applied, (std::vector<std::pair<bool, bool>>{{false, true}, {true, true}}));
}

}  // namespace
}  // namespace vorlance::ui
