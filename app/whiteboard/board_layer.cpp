#include "app/whiteboard/board_layer.h"

#include "app/whiteboard/circle_runtime.h"
#include "app/whiteboard/immune_tile_cache.h"
#include "app/whiteboard/line_runtime.h"
#include "app/whiteboard/paint_runtime.h"
#include "app/whiteboard/polygon_clip.h"
#include "app/whiteboard/saved_runtime.h"
#include "app/whiteboard/stroke_runtime.h"
#include "toolkit/core/app_error.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace solvane::whiteboard {

namespace {

constexpr double kHugeOutline = 16 * kTileSize;

// Tiles are drawn from this many ink elements at a time.
constexpr std::size_t kDrawChunk = 256;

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

Rect tileRect(int column, int row) {
  return {kTileSize * column, kTileSize * row, kTileSize * (column + 1), kTileSize * (row + 1)};
}

// What one element does to one tile.
struct TileOp {
  enum class Kind { fill, paint, cover, erase };
  Kind kind = Kind::paint;
  int column = 0;
  int row = 0;
  QPainterPath path;  // fill: filled antialiased in black
  // fill: held while filling a path other tiles fill too. Filling caches the path's converted
  // form in data the tiles share, so one element's tiles fill it one at a time (and the form is
  // made once), while different elements' tiles fill at the same time.
  std::mutex* pathLock = nullptr;
  const ElementRuntime* runtime = nullptr;  // paint: drawn as it draws itself
  std::vector<EraserSegment> segments;      // erase
};

// Which tiles a piece of work is for.
using TileFilter = std::function<bool(int column, int row)>;

// How far beyond its hit test an element's ink reaches: a line's pen half its width.
double inkReach(const ElementRuntime& runtime) {
  return runtime.kind() == RuntimeKind::line
             ? static_cast<const LineRuntime&>(runtime).line().strokeWidth / 2
             : 0;
}

// The tile work of one ink element (a stroke, a line or a ring) for the wanted tiles, made from
// the element alone.
std::vector<TileOp> inkOps(const ElementRuntime& runtime, const TileFilter& wanted,
                           const Rect& area) {
  std::vector<TileOp> ops;
  const Rect b = runtime.bounds();
  const TileSpan rows = tileSpan(b.top, b.bottom, area.top, area.bottom);
  const TileSpan columns = tileSpan(b.left, b.right, area.left, area.right);
  const auto fill = [&ops](int column, int row, QPainterPath path) {
    TileOp op;
    op.kind = TileOp::Kind::fill;
    op.column = column;
    op.row = row;
    op.path = std::move(path);
    ops.push_back(std::move(op));
  };
  if (runtime.kind() == RuntimeKind::stroke) {
    const auto& stroke = static_cast<const StrokeRuntime&>(runtime);
    if (stroke.stroke().points.empty()) return ops;
    // The outline and its path are made once for all tiles and dropped after the bake.
    const std::vector<PointVector> outline = stroke.outline();
    const double extent =
        std::max(kTileSize * (rows.last - rows.first), kTileSize * (columns.last - columns.first));
    if (extent <= kHugeOutline) {
      const QPainterPath path = outlinePath(outline);
      for (int row = rows.first; row < rows.last; ++row) {
        for (int column = columns.first; column < columns.last; ++column) {
          if (!wanted(column, row)) continue;
          // A long diagonal stroke renders the tiles along it, not every tile of its bounds.
          if (!path.intersects(tileRect(column, row).inflated(1).toQRectF())) continue;
          fill(column, row, path);
        }
      }
      return ops;
    }
    // The raster engine walks a filled outline in full even where it is clipped away, so an
    // outline far larger than a tile (only a damaged file makes one) is cut into rows and then
    // into tiles first, with a margin beyond each tile for the antialiasing. Its dense points
    // are joined by straight edges there.
    Polygon polygon;
    polygon.reserve(outline.size());
    for (const PointVector& p : outline) polygon.emplace_back(p.x, p.y);
    const double margin = kTileSize / 8;
    for (int row = rows.first; row < rows.last; ++row) {
      const Polygon band =
          clipRows(polygon, kTileSize * row - margin, kTileSize * (row + 1) + margin);
      if (band.size() < 3) continue;
      for (int column = columns.first; column < columns.last; ++column) {
        if (!wanted(column, row)) continue;
        const Polygon piece =
            clipColumns(band, kTileSize * column - margin, kTileSize * (column + 1) + margin);
        if (piece.size() < 3) continue;
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.addPolygon(QPolygonF(QList<QPointF>(piece.begin(), piece.end())));
        path.closeSubpath();
        if (!path.intersects(tileRect(column, row).inflated(1).toQRectF())) continue;
        fill(column, row, std::move(path));
      }
    }
    return ops;
  }
  // Lines and rings cut themselves to the painted area, so a tile costs what it shows.
  const double reach = inkReach(runtime);
  for (int row = rows.first; row < rows.last; ++row) {
    for (int column = columns.first; column < columns.last; ++column) {
      if (!wanted(column, row)) continue;
      const Rect rect = tileRect(column, row);
      // The hit test follows a line's middle; its pen reaches half its width beyond.
      const auto overlaps = runtime.overlaps(rect.inflated(reach));
      if (overlaps.isError() || !overlaps.value()) continue;
      TileOp op;
      op.column = column;
      op.row = row;
      if (coversTile(runtime, rect)) {
        op.kind = TileOp::Kind::cover;
      } else {
        op.kind = TileOp::Kind::paint;
        op.runtime = &runtime;
      }
      ops.push_back(std::move(op));
    }
  }
  return ops;
}

void runOp(LayerTile& tile, const TileOp& op) {
  switch (op.kind) {
    case TileOp::Kind::fill:
      // Erasing queued before this element must not cut it: apply the queue first.
      tile.flushPending();
      tile.render([&op](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (!op.pathLock) {
          painter.fillPath(op.path, Qt::black);
          return;
        }
        const std::lock_guard<std::mutex> filling(*op.pathLock);
        painter.fillPath(op.path, Qt::black);
      });
      break;
    case TileOp::Kind::paint:
      tile.flushPending();
      tile.render([&op](QPainter& painter) { paintRuntime(painter, *op.runtime); });
      break;
    case TileOp::Kind::cover:
      // Whatever was there, queued erasing included, is under the ink.
      tile.cover();
      break;
    case TileOp::Kind::erase: tile.erase(op.segments); break;
  }
}

}  // namespace

