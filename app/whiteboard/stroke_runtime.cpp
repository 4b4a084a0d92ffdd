#include "app/whiteboard/stroke_runtime.h"

#include <QPainter>

namespace solvane::whiteboard {

namespace {
constexpr double kSimulatedPressureSize = 3;
constexpr double kPressureSize = 2;
}  // namespace

QPainterPath outlinePath(const std::vector<PointVector>& outline) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  if (outline.empty()) return path;
  path.moveTo(outline[0].x, outline[0].y);
  for (std::size_t i = 0; i + 1 < outline.size(); ++i) {
    const PointVector& a = outline[i];
    const PointVector& b = outline[i + 1];
    path.quadTo(a.x, a.y, (a.x + b.x) / 2, (a.y + b.y) / 2);
  }
  return path;
}

std::unique_ptr<StrokeRuntime> StrokeRuntime::create(const std::vector<PointVector>& samples,
                                                     bool simulatePressure) {
  StrokeElement element;
  element.closed = false;
  element.simulatePressure = simulatePressure;
  element.points = samples;
  return std::make_unique<StrokeRuntime>(std::move(element));
}

StrokeRuntime::StrokeRuntime(StrokeElement element)
    : element_(std::move(element)),
      options_(element_.closed, element_.simulatePressure,
               element_.simulatePressure ? kSimulatedPressureSize : kPressureSize) {
  points_.assign(element_.points.begin(), element_.points.end());
  buildPath();
}

Result<bool> StrokeRuntime::overlaps(const Rect& rect) const {
  return Result<bool>::ok(sketchElementBounds(element_).inflated(1).overlaps(rect));
}

void StrokeRuntime::addPoints(const std::vector<PointVector>& samples) {
  if (element_.closed) return;
  points_.insert(points_.end(), samples.begin(), samples.end());
  buildPath();
}

void StrokeRuntime::finish() {
  if (element_.closed) return;
  StrokeElement closed = element_;
  closed.closed = true;
  closed.points = points_;
  element_ = std::move(closed);
  options_ = options_.withComplete();
  buildPath();
}

void StrokeRuntime::buildPath() {
  freehandOutline(points_, options_, workspace_, outline_);
  path_ = outlinePath(outline_);
}

void StrokeRuntime::paint(QPainter& painter, const QColor& color) const {
  if (element_.points.empty()) return;
  painter.fillPath(path_, color);
}

}  // namespace solvane::whiteboard
