#pragma once

#include "toolkit/router/page_definition.h"

#include <QEasingCurve>

class QWidget;

namespace solvane::router {

class FadeCover;
class ModalBarrier;

// The curves of the page transitions.
QEasingCurve fadeCurve();   // cubic (0.42, 0, 0.58, 1)
QEasingCurve slideCurve();  // linear start, easing out at the end
QEasingCurve dialogFadeCurve();

// Whether a transition fades (through a cover) rather than moves the page.
bool fades(PageTransition transition);

// Places a page (and its barrier) for a transition progress between 0 (out) and 1 (fully in).
// A fade shows through `cover`; without one there is nothing to fade from and the page is
// simply placed. `bounds` is the navigator's area.
void applyTransition(PageTransition transition, qreal progress, QWidget& frame,
                     ModalBarrier* barrier, FadeCover* cover, const QRect& bounds);
// Places the frame for good once the page is fully in.
void settleTransition(QWidget& frame, ModalBarrier* barrier, const QRect& bounds);

}  // namespace solvane::router
