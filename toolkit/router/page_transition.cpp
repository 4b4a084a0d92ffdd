/*
 * Turns a transition's progress into geometry for the page's frame, opacity for its barrier and
 * strength for the cover it fades through. Slides move the frame, while fades leave it in place
 * and drive only the cover. The easing happens here, so callers pass plain progress; eased
 * progress would be eased twice.
 */
#include "toolkit/router/page_transition.h"

#include "toolkit/router/fade_cover.h"
#include "toolkit/router/modal_barrier.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace solvane::router {
namespace {

// The segment starts at (0, 0) and ends at (1, 1), so only the two control points differ between
// curves.
QEasingCurve cubic(QPointF c1, QPointF c2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(c1, c2, QPointF(1.0, 1.0));
  return curve;
}

}  // namespace

QEasingCurve fadeCurve() { return cubic(QPointF(0.42, 0.0), QPointF(0.58, 1.0)); }
QEasingCurve slideCurve() { return cubic(QPointF(0.35, 0.91), QPointF(0.33, 0.97)); }
QEasingCurve dialogFadeCurve() { return QEasingCurve(QEasingCurve::InOutQuad); }

bool fades(PageTransition transition) {
  return transition == PageTransition::fade || transition == PageTransition::dialog;
}

void applyTransition(PageTransition transition, qreal progress, QWidget& frame,
                     ModalBarrier* barrier, FadeCover* cover, const QRect& bounds) {
  progress = std::clamp(progress, 0.0, 1.0);
  if (barrier) {
    barrier->setGeometry(bounds);
    // Under a fade's cover the barrier is part of what fades.
    barrier->setOpacity(cover ? 1.0 : progress);
  }
  if (cover) cover->setGeometry(bounds);
  // Each call starts from the full bounds, so offsets never add up and a resize in mid-transition
  // is picked up. With bounds 800 wide and an eased value of 0.75, slideFromRight shifts the page
  // by 0.25 * 800 = 200 pixels.
  QRect placed = bounds;
  switch (transition) {
    case PageTransition::none: break;
    case PageTransition::fade:
      if (cover) cover->setRouteIn(fadeCurve().valueForProgress(progress));
      break;
    case PageTransition::dialog:
      if (cover) cover->setRouteIn(dialogFadeCurve().valueForProgress(progress));
      break;
    case PageTransition::slideUp: {
      const qreal eased = slideCurve().valueForProgress(progress);
      placed.translate(0, static_cast<int>(std::lround((1.0 - eased) * bounds.height())));
      break;
    }
    case PageTransition::slideFromRight: {
      const qreal eased = slideCurve().valueForProgress(progress);
      placed.translate(static_cast<int>(std::lround((1.0 - eased) * bounds.width())), 0);
      break;
    }
  }
  frame.setGeometry(placed);
}

void settleTransition(QWidget& frame, ModalBarrier* barrier, const QRect& bounds) {
  frame.setGeometry(bounds);
  if (barrier) {
    barrier->setGeometry(bounds);
    barrier->setOpacity(1.0);
  }
}

}  // namespace solvane::router
