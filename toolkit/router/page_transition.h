#pragma once

#include "toolkit/router/page_definition.h"

#include <QEasingCurve>

class QWidget;

namespace solvane::router {

class ModalBarrier;

// The curves of the page transitions.
QEasingCurve fadeCurve();   // cubic (0.42, 0, 0.58, 1)
QEasingCurve slideCurve();  // linear start, easing out at the end
QEasingCurve dialogFadeCurve();

// Places a page (and its barrier) for a transition progress between 0 (out) and 1 (fully in).
// `bounds` is the navigator's area.
void applyTransition(PageTransition transition, qreal progress, QWidget& frame,
                     ModalBarrier* barrier, const QRect& bounds);
// Undoes what a transition left on the frame once the page is fully in.
void settleTransition(QWidget& frame, ModalBarrier* barrier, const QRect& bounds);

}  // namespace solvane::router
