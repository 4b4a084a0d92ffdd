/*
 * Keeps an eraser path as a chain of capsules, each starting where the one before ended. A runtime
 * starts from one point or from an element's stored points, grows by a segment per added point,
 * and writes the segment ends back into the element's points when it is finished.
 */
#include "app/whiteboard/eraser_runtime.h"

#include "toolkit/core/app_error.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace solvane::whiteboard {

EraserSegment::EraserSegment(const Offset& from, const Offset& to, double width)
    : from_(from), to_(to), width_(width), bounds_(Rect::spanning(from, to).inflated(width / 2)) {
  path_.setFillRule(Qt::WindingFill);
  path_.addEllipse(Rect::centeredSquare(from, width).toQRectF());
  // Equal ends have no direction to widen along, so the circle alone is the shape.
  if (from == to) return;
  const double a = std::atan2(to.dy - from.dy, to.dx - from.dx) + std::numbers::pi / 2;
  // o is half the width at right angles to the path: from (0, 0) to (10, 0) with width 30 it is
  // (0, 15), up to rounding.
  const Offset o = Offset{std::cos(a), std::sin(a)} * (width / 2);
  path_.moveTo((from + o).toQPointF());
  path_.lineTo((from - o).toQPointF());
  path_.lineTo((to - o).toQPointF());
  path_.lineTo((to + o).toQPointF());
  path_.closeSubpath();
  path_.addEllipse(Rect::centeredSquare(to, width).toQRectF());
}

bool EraserSegment::covers(const Rect& rect) const {
  const double inside = width_ / 2 - 1;
  if (inside <= 0 || !bounds_.overlaps(rect)) return false;
  const Offset d = to_ - from_;
  const double length2 = d.distanceSquared();
  // The capsule is convex: it holds the rectangle when it holds its corners.
  for (const Offset& corner : {Offset{rect.left, rect.top}, Offset{rect.right, rect.top},
                               Offset{rect.left, rect.bottom}, Offset{rect.right, rect.bottom}}) {
    const Offset p = corner - from_;
    // t places the nearest point of the segment, clamped to its ends; a segment of zero length
    // uses from_.
    const double t =
        length2 > 0 ? std::clamp((p.dx * d.dx + p.dy * d.dy) / length2, 0.0, 1.0) : 0.0;
    if ((p - d * t).distance() > inside) return false;
  }
  return true;
}

std::unique_ptr<EraserRuntime> EraserRuntime::create(const Offset& p) {
  EraserElement element;
  element.size = EraserElement::kDefaultSize;
  element.points = {p};
  return std::make_unique<EraserRuntime>(std::move(element));
}

EraserRuntime::EraserRuntime(EraserElement element) : element_(std::move(element)) {
  const auto& points = element_.points;
  // A lone point becomes a segment of zero length, which gives addPoint an end to go on from.
  if (points.size() == 1) {
    segments_.emplace_back(points[0], points[0], element_.size);
  } else {
    for (std::size_t k = 1; k < points.size(); ++k) {
      segments_.emplace_back(points[k - 1], points[k], element_.size);
    }
  }
}

Result<bool> EraserRuntime::overlaps(const Rect&) const {
  return Result<bool>::error(makeError(
      "UnsupportedError",
      "EraserRuntime does not support overlaps directly. Use EraserSegment.overlaps instead."));
}

std::optional<EraserSegment> EraserRuntime::addPoint(const Offset& p) {
  if (element_.closed || segments_.empty()) return std::nullopt;
  segments_.emplace_back(segments_.back().to(), p, element_.size);
  return segments_.back();
}

void EraserRuntime::finish() {
  if (element_.closed || segments_.empty()) return;
  std::vector<Offset> points;
  points.reserve(segments_.size() + 1);
  points.push_back(segments_.front().from());
  // A dot at p followed by a move to q is stored as p, p, q, which the constructor turns back into
  // the same two segments.
  for (const EraserSegment& segment : segments_) points.push_back(segment.to());
  EraserElement closed = element_;
  closed.closed = true;
  closed.points = std::move(points);
  element_ = std::move(closed);
}

}  // namespace solvane::whiteboard
