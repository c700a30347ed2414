#pragma once
// The kit's fade: an animation that repaints a widget at every step and, when
// it ends, deletes an object once.
//
//   ui::fade(panel, 300, effect, 1.0f, 0.0f);   // fade the panel out over 300 ms,
//                                               // then delete its opacity effect
//
// Every step schedules a repaint of the whole widget. When the widget's
// graphics effect is a QGraphicsOpacityEffect, each step also sets its
// opacity to the step's value, running from `from` to `to`. After the last
// step the object is deleted (deleteLater) when it still exists; a widget or
// object destroyed while the fade runs is simply left alone. A duration of 0
// or less runs one step at the end value at once.

class QObject;
class QWidget;

namespace vorlance::ui {

void fade(QWidget* widget, int duration_ms, QObject* object, float from, float to);

}  // namespace vorlance::ui
