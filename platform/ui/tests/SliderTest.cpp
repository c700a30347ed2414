// The slider's geometry and the slider coupled to its text field.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

#include "TestApplication.h"
#include "vorlance/ui/Slider.h"

namespace vorlance::ui {
namespace {

using testing::TestApplication;

// Checks how a value set in code or by mouse becomes a stored value and pixel positions, and how
// the slider with a text field reports changes. The first three tests start from a bare slider 220
// pixels wide and read its parts straight after a setter, so the setters must lay the parts out at
// once, without waiting for an event. The last two emit the child widgets' signals by hand and
// read the arguments of valueAction. The application is declared before the widgets, since Qt
// needs it to exist before they do and to outlive them.
TEST(Slider, HandlePositionsAlongTheTrack) {
    TestApplication app;
    Slider slider;
    EXPECT_STREQ(slider.metaObject()->className(), "vorlance::ui::Slider");
    slider.resize(220, 30);  // margin 10: a 200-pixel track
    slider.setRange(-1.0f, 3.0f);
    struct Case {
        float value, stored, pos;
    };
    // The position is 10 + (value - minimum) / (maximum - minimum) * 200: for 0.5 that is 1.5 / 4
    // = 0.375, so 75 + 10 = 85. Values outside the range, infinity included, are clamped before
    // this, and NaN, which compares false with everything, must still end at the minimum.
    for (const Case& c :
         {Case{-1.0f, -1.0f, 10.0f}, Case{-5.0f, -1.0f, 10.0f}, Case{3.0f, 3.0f, 210.0f}, Case{7.0f, 3.0f, 210.0f},
          Case{0.0f, 0.0f, 60.0f}, Case{0.5f, 0.5f, 85.0f}, Case{std::numeric_limits<float>::infinity(), 3.0f, 210.0f},
          Case{std::numeric_limits<float>::quiet_NaN(), -1.0f, 10.0f}}) {
        slider.setValue(c.value);
        EXPECT_EQ(slider.value(), c.stored) << c.value;
        EXPECT_EQ(slider.handlePos, c.pos) << c.value;
        // Setting a value also moves the press and release positions, so all three agree until the
        // mouse is used.
        EXPECT_EQ(slider.pressPos, c.pos);
        EXPECT_EQ(slider.releasePos, c.pos);
        EXPECT_EQ(slider.handle->x(), int(c.pos) - slider.handleSize / 2) << c.value;
    }
    // The track length is truncated to whole pixels: 201 - 20 = 181.
    slider.resize(201, 30);
    slider.setValue(3.0f);
    EXPECT_EQ(slider.handlePos, 191.0f);

    // An empty range would divide by zero: the handle stays at the margin.
    slider.setRange(2.0f, 2.0f);
    // One value below, one at and one above the single allowed value; all are stored as 2.
    for (float v : {1.0f, 2.0f, 9.0f}) {
        slider.setValue(v);
        EXPECT_EQ(slider.value(), 2.0f);
        EXPECT_EQ(slider.handlePos, 10.0f);
        EXPECT_EQ(slider.handle->x(), 10 - slider.handleSize / 2);
    }
}

TEST(Slider, PartsFollowTheAnchorAndTheMark) {
    TestApplication app;
    Slider slider;
    slider.resize(220, 30);
    const int c = 15;
    slider.setValue(0.75f);  // handle at 160
    EXPECT_EQ(slider.track->geometry(), QRect(10, c - slider.trackHeight / 2, 200, slider.trackHeight));
    EXPECT_EQ(slider.handle->pos(), QPoint(160 - 8, c - 8));
    EXPECT_EQ(slider.handle->state, 0);
    // No anchor: the fill has no length and sits at the handle.
    EXPECT_EQ(slider.fill->geometry(), QRect(160, c - 2, 0, slider.fillHeight));

    slider.setAnchorPos(60.0f);
    // The fill spans the distance between anchor and handle, here 160 - 60 = 100. Its left edge is
    // the smaller of the two, so with the handle at 10 it starts there and is 50 long, never
    // negative.
    EXPECT_EQ(slider.fill->geometry(), QRect(60, c - 2, 100, slider.fillHeight));
    EXPECT_EQ(slider.anchor->pos(), QPoint(60 - 4, c - 4));
    slider.setValue(0.0f);  // handle at 10, left of the anchor
    EXPECT_EQ(slider.fill->geometry(), QRect(10, c - 2, 50, slider.fillHeight));

    slider.setMarkPos(110.0f);
    EXPECT_EQ(slider.mark->pos(), QPoint(110 - 1, c - 6));
    EXPECT_FALSE(slider.mark->isHidden());
    slider.setMarkPos(60.0f);  // where the anchor is
    EXPECT_TRUE(slider.mark->isHidden());
}

TEST(Slider, MouseMovesTheHandle) {
    TestApplication app;
    Slider slider;
    slider.resize(220, 30);
    // A spy records only what is emitted after it is made, so these come before the first mouse
    // event.
    QSignalSpy moved(&slider, &Slider::sliderMoved), released(&slider, &Slider::sliderReleased),
        changed(&slider, &Slider::valueChanged);
    // A press jumps the handle to the pointer: (110 - 10) / 200 = 0.5 in the default range of 0 to
    // 1.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(110, 15));
    EXPECT_FLOAT_EQ(slider.value(), 0.5f);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(slider.handle->state, 1);
    QTest::mouseMove(&slider, QPoint(160, 15));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(160, 15));
    EXPECT_EQ(released.count(), 1);
    EXPECT_EQ(slider.handle->state, 0);
}

TEST(SliderTextInput, SliderEventsReportWhetherTheValueChanged) {
    TestApplication app;
    SliderTextInput input;
    EXPECT_STREQ(input.metaObject()->className(), "vorlance::ui::SliderTextInput");
    input.resize(300, 30);
    QSignalSpy actions(&input, &SliderTextInput::valueAction);

    // The first event compares with the value at construction (0).
    input.slider->setValue(0.0f);
    // The first argument of valueAction tells whether the value differs from the last one
    // reported, the second is false only while the handle is being moved.
    emit input.slider->sliderMoved();
    // Fatal on failure, because actions[0] below must exist.
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions[0], (QList<QVariant>{false, false}));
    EXPECT_EQ(input.edit->text(), "0.00");

