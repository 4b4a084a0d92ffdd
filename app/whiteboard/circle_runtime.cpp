#include "app/whiteboard/circle_runtime.h"

#include <QPainter>

#include <algorithm>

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

void CircleRuntime::paint(QPainter& painter, const QColor& color) const {
  if (SketchElement(element_).isEmpty()) return;
  painter.fillPath(path_, color);
}

}  // namespace solvane::whiteboard