QThreadPool& boardDrawingPool() {
  static QThreadPool pool;
  return pool;
}

LayerCounters& layerCounters() {
  static LayerCounters counters;
  return counters;
}

void countLayerWork(std::uint64_t LayerCounters::*counter) {
  std::atomic_ref<std::uint64_t>(layerCounters().*counter).fetch_add(1, std::memory_order_relaxed);
}

Rect tileAreaFor(const QSizeF& boardSize) {
  const auto edge = [](double extent, double least, double most) {
    if (!std::isfinite(extent)) return least;
    return std::clamp(std::ceil(extent / kTileSize) * kTileSize, least, most);
  };
  return {kTileArea.left, kTileArea.top,
          edge(boardSize.width(), kTileArea.right, kMaxTileArea.right),
          edge(boardSize.height(), kTileArea.bottom, kMaxTileArea.bottom)};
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
  countLayerWork(&LayerCounters::tileRenders);
}

void LayerTile::cover() {
  image_ = QImage();
  covered_ = true;
  pending_.clear();
  countLayerWork(&LayerCounters::tileRenders);
}

void LayerTile::erase(const std::vector<EraserSegment>& segments) {
  if (segments.empty() || !hasImage()) return;
  // A capsule that holds the whole tile, its border included, leaves nothing of it: a wide
  // eraser rubbed back and forth holds thousands of capsules over each tile it crosses.
  const Rect reach = rect_.inflated(2);
  if (std::any_of(segments.begin(), segments.end(),
                  [&reach](const EraserSegment& segment) { return segment.covers(reach); })) {
    image_ = QImage();
    covered_ = false;
    countLayerWork(&LayerCounters::tileRenders);
    return;
  }
  render([&segments](QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // A segment's path is shared by every tile it crosses, which may be drawn at the same time.
    for (const EraserSegment& segment : segments) {
      painter.fillPath(unsharedPath(segment.path()), Qt::black);
    }
  });
}

void LayerTile::flushPending() {
  if (pending_.empty()) return;
  erase(pending_);
  pending_.clear();
}

void LayerTile::restart() {
  image_ = QImage();
  covered_ = false;
  pending_.clear();
  realised_ = true;
}

void LayerTile::adopt(LayerTile&& made) {
  image_ = std::move(made.image_);
  covered_ = made.covered_;
  pending_.clear();
  realised_ = true;
}

void LayerTile::release() {
  image_ = QImage();
  covered_ = false;
  pending_.clear();
  realised_ = false;
}

