#include "app/whiteboard/line_runtime.h"

#include "app/whiteboard/element_limits.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace solvane::whiteboard {

long long dashSteps(double length, double dash) {
  const auto e = static_cast<long long>(std::floor(length / dash));
  return e % 2 != 0 ? e : e + 1;
}

namespace {

// The part [t0, t1] of the segment start + t (end − start), t in [0, 1], inside `rect` grown by
// 1 on every side (Liang–Barsky clipping); none when the segment misses it.
std::optional<std::pair<double, double>> clipSegment(const Offset& start, const Offset& end,
                                                     const Rect& rect) {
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
      if (q < 0) return std::nullopt;
    } else if (p < 0) {
      const double t = q / p;
      if (t > t1) return std::nullopt;
      t0 = std::max(t0, t);
    } else {
      const double t = q / p;
      if (t < t0) return std::nullopt;
      t1 = std::min(t1, t);
    }
  }
  return std::make_pair(t0, t1);
}

}  // namespace

bool segmentOverlaps(const Offset& start, const Offset& end, const Rect& rect) {
  return clipSegment(start, end, rect).has_value();
}

std::unique_ptr<LineRuntime> LineRuntime::create(bool dashed, const Offset& p) {
  LineElement element;
  element.dashed = dashed;
  element.strokeWidth = LineElement::kDefaultStrokeWidth;
  element.start = p;
  element.end = p;
  return std::make_unique<LineRuntime>(element);
}

LineRuntime::LineRuntime(LineElement element) : element_(element) {}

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
}

QPainterPath LineRuntime::dashes(long long steps, long long first, long long end) const {
  const Offset& start = element_.start;
  const Offset step = (element_.end - start) / static_cast<double>(steps);
  QPainterPath path;
  path.moveTo((start + step * static_cast<double>(first)).toQPointF());
  for (long long k = first + 1; k <= end; ++k) {
    const QPointF point = (start + step * static_cast<double>(k)).toQPointF();
    // Step k is drawn when it ends at an odd k: the line starts and ends with a dash.
    if (k % 2 != 0) {
      path.lineTo(point);
    } else {
      path.moveTo(point);
    }
  }
  return path;
}

QPainterPath LineRuntime::path() const {
  const long long n =
      element_.dashed ? dashSteps((element_.end - element_.start).distance(), kDashLength) : 1;
  if (n > 1) return dashes(n, 0, n);
  QPainterPath path;
  path.moveTo(element_.start.toQPointF());
  path.lineTo(element_.end.toQPointF());
  return path;
}

void LineRuntime::paint(QPainter& painter, const QPen& pen) const {
  if (SketchElement(element_).isEmpty()) return;
  // Only the part of the line that meets the painted area, grown by the pen's reach, is made and
  // stroked: the raster engine would otherwise walk a line a million units long for every tile.
  const double reach = std::max(pen.widthF(), 1.0) + 2;
  const auto visible =
      clipSegment(element_.start, element_.end, paintedArea(painter).inflated(reach));
  if (!visible) return;
  const long long n =
      element_.dashed ? dashSteps((element_.end - element_.start).distance(), kDashLength) : 1;
  // A pen this much wider than a gap fills the gaps (its round caps leave notches of a
  // hundredth of a unit), so the dashes are drawn as the band they make.
  const bool solid = n <= 1 || pen.widthF() >= kSolidDashWidth;
  if (solid) {
    if (visible->first <= 0 && visible->second >= 1) {
      painter.strokePath(path(), pen);
      return;
    }
    // A cut end lies beyond the area by more than the cap's reach, so it needs no cap. The
    // band is filled as the polygon and discs the pen would make: stroking a pen hundreds of
    // units wide costs the stroker far more than filling its outline.
    const Offset d = element_.end - element_.start;
    const Offset a = element_.start + d * visible->first;
    const Offset b = element_.start + d * visible->second;
    const double length = d.distance();
    const double half = pen.widthF() / 2;
    QPainterPath band;
    band.setFillRule(Qt::WindingFill);
    if (length > 0) {
      const Offset normal = Offset{-d.dy, d.dx} * (half / length);
      band.addPolygon(QPolygonF({(a + normal).toQPointF(), (b + normal).toQPointF(),
                                 (b - normal).toQPointF(), (a - normal).toQPointF()}));
      band.closeSubpath();
    }
    if (visible->first <= 0) band.addEllipse(a.toQPointF(), half, half);
    if (visible->second >= 1) band.addEllipse(b.toQPointF(), half, half);
    painter.fillPath(band, pen.brush());
    return;
  }
  const auto steps = static_cast<double>(n);
  const auto first =
      static_cast<long long>(std::clamp(std::floor(visible->first * steps) - 1, 0.0, steps));
  const auto last =
      static_cast<long long>(std::clamp(std::ceil(visible->second * steps) + 1, 0.0, steps));
  painter.strokePath(dashes(n, first, last), pen);
}

}  // namespace solvane::whiteboard
