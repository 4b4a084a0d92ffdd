#include "app/whiteboard/polygon_clip.h"

namespace solvane::whiteboard {

namespace {

// The part of a closed polygon on one side of an axis-parallel line (one Sutherland–Hodgman
// step). Clipping keeps the winding number of every point on the kept side, so the kept part
// fills exactly as the whole polygon does there, whatever its self-intersections.
template <class Inside, class Cross>
Polygon clipPolygon(const Polygon& polygon, Inside inside, Cross cross) {
  Polygon kept;
  if (polygon.empty()) return kept;
  kept.reserve(polygon.size() + 4);
  QPointF previous = polygon.back();
  bool previousInside = inside(previous);
  for (const QPointF& point : polygon) {
    const bool pointInside = inside(point);
    if (pointInside != previousInside) kept.push_back(cross(previous, point));
    if (pointInside) kept.push_back(point);
    previous = point;
    previousInside = pointInside;
  }
  return kept;
}

}  // namespace

Polygon clipRows(const Polygon& polygon, double top, double bottom) {
  const auto atY = [](double y) {
    return [y](const QPointF& a, const QPointF& b) {
      const double t = (y - a.y()) / (b.y() - a.y());
      return QPointF(a.x() + (b.x() - a.x()) * t, y);
    };
  };
  const Polygon below = clipPolygon(
      polygon, [top](const QPointF& p) { return p.y() >= top; }, atY(top));
  return clipPolygon(
      below, [bottom](const QPointF& p) { return p.y() <= bottom; }, atY(bottom));
}

Polygon clipColumns(const Polygon& polygon, double left, double right) {
  const auto atX = [](double x) {
    return [x](const QPointF& a, const QPointF& b) {
      const double t = (x - a.x()) / (b.x() - a.x());
      return QPointF(x, a.y() + (b.y() - a.y()) * t);
    };
  };
  const Polygon after = clipPolygon(
      polygon, [left](const QPointF& p) { return p.x() >= left; }, atX(left));
  return clipPolygon(
      after, [right](const QPointF& p) { return p.x() <= right; }, atX(right));
}

Polygon clipToRect(const Polygon& polygon, const Rect& rect) {
  return clipColumns(clipRows(polygon, rect.top, rect.bottom), rect.left, rect.right);
}

}  // namespace solvane::whiteboard
