/*
 * Provides a collapsible panel with a header that toggles it. A press on the header emits clicked,
 * which Tool answers by flipping its state, changing its own fixed height and telling the header
 * to swap class and arrow. Value changes pass through a filter to applyValues, whose body here
 * does nothing.
 */
#include "vorlance/ui/Tool.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>
#include <QVBoxLayout>

#include "vorlance/foundation/Log.h"
#include "vorlance/ui/StyleClass.h"

namespace vorlance::ui {

namespace {

// Centred vertically in the header: y = H / 2 - h / 2 in whole pixels.
void place(QWidget* child, int x, int header_height) {
    child->move(x, header_height / 2 - child->height() / 2);
}

}  // namespace

ToolHeader::ToolHeader(const QString& /*title*/, int styling) : QWidget(nullptr), styling(styling) {
    setFixedSize(250, 40);
    arrow = new QLabel(this);
    title = new QLabel(QStringLiteral("Tool Title"), this);
    onOff = new QCheckBox(this);
    onOff->setToolTip(QStringLiteral("Tool On/Off"));
    reset = new QPushButton(QString(), this);
    reset->setToolTip(QStringLiteral("Reset tool settings to the defaults"));

    // Heights must be fixed before place() reads them: reset, 22 high in a header of 40, lands at
    // y = 20 - 11 = 9.
    arrow->setFixedHeight(10);
    title->setFixedHeight(16);
    onOff->setFixedHeight(20);
    reset->setFixedHeight(22);

    set_style_class(reset, QStringLiteral("resetButton"), QStringLiteral("/* /"));
    setExpanded(true);

    place(arrow, 15, height());
    place(title, 40, height());
    place(onOff, 205, height());
    place(reset, 175, height());
}

void ToolHeader::setExpanded(bool expanded) {
    const auto& sheets = tool_header_style_sheets();
    // styling indexes the sheet table, so a value outside 0 to 3 is logged and leaves class, sheet
    // and arrow as they were.
    if (styling < 0 || styling >= int(sheets.size())) {
        log_message(true, "[TOOL] Error: styling is invalid");
        return;
    }
    set_style_class(this, expanded ? QStringLiteral("toolHeadExpanded") : QStringLiteral("toolHeadCollapsed"),
                    sheets[size_t(styling)]);
    arrow->setPixmap(QPixmap(expanded ? QStringLiteral(":/icons/controls/ArrowDown.png")
                                      : QStringLiteral(":/icons/controls/ArrowRight.png")));
}

void ToolHeader::paintEvent(QPaintEvent*) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // A QWidget subclass has to draw PE_Widget itself, or the background and corners from its
    // style sheet would not appear.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void ToolHeader::mousePressEvent(QMouseEvent*) {
    emit clicked();
}

Tool::Tool(QWidget* parent) : QWidget(parent), header(new ToolHeader()) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(header, 0, Qt::AlignTop);  // the layout makes the header a child of the panel
    connect(header, &ToolHeader::clicked, this, &Tool::handleHeaderClicked);
    connect(header->reset, &QPushButton::clicked, this, &Tool::handleReset);
}

void Tool::handleValueAction(bool reallyChanged, bool saveForUndo, bool deselectPreset) {
    // An unchanged value stops here, whatever the two flags say.
    if (!reallyChanged) return;
    applyValues(saveForUndo, deselectPreset);
}

void Tool::applyValues(bool, bool) {}

void Tool::handleHeaderClicked() {
    const bool was_expanded = expanded;
    expanded = !expanded;
    // The height follows the old state: an open panel shrinks to its header, a closed one grows to
    // fullHeight.
    setFixedHeight(was_expanded ? header->height() : fullHeight);
    header->setExpanded(expanded);
}

}  // namespace vorlance::ui
