#pragma once
// A collapsible panel of tool settings (Tool) and its header bar (ToolHeader).
//
// The header is 250 x 40: an expand/collapse arrow, the title, an on/off
// check box and a reset button. A click on the header toggles the panel
// between its full height and the header's height; the header's look (style
// class and arrow) follows.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;
class QVBoxLayout;

namespace vorlance::ui {

class ToolHeader : public QWidget {
    Q_OBJECT

public:
    // No parent. styling (0 to 3) picks one of the four header sheets. The
    // title argument is not shown: the label starts with "Tool Title", and the
    // concrete tool sets its own text through `title`.
    explicit ToolHeader(const QString& title = "Tool header", int styling = 3);

    // The expanded or the collapsed class and arrow. A styling outside 0 to
    // 3 is logged and changes nothing.
    void setExpanded(bool expanded);

    int styling;
    QLabel* arrow;
    QLabel* title;
    QCheckBox* onOff;
    QPushButton* reset;

signals:
    void clicked();

protected:
    // Draws the style sheet's background and rounded corners.
    void paintEvent(QPaintEvent* event) override;
    // Every press is a click; the base class hands a double click to this
    // handler too, so a double click clicks twice.
    void mousePressEvent(QMouseEvent* event) override;
};

class Tool : public QWidget {
    Q_OBJECT

public:
    // The header at the top of a vertical layout into which concrete tools
    // add their controls; expanded, with a full height of 0 until the owner
    // sets it.
    explicit Tool(QWidget* parent = nullptr);

    ToolHeader* header;
    int fullHeight = 0;
    bool expanded = true;

public slots:
    // Passes a value change on to applyValues, unless nothing really changed.
    void handleValueAction(bool reallyChanged = true, bool saveForUndo = true, bool deselectPreset = true);

protected slots:
    // Concrete tools put their settings back to the defaults.
    virtual void handleReset() {}

protected:
    // Concrete tools take their controls' values over.
    virtual void applyValues(bool saveForUndo, bool deselectPreset);

    QVBoxLayout* layout_;

private slots:
    void handleHeaderClicked();
};

}  // namespace vorlance::ui