    // setValue alone reports nothing: otherwise actions[1] would not be the entry for the
    // sliderMoved that follows.
    input.slider->setValue(0.5f);
    emit input.slider->sliderMoved();
    EXPECT_EQ(actions[1], (QList<QVariant>{true, false}));
    EXPECT_EQ(input.edit->text(), "0.50");
    emit input.slider->sliderReleased();  // released where it was moved to
    EXPECT_EQ(actions[2], (QList<QVariant>{false, true}));
    input.slider->setValue(0.25f);
    // 0.25 is compared with the 0.5 of the previous event, so this counts as a change.
    emit input.slider->valueChanged();
    EXPECT_EQ(actions[3], (QList<QVariant>{true, true}));
    EXPECT_EQ(input.edit->text(), "0.25");
    EXPECT_EQ(input.lastValue, 0.25f);
}

TEST(SliderTextInput, TypedTextIsClampedAndKeptAsTyped) {
    TestApplication app;
    struct Case {
        float minimum, maximum;
        const char* typed;
        float value;
    };
    // Text that is no number reads as 0, clamped into the range.
    for (const Case& c :
         {Case{0.5f, 2.0f, "abc", 0.5f}, Case{-3.0f, -1.0f, "abc", -1.0f}, Case{-1.0f, 1.0f, "abc", 0.0f},
          Case{0.0f, 10.0f, "12.5", 10.0f}, Case{0.0f, 10.0f, "2.345", 2.345f}, Case{0.0f, 10.0f, "nan", 0.0f}}) {
        SliderTextInput input;
        input.resize(300, 30);
        input.setRange(c.minimum, c.maximum);
        QSignalSpy actions(&input, &SliderTextInput::valueAction);
        // setText does not emit editingFinished, so the end of typing is signalled by hand.
        input.edit->setText(c.typed);
        emit input.edit->editingFinished();
        EXPECT_FLOAT_EQ(input.slider->value(), c.value) << c.typed;
        // Slider events rewrite the field with two decimals, typed text is left alone: "12.5"
        // stays although the slider holds 10.
        EXPECT_EQ(input.edit->text(), c.typed);
        ASSERT_EQ(actions.count(), 1);
        EXPECT_EQ(actions[0][1].toBool(), true);
    }
}

}  // namespace
}  // namespace vorlance::ui
