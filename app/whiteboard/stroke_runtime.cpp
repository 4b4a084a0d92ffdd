#include "app/whiteboard/stroke_runtime.h"

#include "app/whiteboard/element_limits.h"
#include "app/whiteboard/polygon_clip.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>

namespace solvane::whiteboard {

namespace {
constexpr double kSimulatedPressureSize = 3;
constexpr double kPressureSize = 2;
// A finished stroke this many times larger than the painted area is cut to it, with this margin
// for the antialiasing.
constexpr double kHugeFactor = 4;
constexpr double kPaintMargin = 4;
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
  if (element_.closed) return;
  live_ = std::make_unique<Live>();
  live_->points.assign(element_.points.begin(), element_.points.end());
  buildLivePath();
}

Rect StrokeRuntime::bounds() const {
  // Without copying the element: a stroke holds thousands of points.
  return strokeBounds(element_.points.items());
}

Result<bool> StrokeRuntime::overlaps(const Rect& rect) const {
  return Result<bool>::ok(bounds().inflated(1).overlaps(rect));
}

void StrokeRuntime::addPoints(const std::vector<PointVector>& samples) {
  if (element_.closed || !live_) return;
  live_->points.insert(live_->points.end(), samples.begin(), samples.end());
  buildLivePath();
}

void StrokeRuntime::finish() {
  if (element_.closed) return;
  StrokeElement closed = element_;
  closed.closed = true;
  if (live_) closed.points = std::move(live_->points);
  element_ = std::move(closed);
  options_ = options_.withComplete();
  live_.reset();
}

std::vector<PointVector> StrokeRuntime::outline() const {
  if (live_) return live_->outline;
  return freehandOutline(element_.points.items(), options_);
}

QPainterPath StrokeRuntime::path() const {
  if (live_) return live_->path;
  return outlinePath(outline());
}

void StrokeRuntime::buildLivePath() {
  freehandOutline(live_->points, options_, live_->workspace, live_->outline);
  live_->path = outlinePath(live_->outline);
}

void StrokeRuntime::paint(QPainter& painter, const QColor& color) const {
  if (element_.points.empty()) return;
  if (live_) {
    painter.fillPath(live_->path, color);
    return;
  }
  const Rect area = paintedArea(painter).inflated(kPaintMargin);
  const Rect b = bounds();
  // Outlining a stroke of thousands of points takes milliseconds: none for one out of reach.
  if (!b.overlaps(area)) return;
  const std::vector<PointVector> polygon = outline();
  // The raster engine walks a filled outline in full even where it is clipped away: an outline
  // far larger than what is painted (only a damaged file makes one) is cut to it first, its
  // dense points joined by straight edges.
  if (std::max(b.width(), b.height()) > kHugeFactor * std::max(area.width(), area.height())) {
    Polygon corners;
    corners.reserve(polygon.size());
    for (const PointVector& p : polygon) corners.emplace_back(p.x, p.y);
    const Polygon piece = clipToRect(corners, area);
    if (piece.size() < 3) return;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addPolygon(QPolygonF(QList<QPointF>(piece.begin(), piece.end())));
    path.closeSubpath();
    painter.fillPath(path, color);
    return;
  }
  painter.fillPath(outlinePath(polygon), color);
}

}  // namespace solvane::whiteboard
