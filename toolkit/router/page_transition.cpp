#include "toolkit/router/page_transition.h"

#include "toolkit/router/modal_barrier.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace solvane::router {
namespace {

QEasingCurve cubic(QPointF c1, QPointF c2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(c1, c2, QPointF(1.0, 1.0));
  return curve;
}

void setFrameOpacity(QWidget& frame, qreal opacity) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(frame.graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(&frame);
    frame.setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}

}  // namespace

QEasingCurve fadeCurve() { return cubic(QPointF(0.42, 0.0), QPointF(0.58, 1.0)); }
QEasingCurve slideCurve() { return cubic(QPointF(0.35, 0.91), QPointF(0.33, 0.97)); }
QEasingCurve dialogFadeCurve() { return QEasingCurve(QEasingCurve::InOutQuad); }

void applyTransition(PageTransition transition, qreal progress, QWidget& frame,
                     ModalBarrier* barrier, const QRect& bounds) {
  progress = std::clamp(progress, 0.0, 1.0);
  if (barrier) {
    barrier->setGeometry(bounds);
    barrier->setOpacity(progress);
  }
  QRect placed = bounds;
  switch (transition) {
    case PageTransition::none: break;
    case PageTransition::fade:
      setFrameOpacity(frame, fadeCurve().valueForProgress(progress));
      break;
    case PageTransition::dialog:
      setFrameOpacity(frame, dialogFadeCurve().valueForProgress(progress));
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
  if (frame.graphicsEffect()) frame.setGraphicsEffect(nullptr);
  frame.setGeometry(bounds);
  if (barrier) {
    barrier->setGeometry(bounds);
    barrier->setOpacity(1.0);
  }
}

}  // namespace solvane::router