void LayerTile::blit(QPainter& painter) const {
  if (covered_) {
    painter.fillRect(rect_.toQRectF(), Qt::black);
  } else {
    painter.drawImage(rect_.toQRectF(), image_, QRectF(c_, c_, s_, s_));
  }
  countLayerWork(&LayerCounters::tileBlits);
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

void BoardLayer::adopt(std::unique_ptr<ElementRuntime> runtime) {
  ElementRuntime& added = *runtime;
  elements_.push_back(std::move(runtime));
  if (added.closed() && added.kind() != RuntimeKind::eraser) extendBounds(added);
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

TiledLayer::TiledLayer(double ratio)
    : ratio_(ratio > 0 && std::isfinite(ratio) ? ratio : 1.0), serial_([] {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
      }()) {}

LayerTile drawTileJob(const TileJob& job) {
  LayerTile tile(job.column, job.row, job.ratio);
  tile.restart();
  const TileFilter onlyThis = [&job](int column, int row) {
    return column == job.column && row == job.row;
  };
  std::vector<EraserSegment> hits;
  for (const TileJob::Step& step : job.steps) {
    if (step.ink) {
      const auto runtime = closedRuntimeFor(*step.ink);
      if (!runtime) continue;
      for (const TileOp& op : inkOps(*runtime, onlyThis, job.area)) runOp(tile, op);
      continue;
    }
    if (!step.erasing) continue;
    hits.clear();
    for (const EraserSegment& segment : *step.erasing) {
      if (segment.overlaps(tile.rect())) hits.push_back(segment);
    }
    tile.erase(hits);
  }
  return tile;
}

void TiledLayer::acceptTile(const TileJob& job, LayerTile&& made) {
  const std::int64_t key = tileKey(job.column, job.row);
  // Only a tile still asked for takes the job's content: a tile made by a paint meanwhile
  // (asked for no longer) is up to date already.
  if (beingMade_.erase(key) == 0) return;
  const auto it = byKey_.find(key);
  if (it == byKey_.end()) return;
  LayerTile& tile = *it->second;
  tile.adopt(std::move(made));
  if (tile.entries().size() == job.entries) return;
  // What reached the tile while it was made is drawn in now, or, when much, by a job again
  // (the content so far stays shown meanwhile).
  const std::uint32_t first = tile.entries()[job.entries];
  if (requester_ && inkFrom({&tile}, first) > kDrawnOnTaking) {
    requestTiles({&tile});
  } else {
    drawEntries({&tile}, first, false, true);
  }
}

std::size_t TiledLayer::inkFrom(const std::vector<LayerTile*>& tiles, std::uint32_t first,
                                bool byPoints) const {
  std::size_t ink = 0;
  for (const LayerTile* tile : tiles) {
    for (const std::uint32_t entry : tile->entries()) {
      const ElementRuntime* runtime = history_[entry].ink;
      if (entry < first || !runtime) continue;
      // What the pupil finished shows in the next frame, however long.
      const bool weighed =
          byPoints && runtime->kind() == RuntimeKind::stroke && entry < firstBaked_;
      const std::size_t points =
          weighed ? static_cast<const StrokeRuntime&>(*runtime).points().size() : 0;
      ink += std::max<std::size_t>(1, points / kPointsPerEntry);
    }
  }
  return ink;
}

void TiledLayer::dropTilesBeingMade(std::vector<LayerTile*>& tiles) const {
  std::erase_if(tiles, [this](const LayerTile* tile) {
    return beingMade_.contains(tileKey(tile->column(), tile->row()));
  });
}

void TiledLayer::requestTiles(const std::vector<LayerTile*>& tiles) {
  std::vector<TileJob> jobs;
  jobs.reserve(tiles.size());
  for (const LayerTile* tile : tiles) {
    TileJob& job = jobs.emplace_back();
    job.column = tile->column();
    job.row = tile->row();
    job.ratio = ratio_;
    job.area = area_;
    job.entries = tile->entries().size();
    job.steps.reserve(job.entries);
    for (const std::uint32_t entry : tile->entries()) {
      const LayerEntry& step = history_[entry];
      job.steps.push_back(
          {step.ink ? std::optional<SketchElement>(step.ink->element()) : std::nullopt,
           step.erasing});
    }
    beingMade_.insert(tileKey(tile->column(), tile->row()));
  }
  if (!jobs.empty()) requester_(*this, std::move(jobs));
}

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

std::uint32_t TiledLayer::append(LayerEntry entry) {
  history_.push_back(std::move(entry));
  return static_cast<std::uint32_t>(history_.size() - 1);
}

std::vector<LayerTile*> TiledLayer::noteInk(std::uint32_t index, const ElementRuntime& runtime,
                                            const Rect* skip) {
  std::vector<LayerTile*> realised;
  const Rect b = runtime.bounds();
  const TileSpan rows = tileSpan(b.top, b.bottom, area_.top, area_.bottom);
  const TileSpan columns = tileSpan(b.left, b.right, area_.left, area_.right);
  const TileSpan skipRows =
      skip ? tileSpan(skip->top, skip->bottom, skip->top, skip->bottom) : TileSpan{};
  const TileSpan skipColumns =
      skip ? tileSpan(skip->left, skip->right, skip->left, skip->right) : TileSpan{};
  // A stroke is looked at closely only when its tiles are drawn; lines and rings answer cheaply.
  const bool exact = runtime.kind() != RuntimeKind::stroke;
  const double reach = inkReach(runtime);
  for (int row = rows.first; row < rows.last; ++row) {
    const bool skippedRow = row >= skipRows.first && row < skipRows.last;
    for (int column = columns.first; column < columns.last; ++column) {
      if (skippedRow && column >= skipColumns.first && column < skipColumns.last) continue;
      if (exact) {
        const auto overlaps = runtime.overlaps(tileRect(column, row).inflated(reach));
        if (overlaps.isError() || !overlaps.value()) continue;
      }
      LayerTile& tile = tileFor(column, row);
      tile.note(index);
      if (tile.isRealised()) realised.push_back(&tile);
    }
  }
  return realised;
}

void TiledLayer::growArea(const Rect& area) {
  const Rect grown{std::min(area_.left, area.left), std::min(area_.top, area.top),
                   std::max(area_.right, area.right), std::max(area_.bottom, area.bottom)};
  if (grown.left == area_.left && grown.top == area_.top && grown.right == area_.right &&
      grown.bottom == area_.bottom) {
    return;
  }
  const Rect old = area_;
  area_ = grown;
  // The history goes again, in order, over the tiles outside the old area only: each new tile
  // gets the entries that reach it as a bake and the erasing would have given it. The new tiles
  // are not realised; they are made when shown.
  const std::size_t firstNew = tiles_.size();
  for (std::size_t index = 0; index < history_.size(); ++index) {
    const LayerEntry& entry = history_[index];
    const auto at = static_cast<std::uint32_t>(index);
    if (entry.ink) {
      noteInk(at, *entry.ink, &old);
      continue;
    }
    for (std::size_t i = firstNew; i < tiles_.size(); ++i) {
      LayerTile& tile = *tiles_[i];
      if (tile.entries().empty()) continue;
      const bool hit = std::any_of(entry.erasing->begin(), entry.erasing->end(),
                                   [&](const auto& s) { return s.overlaps(tile.rect()); });
      if (hit) tile.note(at);
    }
  }
}

VoidResult TiledLayer::bake(const ElementRuntime& runtime) {
  if (runtime.kind() == RuntimeKind::eraser) {
    return VoidResult::error(
        makeError("ArgumentError", "EraserRuntime should not be baked to tiles directly."));
  }
  firstBaked_ = std::min(firstBaked_, history_.size());
  bakeAll({&runtime});
  return VoidResult::ok();
}

void TiledLayer::addAll(std::vector<std::unique_ptr<ElementRuntime>> runtimes) {
  std::vector<const ElementRuntime*> order;
  order.reserve(runtimes.size());
  for (auto& runtime : runtimes) {
    order.push_back(runtime.get());
    adopt(std::move(runtime));
  }
  bakeAll(order);
}

void TiledLayer::bakeAll(const std::vector<const ElementRuntime*>& runtimes, bool parallel) {
  if (runtimes.empty()) return;
  const auto first = static_cast<std::uint32_t>(history_.size());
  std::vector<LayerTile*> touched;
  for (const ElementRuntime* runtime : runtimes) {
    if (runtime->kind() == RuntimeKind::eraser) {
      // Erasing reaches the tiles that hold ink by now.
      const auto& segments = static_cast<const EraserRuntime&>(*runtime).segments();
      if (segments.empty()) continue;
      const std::uint32_t index =
          append({nullptr, std::make_shared<const std::vector<EraserSegment>>(segments)});
      for (const auto& tile : tiles_) {
        if (tile->entries().empty()) continue;
        const bool hit = std::any_of(segments.begin(), segments.end(),
                                     [&](const auto& s) { return s.overlaps(tile->rect()); });
        if (!hit) continue;
        tile->note(index);
        if (tile->isRealised()) touched.push_back(tile.get());
      }
      continue;
    }
    const std::vector<LayerTile*> realised = noteInk(append({runtime, nullptr}), *runtime);
    touched.insert(touched.end(), realised.begin(), realised.end());
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  // Realised tiles are kept up to date: the new entries are drawn into them now, or, when much
  // reaches them at once (a restore's chunk in view), made again by jobs while they show what
  // they held. Tiles being made take what reached them when the job is done.
  dropTilesBeingMade(touched);
  if (requester_ && inkFrom(touched, first) > kDrawnInPaint) {
    requestTiles(touched);
  } else {
    drawEntries(touched, first, false, parallel);
  }
}

void TiledLayer::drawEntries(const std::vector<LayerTile*>& tiles, std::uint32_t first,
                             bool restart, bool parallel) {
  if (tiles.empty()) return;
  std::unordered_set<std::int64_t> wanted;
  std::vector<std::uint32_t> ink;
  for (const LayerTile* tile : tiles) {
    wanted.insert(tileKey(tile->column(), tile->row()));
    for (const std::uint32_t entry : tile->entries()) {
      if (entry >= first && history_[entry].ink) ink.push_back(entry);
    }
  }
  std::sort(ink.begin(), ink.end());
  ink.erase(std::unique(ink.begin(), ink.end()), ink.end());

  const TileFilter isWanted = [&wanted](int column, int row) {
    return wanted.contains(tileKey(column, row));
  };
  std::unordered_map<std::int64_t, std::size_t> tileIndex;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    tileIndex.emplace(tileKey(tiles[i]->column(), tiles[i]->row()), i);
    if (restart) tiles[i]->restart();
  }

  // The ink goes a chunk of elements at a time, so that few outlines and paths are alive at once;
  // the erasing between them goes with the chunk it follows.
  for (std::size_t chunk = 0; chunk == 0 || chunk < ink.size(); chunk += kDrawChunk) {
    const std::size_t chunkEnd = std::min(ink.size(), chunk + kDrawChunk);
    const std::uint32_t from = chunk == 0 ? first : ink[chunk];
    const std::uint32_t to =
        chunkEnd < ink.size() ? ink[chunkEnd] : std::numeric_limits<std::uint32_t>::max();

    // Each element's tile work, made from the element alone (its outline and path built once).
    std::vector<std::vector<TileOp>> ops(chunkEnd - chunk);
    std::vector<std::size_t> indices(ops.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
    const auto prepare = [&](std::size_t i) {
      ops[i] = inkOps(*history_[ink[chunk + i]].ink, isWanted, area_);
    };
    if (parallel && indices.size() > 1) {
      QtConcurrent::blockingMap(&boardDrawingPool(), indices, prepare);
    } else {
      for (const std::size_t i : indices) prepare(i);
    }

    // A stroke's tiles share its path (a huge outline's pieces are paths of their own).
    std::deque<std::mutex> pathLocks;
    for (auto& elementOps : ops) {
      if (elementOps.size() < 2 || elementOps.front().kind != TileOp::Kind::fill) continue;
      std::mutex* lock = &pathLocks.emplace_back();
      for (TileOp& op : elementOps) op.pathLock = lock;
    }

    // Each tile's ink work in the chunk, in the entries' order.
    struct TileWork {
      LayerTile* tile = nullptr;
      std::vector<std::pair<std::uint32_t, const TileOp*>> ink;
    };
    std::vector<TileWork> work(tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) work[i].tile = tiles[i];
    for (std::size_t i = 0; i < ops.size(); ++i) {
      for (const TileOp& op : ops[i]) {
        work[tileIndex.at(tileKey(op.column, op.row))].ink.emplace_back(ink[chunk + i], &op);
      }
    }

    const auto draw = [&](TileWork& tileWork) {
      LayerTile& tile = *tileWork.tile;
      auto next = tileWork.ink.begin();
      std::vector<EraserSegment> hits;
      for (const std::uint32_t entry : tile.entries()) {
        if (entry < from || entry >= to) continue;
        const LayerEntry& step = history_[entry];
        if (step.ink) {
          // An element whose ink misses the tile has no work here.
          if (next == tileWork.ink.end() || next->first != entry) continue;
          runOp(tile, *next->second);
          ++next;
          continue;
        }
        hits.clear();
        for (const EraserSegment& segment : *step.erasing) {
          if (segment.overlaps(tile.rect())) hits.push_back(segment);
        }
        tile.erase(hits);
      }
    };
    if (parallel && work.size() > 1) {
      QtConcurrent::blockingMap(&boardDrawingPool(), work, draw);
    } else {
      for (TileWork& tileWork : work) draw(tileWork);
    }
  }
}

void TiledLayer::applyEraser(const std::vector<EraserSegment>& segments, bool applyNow) {
  if (segments.empty()) return;
  std::optional<std::uint32_t> index;
  std::vector<EraserSegment> hits;
  for (const auto& tile : tiles_) {
    if (tile->entries().empty()) continue;
    hits.clear();
    for (const EraserSegment& segment : segments) {
      if (segment.overlaps(tile->rect())) hits.push_back(segment);
    }
    if (hits.empty()) continue;
    if (!index) {
      index = append({nullptr, std::make_shared<const std::vector<EraserSegment>>(segments)});
    }
    tile->note(*index);
    if (!tile->isRealised() || !tile->hasImage()) continue;
    if (applyNow) {
      tile->erase(hits);
    } else {
      for (const EraserSegment& hit : hits) tile->queue(hit);
    }
  }
}

std::vector<LayerTile*> TiledLayer::unrealisedIn(const Rect& area) const {
  const TileSpan rows = tileSpan(area.top, area.bottom, area_.top, area_.bottom);
  const TileSpan columns = tileSpan(area.left, area.right, area_.left, area_.right);
  std::vector<LayerTile*> unmade;
  for (int row = rows.first; row < rows.last; ++row) {
    for (int column = columns.first; column < columns.last; ++column) {
      const auto it = byKey_.find(tileKey(column, row));
      if (it == byKey_.end() || it->second->isRealised()) continue;
      if (!it->second->rect().overlaps(area)) continue;
      unmade.push_back(it->second);
    }
  }
  return unmade;
}

void TiledLayer::realise(const Rect& area, bool parallel) {
  drawEntries(unrealisedIn(area), 0, true, parallel);
}

void TiledLayer::releaseImages(const Rect& keep, std::int64_t budget) {
  std::vector<LayerTile*> away;
  std::int64_t bytes = 0;
  for (const auto& tile : tiles_) {
    if (!tile->isRealised() || tile->rect().overlaps(keep)) continue;
    away.push_back(tile.get());
    bytes += tile->image().sizeInBytes();
  }
  if (bytes <= budget) return;
  std::sort(away.begin(), away.end(),
            [](const LayerTile* a, const LayerTile* b) { return a->lastShown() < b->lastShown(); });
  for (LayerTile* tile : away) {
    if (bytes <= budget) break;
    bytes -= tile->image().sizeInBytes();
    tile->release();
  }
}

void TiledLayer::paint(QPainter& painter, const Rect& visible) {
  ++frames_;
  std::vector<LayerTile*> missing = unrealisedIn(visible);
  dropTilesBeingMade(missing);
  if (!requester_ || inkFrom(missing, 0, true) <= kDrawnInPaint) {
    drawEntries(missing, 0, true, true);
  } else {
    requestTiles(missing);
  }
  // Only the tiles in view are looked up; tiles do not overlap, so their order does not matter.
  const TileSpan rows = tileSpan(visible.top, visible.bottom, area_.top, area_.bottom);
  const TileSpan columns = tileSpan(visible.left, visible.right, area_.left, area_.right);
  for (int row = rows.first; row < rows.last; ++row) {
    for (int column = columns.first; column < columns.last; ++column) {
      const auto it = byKey_.find(tileKey(column, row));
      if (it == byKey_.end()) continue;
      LayerTile& tile = *it->second;
      if (!tile.rect().overlaps(visible)) continue;
      tile.markShown(frames_);
      if (!tile.hasImage()) continue;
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

EraserImmuneLayer::~EraserImmuneLayer() { immuneTileCache().forget(this); }

void EraserImmuneLayer::place(const ElementRuntime& runtime) { recorded_.insert(runtime.id()); }

void EraserImmuneLayer::paint(QPainter& painter, const Rect& visible) {
  for (const auto& runtime : elements()) {
    if (!runtime->closed() || !recorded_.contains(runtime->id())) continue;
    if (!runtime->bounds().overlaps(visible)) continue;
    paintRuntime(painter, *runtime);
    countLayerWork(&LayerCounters::recordedPaints);
  }
}

}  // namespace solvane::whiteboard
