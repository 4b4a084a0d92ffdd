#include "app/whiteboard/board_layer.h"

#include "app/whiteboard/circle_runtime.h"
#include "app/whiteboard/line_runtime.h"
#include "app/whiteboard/paint_runtime.h"
#include "app/whiteboard/polygon_clip.h"
#include "app/whiteboard/stroke_runtime.h"
#include "toolkit/core/app_error.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

namespace solvane::whiteboard {

namespace {

constexpr double kHugeOutline = 16 * kTileSize;

std::int64_t tileKey(int column, int row) {
  return (static_cast<std::int64_t>(column) << 32) ^ static_cast<std::uint32_t>(row);
}

// The corners of a tile grown by its border (at most a unit at any ratio from 1 up) and a unit
// of antialiasing.
std::array<Offset, 4> coverCorners(const Rect& tile) {
  const Rect r = tile.inflated(2);
  return {Offset{r.left, r.top}, Offset{r.right, r.top}, Offset{r.left, r.bottom},
          Offset{r.right, r.bottom}};
}

double distanceToSegment(const Offset& p, const Offset& a, const Offset& b) {
  const Offset d = b - a;
  const double length2 = d.distanceSquared();
  const double t =
      length2 > 0 ? std::clamp(((p.dx - a.dx) * d.dx + (p.dy - a.dy) * d.dy) / length2, 0.0, 1.0)
                  : 0.0;
  return (p - (a + d * t)).distance();
}

// Whether the element's ink covers the whole tile, border included: a round-capped line's pen is
// a capsule and a ring's outer disc is convex, so it is enough that every corner lies inside
// (and, for a ring, that the tile stays clear of the hole). Wide lines and rings a file holds
// cover hundreds of tiles each; those are filled instead of rasterised.
bool coversTile(const ElementRuntime& runtime, const Rect& tile) {
  const auto corners = coverCorners(tile);
  if (runtime.kind() == RuntimeKind::line) {
    const LineElement& line = static_cast<const LineRuntime&>(runtime).line();
    if (line.dashed && line.strokeWidth < LineRuntime::kSolidDashWidth) return false;
    const double inside = line.strokeWidth / 2 - 1;
    if (inside <= 0) return false;
    return std::all_of(corners.begin(), corners.end(), [&](const Offset& c) {
      return distanceToSegment(c, line.start, line.end) <= inside;
    });
  }
  if (runtime.kind() == RuntimeKind::circle) {
    const CircleElement& circle = static_cast<const CircleRuntime&>(runtime).circle();
    const double outer = circle.radius() + circle.strokeWidth / 2 - 1;
    const double inner = circle.radius() - circle.strokeWidth / 2 + 1;
    if (outer <= 0) return false;
    const bool withinOuter = std::all_of(corners.begin(), corners.end(), [&](const Offset& c) {
      return (c - circle.center).distance() <= outer;
    });
    if (!withinOuter) return false;
    if (circle.radius() - circle.strokeWidth / 2 <= 0) return true;
    const Rect r = tile.inflated(2);
    const Offset nearest{std::clamp(circle.center.dx, r.left, r.right),
                         std::clamp(circle.center.dy, r.top, r.bottom)};
    return (nearest - circle.center).distance() >= inner;
  }
  return false;
}

}  // namespace

LayerCounters& layerCounters() {
  static LayerCounters counters;
  return counters;
}

TileSpan tileSpan(double from, double to, double areaFrom, double areaTo) {
  const double first = std::max(std::floor(from / kTileSize), areaFrom / kTileSize);
  const double last = std::min(std::ceil(to / kTileSize), areaTo / kTileSize);
  if (!(first < last)) return {};
  return {static_cast<int>(first), static_cast<int>(last)};
}

// --- LayerTile --------------------------------------------------------------------------------

LayerTile::LayerTile(int column, int row, double ratio)
    : column_(column),
      row_(row),
      rect_{kTileSize * column, kTileSize * row, kTileSize * (column + 1), kTileSize * (row + 1)},
      s_(static_cast<int>(std::lround(kTileSize * ratio))),
      c_(static_cast<int>(std::ceil(ratio))) {
  q_ = s_ / kTileSize;
}

void LayerTile::render(const DrawStep& step) {
  // The tile's image is drawn into in place: the interior keeps the ink of earlier renders, and
  // the border is only ever a margin for antialiasing at the tile's edges.
  if (image_.isNull()) {
    image_ = QImage(s_ + 2 * c_, s_ + 2 * c_, QImage::Format_ARGB32_Premultiplied);
    image_.fill(covered_ ? Qt::black : Qt::transparent);
    covered_ = false;
  }
  QPainter painter(&image_);
  painter.setClipRect(image_.rect());
  painter.scale(q_, q_);
  painter.translate(-(rect_.left - c_ / q_), -(rect_.top - c_ / q_));
  step(painter);
  ++layerCounters().tileRenders;
}

void LayerTile::cover() {
  image_ = QImage();
  covered_ = true;
  pending_.clear();
  ++layerCounters().tileRenders;
}

void LayerTile::erase(const std::vector<EraserSegment>& segments) {
  if (segments.empty() || !hasImage()) return;
  render([&segments](QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    for (const EraserSegment& segment : segments) painter.fillPath(segment.path(), Qt::black);
  });
}

void LayerTile::flushPending() {
  if (pending_.empty()) return;
  erase(pending_);
  pending_.clear();
}

void LayerTile::blit(QPainter& painter) const {
  if (covered_) {
    painter.fillRect(rect_.toQRectF(), Qt::black);
  } else {
    painter.drawImage(rect_.toQRectF(), image_, QRectF(c_, c_, s_, s_));
  }
  ++layerCounters().tileBlits;
}

// --- BoardLayer --------------------------------------------------------------------------------

void BoardLayer::add(std::unique_ptr<ElementRuntime> runtime) {
  ElementRuntime& added = *runtime;
  elements_.push_back(std::move(runtime));
  if (added.closed() && added.kind() != RuntimeKind::eraser) {
    extendBounds(added);
    place(added);
  }
}

ElementRuntime* BoardLayer::commit() {
  ElementRuntime* open = last();
  if (!open || open->closed()) return nullptr;
  open->finish();
  if (open->element().isEmpty()) {
    elements_.pop_back();
    return nullptr;
  }
  if (open->kind() != RuntimeKind::eraser) {
    extendBounds(*open);
    place(*open);
  }
  return open;
}

void BoardLayer::extendBounds(const ElementRuntime& runtime) {
  // Erasers never grow the bounds: a board exports the same whether it was drawn or restored.
  const Rect b = runtime.bounds();
  if (!hasBounds_) {
    bounds_ = b;
    hasBounds_ = true;
    return;
  }
  bounds_ = {std::min(bounds_.left, b.left), std::min(bounds_.top, b.top),
             std::max(bounds_.right, b.right), std::max(bounds_.bottom, b.bottom)};
}

// --- TiledLayer --------------------------------------------------------------------------------

TiledLayer::TiledLayer(double ratio) : ratio_(ratio > 0 && std::isfinite(ratio) ? ratio : 1.0) {}

const LayerTile* TiledLayer::tileAt(int column, int row) const {
  const auto it = byKey_.find(tileKey(column, row));
  return it == byKey_.end() ? nullptr : it->second;
}

LayerTile& TiledLayer::tileFor(int column, int row) {
  auto& slot = byKey_[tileKey(column, row)];
  if (!slot) {
    tiles_.push_back(std::make_unique<LayerTile>(column, row, ratio_));
    slot = tiles_.back().get();
  }
  return *slot;
}

std::int64_t TiledLayer::imageBytes() const {
  std::int64_t bytes = 0;
  for (const auto& tile : tiles_) bytes += tile->image().sizeInBytes();
  return bytes;
}

VoidResult TiledLayer::bake(const ElementRuntime& runtime) {
  if (runtime.kind() == RuntimeKind::eraser) {
    return VoidResult::error(
        makeError("ArgumentError", "EraserRuntime should not be baked to tiles directly."));
  }
  const Rect b = runtime.bounds();
  const TileSpan rows = tileSpan(b.top, b.bottom, kTileArea.top, kTileArea.bottom);
  const TileSpan columns = tileSpan(b.left, b.right, kTileArea.left, kTileArea.right);
  if (runtime.kind() == RuntimeKind::stroke) {
    bakeStroke(static_cast<const StrokeRuntime&>(runtime), rows, columns);
    return VoidResult::ok();
  }
  // Lines and rings cut themselves to the painted area, so a tile costs what it shows.
  const double reach = runtime.kind() == RuntimeKind::line
                           ? static_cast<const LineRuntime&>(runtime).line().strokeWidth / 2
                           : 0;
  for (int row = rows.first; row < rows.last; ++row) {
    for (int column = columns.first; column < columns.last; ++column) {
      const Rect rect{kTileSize * column, kTileSize * row, kTileSize * (column + 1),
                      kTileSize * (row + 1)};
      // The hit test follows a line's middle; its pen reaches half its width beyond.
      const auto overlaps = runtime.overlaps(rect.inflated(reach));
      if (overlaps.isError() || !overlaps.value()) continue;
      LayerTile& tile = tileFor(column, row);
      if (coversTile(runtime, rect)) {
        // Whatever was there, queued erasing included, is under the ink.
        tile.cover();
        continue;
      }
      // Erasing queued before this element must not cut it: apply the queue first.
      tile.flushPending();
      tile.render([&runtime](QPainter& painter) { paintRuntime(painter, runtime); });
    }
  }
  return VoidResult::ok();
}

void TiledLayer::bakeStroke(const StrokeRuntime& stroke, TileSpan rows, TileSpan columns) {
  if (stroke.stroke().points.empty()) return;
  // The outline is made once for all tiles and dropped afterwards.
  const std::vector<PointVector> outline = stroke.outline();
  const double extent =
      std::max(kTileSize * (rows.last - rows.first), kTileSize * (columns.last - columns.first));
  if (extent <= kHugeOutline) {
    const QPainterPath path = outlinePath(outline);
    for (int row = rows.first; row < rows.last; ++row) {
      for (int column = columns.first; column < columns.last; ++column) {
        const Rect rect{kTileSize * column, kTileSize * row, kTileSize * (column + 1),
                        kTileSize * (row + 1)};
        // A long diagonal stroke renders the tiles along it, not every tile of its bounds.
        if (!path.intersects(rect.inflated(1).toQRectF())) continue;
        LayerTile& tile = tileFor(column, row);
        tile.flushPending();
        tile.render([&path](QPainter& painter) {
          painter.setRenderHint(QPainter::Antialiasing, true);
          painter.fillPath(path, Qt::black);
        });
      }
    }
    return;
  }
  // The raster engine walks a filled outline in full even where it is clipped away, so an
  // outline far larger than a tile (only a damaged file makes one) is cut into rows and then
  // into tiles first, with a margin beyond each tile for the antialiasing. Its dense points are
  // joined by straight edges there.
  Polygon polygon;
  polygon.reserve(outline.size());
  for (const PointVector& p : outline) polygon.emplace_back(p.x, p.y);
  const double margin = kTileSize / 8;
  for (int row = rows.first; row < rows.last; ++row) {
    const Polygon band =
        clipRows(polygon, kTileSize * row - margin, kTileSize * (row + 1) + margin);
    if (band.size() < 3) continue;
    for (int column = columns.first; column < columns.last; ++column) {
      const Polygon piece =
          clipColumns(band, kTileSize * column - margin, kTileSize * (column + 1) + margin);
      if (piece.size() < 3) continue;
      QPainterPath path;
      path.setFillRule(Qt::WindingFill);
      path.addPolygon(QPolygonF(QList<QPointF>(piece.begin(), piece.end())));
      path.closeSubpath();
      const Rect rect{kTileSize * column, kTileSize * row, kTileSize * (column + 1),
                      kTileSize * (row + 1)};
      if (!path.intersects(rect.inflated(1).toQRectF())) continue;
      LayerTile& tile = tileFor(column, row);
      tile.flushPending();
      tile.render([&path](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(path, Qt::black);
      });
    }
  }
}

void TiledLayer::applyEraser(const std::vector<EraserSegment>& segments, bool applyNow) {
  if (segments.empty()) return;
  std::vector<EraserSegment> hits;
  for (const auto& tile : tiles_) {
    if (!tile->hasImage()) continue;
    hits.clear();
    for (const EraserSegment& segment : segments) {
      if (segment.overlaps(tile->rect())) hits.push_back(segment);
    }
    if (hits.empty()) continue;
    if (applyNow) {
      tile->erase(hits);
    } else {
      for (const EraserSegment& hit : hits) tile->queue(hit);
    }
  }
}

void TiledLayer::paint(QPainter& painter, const Rect& visible) {
  // Only the tiles in view are looked up; tiles do not overlap, so their order does not matter.
  const TileSpan rows = tileSpan(visible.top, visible.bottom, kTileArea.top, kTileArea.bottom);
  const TileSpan columns = tileSpan(visible.left, visible.right, kTileArea.left, kTileArea.right);
  for (int row = rows.first; row < rows.last; ++row) {
    for (int column = columns.first; column < columns.last; ++column) {
      const auto it = byKey_.find(tileKey(column, row));
      if (it == byKey_.end()) continue;
      LayerTile& tile = *it->second;
      if (!tile.hasImage() || !tile.rect().overlaps(visible)) continue;
      tile.flushPending();
      tile.blit(painter);
    }
  }
}

void TiledLayer::place(const ElementRuntime& runtime) {
  // Erasers never reach place(): the board layer applies them by erasing, so baking never refuses.
  [[maybe_unused]] const VoidResult baked = bake(runtime);
  assert(baked.isOk());
}

// --- EraserImmuneLayer -------------------------------------------------------------------------

void EraserImmuneLayer::place(const ElementRuntime& runtime) { recorded_.insert(runtime.id()); }

void EraserImmuneLayer::paint(QPainter& painter, const Rect& visible) {
  for (const auto& runtime : elements()) {
    if (!runtime->closed() || !recorded_.contains(runtime->id())) continue;
    if (!runtime->bounds().overlaps(visible)) continue;
    paintRuntime(painter, *runtime);
    ++layerCounters().recordedPaints;
  }
}

}  // namespace solvane::whiteboard
