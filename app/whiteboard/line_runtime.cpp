#include "app/whiteboard/line_runtime.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace solvane::whiteboard {

long long dashSteps(double length, double dash) {
  const auto e = static_cast<long long>(std::floor(length / dash));
  return e % 2 != 0 ? e : e + 1;
}

bool segmentOverlaps(const Offset& start, const Offset& end, const Rect& rect) {
  const Offset d = end - start;
  const double edges[4][2] = {
      {-d.dx, start.dx - (rect.left - 1)},
      {d.dx, (rect.right + 1) - start.dx},
      {-d.dy, start.dy - (rect.top - 1)},
      {d.dy, (rect.bottom + 1) - start.dy},
  };
  double t0 = 0;
  double t1 = 1;
  for (const auto& [p, q] : edges) {
    if (p == 0) {
      if (q < 0) return false;
    } else if (p < 0) {
      const double t = q / p;
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      const double t = q / p;
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  return true;
}

std::unique_ptr<LineRuntime> LineRuntime::create(bool dashed, const Offset& p) {
  LineElement element;
  element.dashed = dashed;
  element.strokeWidth = LineElement::kDefaultStrokeWidth;
  element.start = p;
  element.end = p;
  return std::make_unique<LineRuntime>(element);
}

LineRuntime::LineRuntime(LineElement element) : element_(element) { buildPath(); }

Result<bool> LineRuntime::overlaps(const Rect& rect) const {
  return Result<bool>::ok(segmentOverlaps(element_.start, element_.end, rect));
}

void LineRuntime::finish() {
  if (element_.closed) return;
  element_.closed = true;
}

void LineRuntime::moveEnd(const Offset& p) {
  if (element_.closed) return;
  LineElement moved = element_;
  moved.end = p;
  element_ = moved;
  buildPath();
}

void LineRuntime::buildPath() {
  QPainterPath path;
  const Offset& start = element_.start;
  const Offset& end = element_.end;
  path.moveTo(start.toQPointF());
  const long long n = element_.dashed ? dashSteps((end - start).distance(), kDashLength) : 1;
  if (n > 1) {
    const Offset step = (end - start) / static_cast<double>(n);
    for (long long k = 1; k <= n; ++k) {
      const QPointF point = (start + step * static_cast<double>(k)).toQPointF();
      if (k % 2 != 0) {
        path.lineTo(point);
      } else {
        path.moveTo(point);
      }
    }
  } else {
    path.lineTo(end.toQPointF());
  }
  path_ = path;
}

void LineRuntime::paint(QPainter& painter, const QPen& pen) const {
  if (SketchElement(element_).isEmpty()) return;
  painter.strokePath(path_, pen);
}

}  // namespace solvane::whiteboard
