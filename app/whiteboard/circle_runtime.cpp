#include "app/whiteboard/circle_runtime.h"

#include "app/whiteboard/element_limits.h"
#include "app/whiteboard/paint_runtime.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace solvane::whiteboard {

bool ringOverlaps(const Offset& center, double radius, double width, const Rect& rect) {
  const Offset nearest{std::clamp(center.dx, rect.left, std::max(rect.left, rect.right)),
                       std::clamp(center.dy, rect.top, std::max(rect.top, rect.bottom))};
  const double outer = radius + width / 2 + 1;
  if ((nearest - center).distanceSquared() > outer * outer) return false;
  double farthest2 = 0;
  for (const Offset& corner : {Offset{rect.left, rect.top}, Offset{rect.right, rect.top},
                               Offset{rect.left, rect.bottom}, Offset{rect.right, rect.bottom}}) {
    farthest2 = std::max(farthest2, (corner - center).distanceSquared());
  }
  const double inner = radius - width / 2 - 1;
  return farthest2 >= inner * inner;
}

std::unique_ptr<CircleRuntime> CircleRuntime::create(const Offset& p) {
  CircleElement element;
  element.strokeWidth = CircleElement::kDefaultStrokeWidth;
  element.center = p;
  element.end = p;
  return std::make_unique<CircleRuntime>(element);
}

CircleRuntime::CircleRuntime(CircleElement element) : element_(element) { buildPath(); }

Result<bool> CircleRuntime::overlaps(const Rect& rect) const {
  return Result<bool>::ok(
      ringOverlaps(element_.center, element_.radius(), element_.strokeWidth, rect));
}

void CircleRuntime::finish() {
  if (element_.closed) return;
  element_.closed = true;
}

void CircleRuntime::moveEnd(const Offset& p) {
  if (element_.closed) return;
  CircleElement moved = element_;
  moved.end = p;
  element_ = moved;
  buildPath();
}

void CircleRuntime::buildPath() {
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  const double radius = element_.radius();
  const double half = element_.strokeWidth / 2;
  path.addEllipse(Rect::centeredSquare(element_.center, 2 * (radius + half)).toQRectF());
  // A circle smaller than its width is a full disc: an inner oval of negative size would be
  // mirrored and cut a hole.
  if (radius - half > 0) {
    path.addEllipse(Rect::centeredSquare(element_.center, 2 * (radius - half)).toQRectF());
  }
  path_ = path;
}

namespace {

// The ring's part within the angles under which `area` is seen from the centre, as a polygon
// whose arcs stray from the true circles by at most kArcTolerance. Only used when the centre lies
// outside the area, so those angles span less than half a turn.
constexpr double kArcTolerance = 0.02;
constexpr int kMaxArcSteps = 4096;

void addArc(QPainterPath& path, const Offset& center, double radius, double from, double to,
            bool first) {
  const double step = std::sqrt(8 * kArcTolerance / std::max(radius, kArcTolerance));
  const int steps =
      std::clamp(static_cast<int>(std::ceil(std::fabs(to - from) / step)), 1, kMaxArcSteps);
  for (int k = 0; k <= steps; ++k) {
    const double angle = from + (to - from) * k / steps;
    const QPointF p(center.dx + radius * std::cos(angle), center.dy + radius * std::sin(angle));
    if (first && k == 0) {
      path.moveTo(p);
    } else {
      path.lineTo(p);
    }
  }
}

QPainterPath ringPiece(const Offset& center, double outer, double inner, const Rect& area) {
  const Offset middle{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
  const double toMiddle = std::atan2(middle.dy - center.dy, middle.dx - center.dx);
  double low = 0;
  double high = 0;
  for (const Offset& corner : {Offset{area.left, area.top}, Offset{area.right, area.top},
                               Offset{area.left, area.bottom}, Offset{area.right, area.bottom}}) {
    const double angle = std::atan2(corner.dy - center.dy, corner.dx - center.dx);
    const double relative = std::remainder(angle - toMiddle, 2 * M_PI);
    low = std::min(low, relative);
    high = std::max(high, relative);
  }
  QPainterPath piece;
  piece.setFillRule(Qt::OddEvenFill);
  addArc(piece, center, outer, toMiddle + low, toMiddle + high, true);
  if (inner > 0) {
    addArc(piece, center, inner, toMiddle + high, toMiddle + low, false);
  } else {
    piece.lineTo(center.toQPointF());
  }
  piece.closeSubpath();
  return piece;
}

}  // namespace

void CircleRuntime::paint(QPainter& painter, const QColor& color) const {
  if (SketchElement(element_).isEmpty()) return;
  const double radius = element_.radius();
  const double half = element_.strokeWidth / 2;
  const Rect area = paintedArea(painter).inflated(2);
  if (!ringOverlaps(element_.center, radius, element_.strokeWidth, area)) return;
  // A ring far larger than what is painted is cut to the angles under which the area is seen:
  // filling the whole ring walks curves millions of units long for every tile.
  const double side = 2 * (radius + half);
  const bool centerOutside = !area.contains(element_.center);
  if (centerOutside && side > 4 * std::max(area.width(), area.height())) {
    painter.fillPath(ringPiece(element_.center, radius + half, radius - half, area), color);
    return;
  }
  // Tiles are baked on several threads at once.
  painter.fillPath(unsharedPath(path_), color);
}

}  // namespace solvane::whiteboard
