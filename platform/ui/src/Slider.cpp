/*
 * Turns mouse positions into values and values into child widget positions, and couples the slider
 * to a text field. Every value change goes through setValue, which clamps, computes the handle's
 * pixel position and calls layoutParts; it emits nothing, so the mouse handlers emit the signals
 * themselves. SliderTextInput listens to those signals and to the field, keeps both in step and
 * passes each event on through report, which compares with the last reported value.
 */
#include "vorlance/ui/Slider.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace vorlance::ui {

namespace {

QWidget* make_part(QWidget* parent, const char* colour) {
    auto* part = new QWidget(parent);
    // A plain QWidget paints a style sheet background only with this attribute. The mouse
    // attribute below lets presses on a part reach the slider.
    part->setAttribute(Qt::WA_StyledBackground);
    part->setStyleSheet(QString("background-color: %1; border-radius: 1px;").arg(colour));
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
    return part;
}

// A pixel position in whole pixels, truncated toward zero; one that is no
// number (no anchor) or beyond any screen stays inside the int range.
int whole(float x) {
    if (std::isnan(x)) return 0;
    return int(std::clamp(std::trunc(x), -1e6f, 1e6f));
}

}  // namespace

SliderHandle::SliderHandle(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SliderHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(state == 0 ? QColor(226, 226, 226) : QColor(255, 255, 255));
    // The inset of one pixel on each side keeps the smoothed edge inside the widget: a 16 pixel
    // handle shows a 14 pixel disc.
    painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
}

Slider::Slider(QWidget* parent) : QWidget(parent) {
    // Creation order is stacking order: the handle covers track, fill and mark, and the anchor
    // lies on top.
    track = make_part(this, "#1F1F1F");
    fill = make_part(this, "#7D94B0");
    mark = make_part(this, "#828282");
    handle = new SliderHandle(this);
    anchor = make_part(this, "#A2A2A2");
    handle->setFixedSize(handleSize, handleSize);
    anchor->setFixedSize(anchorSize, anchorSize);
    mark->setFixedSize(markWidth, markHeight);
    setMinimumHeight(std::max({handleSize, markHeight, anchorSize}));
    // Comes last because it lays out all the children, which must exist by then.
    setValue(minimum);
}

void Slider::setValue(float v) {
    // A value that is no number (text such as "nan") counts as the minimum.
    value_ = std::isnan(v) ? minimum : std::clamp(v, minimum, maximum);
    float p = float(margin);
    // An empty range has no positions to spread values over.
    if (maximum != minimum) {
        const float track_length = std::trunc(float(width() - 2 * margin));
        // With a width of 220 and a margin of 10 the track is 200 long, so 0.25 in the range 0 to
        // 1 sits at 10 + 50 = 60.
        p = float(margin) + (value_ - minimum) * track_length / (maximum - minimum);
    }
    pressPos = p;
    handlePos = p;
    releasePos = p;
    layoutParts();
}

void Slider::layoutParts() {
    const int w = width(), c = height() / 2;

    track->setFixedSize(std::max(0, w - 2 * margin), trackHeight);
    track->move(margin, c - trackHeight / 2);

    // Every layout puts the handle back to normal, so the press and move handlers set the pressed
    // state after setValue, not before.
    handle->state = 0;
    handle->update();

    const float anchor_at = std::isnan(anchorPos) ? handlePos : anchorPos;
    // The fill spans the gap in either direction: handle at 60 and anchor at 110 give 50 pixels
    // from 60. Without an anchor both ends are the handle and the length is 0.
    fill->setFixedSize(whole(std::abs(anchor_at - handlePos)), fillHeight);
    fill->move(whole(std::min(handlePos, anchor_at)), c - fillHeight / 2);

    handle->move(whole(handlePos - float(handleSize / 2)), c - handleSize / 2);

    mark->move(whole(markPos - float(markWidth / 2)), c - markHeight / 2);
    // NaN differs from every number, so the mark also shows when there is no anchor.
    mark->setVisible(anchorPos != markPos);

    anchor->move(whole(anchorPos - float(anchorSize / 2)), c - anchorSize / 2);
    anchor->setVisible(!std::isnan(anchorPos));
}

