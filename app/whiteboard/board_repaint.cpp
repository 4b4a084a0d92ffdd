#include "app/whiteboard/board_repaint.h"

#include "app/whiteboard/board_controller.h"
#include "app/whiteboard/eraser_runtime.h"
#include "app/whiteboard/stroke_runtime.h"

#include <algorithm>
#include <cmath>

namespace solvane::whiteboard {

namespace {

// A new point moves the outline of the last points only: the smoothing of the pointer's path
// forgets older points geometrically, and the end cap sits on the last one. Twelve points leave
// an older point's pull far below a pixel.
constexpr std::size_t kTailPoints = 12;
// Until the stroke has this many points beyond its first stretch, its start (where the pressure
// settles and the first samples are chosen) may still change: the whole stroke is repainted.
constexpr std::size_t kSettlingPoints = 24;
// Antialiasing and rounding beyond the outline's reach.
constexpr double kMargin = 4;

Rect unite(const Rect& a, const Rect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

Rect pointBounds(const std::vector<PointVector>& points, std::size_t from) {
  Rect r{points[from].x, points[from].y, points[from].x, points[from].y};
  for (std::size_t i = from + 1; i < points.size(); ++i) {
    r = unite(r, Rect{points[i].x, points[i].y, points[i].x, points[i].y});
  }
  return r;
}

// Whether the stroke's start has settled: its path before the last kSettlingPoints is long
// enough for the first samples to be chosen and the starting pressure to be set.
bool startSettled(const std::vector<PointVector>& points, double size) {
  if (points.size() < 2 * kSettlingPoints) return false;
  const double needed = 3 * size + 8;
  double length = 0;
  for (std::size_t i = 1; i + kSettlingPoints < points.size(); ++i) {
    length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    if (length >= needed) return true;
  }
  return false;
}

}  // namespace

std::optional<Rect> liveChangeArea(const ElementRuntime& open) {
  switch (open.kind()) {
    case RuntimeKind::stroke: {
      const auto& stroke = static_cast<const StrokeRuntime&>(open);
      const std::vector<PointVector>& points = stroke.points();
      if (points.empty()) return std::nullopt;
      const double size = stroke.options().size();
      const std::size_t from = startSettled(points, size) ? points.size() - kTailPoints : 0;
      // The outline's half-width never exceeds the pen's size.
      return pointBounds(points, from).inflated(size + kMargin);
    }
    case RuntimeKind::eraser: {
      const auto& eraser = static_cast<const EraserRuntime&>(open);
      if (eraser.segments().empty()) return std::nullopt;
      // The swept segment holds both positions of the cursor as well.
      const EraserSegment& last = eraser.segments().back();
      return last.bounds().inflated(kMargin);
    }
    default: return std::nullopt;
  }
}

std::optional<QRect> LiveRepaint::changed(const BoardController& board, bool pointerMove) {
  const ElementRuntime* open = openTopElement(board.layers());
  const Offset pan = board.panOffset();
  const std::optional<Rect> area = open ? liveChangeArea(*open) : std::nullopt;
  const bool same = pointerMove && open && open == open_ && pan == pan_ && area && area_;
  const std::optional<Rect> before = area_;
  open_ = open;
  pan_ = pan;
  area_ = area;
  if (!same) return std::nullopt;
  const Rect changedArea = unite(*before, *area);
  // A unit more: at a fractional pixel ratio a device pixel straddles the area's edge.
  const QRectF view = changedArea.toQRectF().translated(pan.toQPointF());
  return view.toAlignedRect().adjusted(-1, -1, 1, 1);
}

}  // namespace solvane::whiteboard
