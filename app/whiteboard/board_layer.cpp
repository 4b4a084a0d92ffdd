#include "app/whiteboard/board_layer.h"

#include "app/whiteboard/paint_runtime.h"
#include "app/whiteboard/stroke_runtime.h"
#include "toolkit/core/app_error.h"

#include <QPainter>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace solvane::whiteboard {

namespace {

constexpr double kHugeOutline = 16 * kTileSize;

std::int64_t tileKey(int column, int row) {
  return (static_cast<std::int64_t>(column) << 32) ^ static_cast<std::uint32_t>(row);
}

// Whether the runtime's ink reaches the tile. The runtimes answer from their bounds; a stroke's
// outline is tested as well, so that a long diagonal stroke renders the tiles along it rather
// than every tile of its bounding box.
bool reaches(const ElementRuntime& runtime, const Rect& tile) {
  const auto overlaps = runtime.overlaps(tile);
  if (overlaps.isError() || !overlaps.value()) return false;
  if (runtime.kind() != RuntimeKind::stroke) return true;
  return static_cast<const StrokeRuntime&>(runtime).path().intersects(tile.inflated(1).toQRectF());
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
    image_.fill(Qt::transparent);
  }
  QPainter painter(&image_);
  painter.setClipRect(image_.rect());
  painter.scale(q_, q_);
  painter.translate(-(rect_.left - c_ / q_), -(rect_.top - c_ / q_));
  step(painter);
  ++layerCounters().tileRenders;
}

void LayerTile::erase(const std::vector<EraserSegment>& segments) {
  if (segments.empty() || image_.isNull()) return;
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
  painter.drawImage(rect_.toQRectF(), image_, QRectF(c_, c_, s_, s_));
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
  // The raster engine walks a filled outline in full even where it is clipped away, so an
  // outline far larger than a tile (only a damaged file makes one) is cut to each tile first.
  const bool hugeStroke =
      runtime.kind() == RuntimeKind::stroke && std::max(b.width(), b.height()) > kHugeOutline;
  for (int row = rows.first; row < rows.last; ++row) {
    for (int column = columns.first; column < columns.last; ++column) {
      const Rect rect{kTileSize * column, kTileSize * row, kTileSize * (column + 1),
                      kTileSize * (row + 1)};
      if (!reaches(runtime, rect)) continue;
      LayerTile& tile = tileFor(column, row);
      // Erasing queued before this element must not cut it: apply the queue first.
      tile.flushPending();
      if (hugeStroke) {
        const QPainterPath& outline = static_cast<const StrokeRuntime&>(runtime).path();
        QPainterPath cut;
        cut.addRect(rect.inflated(kTileSize / 8).toQRectF());
        const QPainterPath piece = outline.intersected(cut);
        tile.render([&piece](QPainter& painter) {
          painter.setRenderHint(QPainter::Antialiasing, true);
          painter.fillPath(piece, Qt::black);
        });
      } else {
        tile.render([&runtime](QPainter& painter) { paintRuntime(painter, runtime); });
      }
    }
  }
  return VoidResult::ok();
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
