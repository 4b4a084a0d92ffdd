#pragma once

#include <QEasingCurve>
#include <QPointF>

// Motion shared by the classroom's controls.
namespace solvane::app::classroom_style {

// A cubic Bézier timing curve from (0, 0) to (1, 1) through the two control points.
inline QEasingCurve cubic(qreal x1, qreal y1, qreal x2, qreal y2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
  return curve;
}

// Fades and slot resizes.
inline QEasingCurve easeOutCubic() { return cubic(0.215, 0.61, 0.355, 1.0); }
// The push-to-talk button growing under the finger.
inline QEasingCurve pressScaleCurve() { return cubic(0.0, 0.0, 0.58, 1.0); }
// The teacher's eyes closing and opening.
inline QEasingCurve blinkCurve() { return cubic(0.55, 0.055, 0.675, 0.19); }

inline constexpr int kFadeMs = 200;

}  // namespace solvane::app::classroom_style
