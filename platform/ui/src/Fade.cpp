/*
 * Runs the fade on an animation that owns itself: each new value goes to step, and the end goes to
 * finish. Both callbacks hold guarded pointers, which turn null when the widget or object is
 * destroyed. No handle is returned to the caller.
 */
#include "vorlance/ui/Fade.h"

#include <QGraphicsOpacityEffect>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace vorlance::ui {

namespace {

void step(const QPointer<QWidget>& widget, double opacity) {
    if (!widget) return;
    // The effect is looked up at every step, so it may be replaced or removed during the fade.
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect())) effect->setOpacity(opacity);
    widget->update();
}

void finish(const QPointer<QObject>& object) {
    if (object) object->deleteLater();
}

}  // namespace

void fade(QWidget* widget, int duration_ms, QObject* object, float from, float to) {
    const QPointer<QWidget> target(widget);
    const QPointer<QObject> owned(object);
    if (duration_ms <= 0) {
        step(target, to);
        finish(owned);
        return;
    }
    // Not a child of the widget: the object is deleted at the end even when
    // the widget is gone by then.
    auto* animation = new QVariantAnimation();
    // Both ends are doubles, so values are interpolated linearly: from 1 to 0 over 300 ms, the
    // opacity at 150 ms is about 0.5.
    animation->setStartValue(double(from));
    animation->setEndValue(double(to));
    animation->setDuration(duration_ms);
    QObject::connect(animation, &QVariantAnimation::valueChanged, animation,
                     [target](const QVariant& value) { step(target, value.toDouble()); });
    QObject::connect(animation, &QVariantAnimation::finished, animation, [owned] { finish(owned); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace vorlance::ui
