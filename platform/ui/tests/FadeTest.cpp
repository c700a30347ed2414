// The fade: steps that repaint the widget, and one deletion at its end.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include "TestApplication.h"
#include "vorlance/ui/Fade.h"

namespace vorlance::ui {
namespace {

using testing::TestApplication;

// Counts the repaints a widget asks for and the opacity its effect had then.
class Watched : public QWidget {
public:
    int repaints = 0;
    std::vector<double> opacities;

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::UpdateLater) {
            ++repaints;
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) {
                opacities.push_back(effect->opacity());
            }
        }
        return QWidget::event(e);
    }
};

// An object that counts its deletions through a shared counter, so a second
// deletion of the same object would show instead of going unnoticed.
class Counted : public QObject {
public:
    explicit Counted(int* deletions) : deletions_(deletions) {}
    ~Counted() override { ++*deletions_; }

private:
    int* deletions_;
};

bool wait_for(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QTest::qWait(5);
    return done();
}

TEST(Fade, RepaintsAtEveryStepAndDeletesOnceAtTheEnd) {
    TestApplication app;
    Watched widget;
    widget.resize(100, 40);
    auto* effect = new QGraphicsOpacityEffect();
    widget.setGraphicsEffect(effect);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));

    int deletions = 0;
    QPointer<QObject> object = new Counted(&deletions);
    widget.repaints = 0;
    widget.opacities.clear();
    fade(&widget, 200, object, 1.0f, 0.0f);
    // Half-way the object is still there, after several steps.
    QTest::qWait(100);
    EXPECT_GE(widget.repaints, 2);
    EXPECT_EQ(deletions, 0);
    EXPECT_FALSE(object.isNull());

    ASSERT_TRUE(wait_for([&] { return object.isNull(); }));
    QTest::qWait(50);  // nothing is deleted twice after the end
    EXPECT_EQ(deletions, 1);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.0);
    ASSERT_FALSE(widget.opacities.empty());
    EXPECT_TRUE(std::is_sorted(widget.opacities.rbegin(), widget.opacities.rend())) << "1 falls to 0";
}

TEST(Fade, AWidgetGoneBeforeTheEndStillGetsItsObjectDeleted) {
    TestApplication app;
    auto* widget = new Watched();
    widget->show();
    int deletions = 0;
    QPointer<QObject> object = new Counted(&deletions);
    fade(widget, 150, object, 0.0f, 1.0f);
    QTest::qWait(30);
    delete widget;
    ASSERT_TRUE(wait_for([&] { return object.isNull(); }));
    EXPECT_EQ(deletions, 1);
}

TEST(Fade, AnObjectDeletedElsewhereIsLeftAloneAndNoDurationEndsAtOnce) {
    TestApplication app;
    Watched widget;
    auto* effect = new QGraphicsOpacityEffect();
    widget.setGraphicsEffect(effect);
    int deletions = 0;
    auto* object = new Counted(&deletions);
    fade(&widget, 100, object, 1.0f, 0.5f);
    delete object;
    QTest::qWait(200);
    EXPECT_EQ(deletions, 1);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.5);

    // No duration: the end value and the deletion at once; no object at all is fine.
    QPointer<QObject> other = new Counted(&deletions);
    fade(&widget, 0, other, 0.0f, 0.25f);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.25);
    ASSERT_TRUE(wait_for([&] { return other.isNull(); }));
    EXPECT_EQ(deletions, 2);
    fade(&widget, 50, nullptr, 0.25f, 1.0f);
    fade(nullptr, 50, nullptr, 0.25f, 1.0f);
    QTest::qWait(100);
    EXPECT_DOUBLE_EQ(effect->opacity(), 1.0);
}

}  // namespace
}  // namespace vorlance::ui
