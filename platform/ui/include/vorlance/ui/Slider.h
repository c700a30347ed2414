#pragma once
// A horizontal value slider (Slider) and the slider coupled to a numeric text
// field (SliderTextInput).
//
// The slider is drawn from child widgets: a track inset by `margin` on both
// sides, a fill between the anchor and the handle, a mark, the round handle
// and the anchor. Positions are pixels along the slider: a value v sits at
// margin + (v - minimum) * T / (maximum - minimum), T the track length.

#include <QLineEdit>
#include <QWidget>
#include <limits>

class QHBoxLayout;
class QMouseEvent;
class QPaintEvent;
class QResizeEvent;

namespace vorlance::ui {

// The slider's handle: a disc whose state is 0 (normal) or 1 (pressed).
class SliderHandle : public QWidget {
public:
    explicit SliderHandle(QWidget* parent);
    int state = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class Slider : public QWidget {
    Q_OBJECT

public:
    // Range 0 to 1, value 0, no anchor, the mark at the start of the track.
    explicit Slider(QWidget* parent = nullptr);

    // Clamps v into the range and places the handle there. An empty range
    // (maximum equal to minimum) places the handle at the margin. Emits nothing.
    void setValue(float v);
    float value() const { return value_; }
    // Places the children from the handle, anchor and mark positions.
    void layoutParts();

    // Sets the range and keeps the value inside it.
    void setRange(float minimum, float maximum);
    // Pixel positions of the anchor (NaN: none; the fill then has no length)
    // and of the mark, which shows only where the anchor is not.
    void setAnchorPos(float pos);
    void setMarkPos(float pos);

    QWidget* track;
    QWidget* fill;
    QWidget* mark;
    SliderHandle* handle;
    QWidget* anchor;

    int trackHeight = 4;
    int fillHeight = 4;
    int anchorSize = 8;
    int markWidth = 2;
    int markHeight = 12;
    int handleSize = 16;
    int margin = 10;

    // Where a press started, where the handle is, where it was released.
    float pressPos = 0;
    float handlePos = 0;
    float releasePos = 0;

    float markPos = 0;
    float anchorPos = std::numeric_limits<float>::quiet_NaN();

    float minimum = 0;
    float maximum = 1;

signals:
    // A drag moved the handle.
    void sliderMoved();
    // The mouse button was released after a press or a drag.
    void sliderReleased();
    // A press on the slider set a new value.
    void valueChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The value at a pixel position along the slider.
    float value_at(double x) const;

    float value_ = 0;
};

class SliderTextInput : public QWidget {
    Q_OBJECT

public:
    explicit SliderTextInput(QWidget* parent = nullptr);

    // The range of the slider and of the text field.
    void setRange(float minimum, float maximum);

    QHBoxLayout* row;
    Slider* slider;
    QLineEdit* edit;
    float minimum = 0;
    float maximum = 1;
    float lastValue = 0;

signals:
    // changed: the slider's value differs from the last one reported; undo:
    // the change is one step to keep for undo (a release, a typed value).
    void valueAction(bool changed, bool undo);

private slots:
    void handleSliderMoved();
    void handleSliderReleased();
    void handleSliderChange();
    void handleEditChange();

private:
    void report(bool undo);
};

}  // namespace vorlance::ui