void Slider::setRange(float new_minimum, float new_maximum) {
    minimum = std::min(new_minimum, new_maximum);
    maximum = std::max(new_minimum, new_maximum);
    // Clamps the old value again. A value of 0.8 becomes 0.5 in the range 0 to 0.5, and widening
    // the range later does not bring 0.8 back.
    setValue(value_);
}

void Slider::setAnchorPos(float pos) {
    anchorPos = pos;
    layoutParts();
}

void Slider::setMarkPos(float pos) {
    markPos = pos;
    layoutParts();
}

// The inverse of the position formula in setValue: x = 60 on a 200 pixel track gives 0.25. The
// result is not clamped, so x = 0 gives -0.05, which setValue then raises to the minimum. The
// guard avoids a division by zero when the widget is no wider than its margins.
float Slider::value_at(double x) const {
    const double track_length = std::trunc(double(width() - 2 * margin));
    if (track_length <= 0 || maximum == minimum) return minimum;
    return float(minimum + (x - margin) * (maximum - minimum) / track_length);
}

void Slider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const float before = value_;
    setValue(value_at(event->position().x()));
    handle->state = 1;
    handle->update();
    if (value_ != before) emit valueChanged();
}

void Slider::mouseMoveEvent(QMouseEvent* event) {
    // A move event carries no button of its own, so the held buttons are tested.
    if (!(event->buttons() & Qt::LeftButton)) return;
    // setValue overwrites all three positions; the start of the press is saved here and put back
    // so that it lasts through the drag.
    const float press = pressPos;
    setValue(value_at(event->position().x()));
    pressPos = press;
    handle->state = 1;
    handle->update();
    emit sliderMoved();
}

void Slider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    releasePos = handlePos;
    handle->state = 0;
    handle->update();
    emit sliderReleased();
}

void Slider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setValue(value_);  // positions follow the new track length
}

SliderTextInput::SliderTextInput(QWidget* parent) : QWidget(parent) {
    row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    slider = new Slider(this);
    edit = new QLineEdit(this);
    edit->setFixedWidth(60);
    row->addWidget(slider, 1);
    row->addWidget(edit);
    lastValue = slider->value();
    edit->setText(QString::number(double(lastValue), 'f', 2));
    connect(slider, &Slider::sliderMoved, this, &SliderTextInput::handleSliderMoved);
    connect(slider, &Slider::sliderReleased, this, &SliderTextInput::handleSliderReleased);
    connect(slider, &Slider::valueChanged, this, &SliderTextInput::handleSliderChange);
    connect(edit, &QLineEdit::editingFinished, this, &SliderTextInput::handleEditChange);
}

// The limits are read back from the slider, which has sorted them, so the clamp in
// handleEditChange gets them in order.
void SliderTextInput::setRange(float new_minimum, float new_maximum) {
    slider->setRange(new_minimum, new_maximum);
    minimum = slider->minimum;
    maximum = slider->maximum;
}

// Reports even when nothing changed. A press that moves the value from 0 to 0.3 sends (true,
// true), a drag step to 0.5 sends (true, false), and the release at 0.5 sends (false, true).
void SliderTextInput::report(bool undo) {
    const float now = slider->value();
    const bool changed = lastValue != now;
    emit valueAction(changed, undo);
    lastValue = now;
}

void SliderTextInput::handleSliderMoved() {
    // setText does not raise editingFinished, so this update does not come back through
    // handleEditChange.
    edit->setText(QString::number(double(slider->value()), 'f', 2));
    report(false);
}

void SliderTextInput::handleSliderReleased() {
    edit->setText(QString::number(double(slider->value()), 'f', 2));
    report(true);
}

void SliderTextInput::handleSliderChange() {
    edit->setText(QString::number(double(slider->value()), 'f', 2));
    report(true);
}

void SliderTextInput::handleEditChange() {
    // Text that is no number reads as 0.
    const float typed = edit->text().toFloat();
    // The slider emits nothing here, so the report below is the only one. In the range 2 to 5, "7"
    // gives 5 and "abc" gives 2.
    slider->setValue(std::clamp(typed, minimum, maximum));
    report(true);
}

}  // namespace vorlance::ui
