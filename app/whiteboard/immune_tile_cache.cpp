#include "app/whiteboard/immune_tile_cache.h"

#include "app/whiteboard/board_layer.h"
#include "app/whiteboard/paint_runtime.h"

#include <QPainter>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace solvane::whiteboard {

namespace {

// Tiles larger than this many pixels a side (ratios above 8) are not kept.
constexpr double kMaxTilePixels = 2048;

std::int64_t tileKey(int column, int row) {
  return (static_cast<std::int64_t>(column) << 32) ^ static_cast<std::uint32_t>(row);
}

bool isDrawn(const EraserImmuneLayer& layer, const ElementRuntime& runtime) {
  return runtime.closed() && layer.isRecorded(runtime.id());
}

}  // namespace

ImmuneTileCache& immuneTileCache() {
  static ImmuneTileCache cache;
  return cache;
}

void ImmuneTileCache::clear() {
  entries_.clear();
  bytes_ = 0;
}

void ImmuneTileCache::dropTiles(Entry& entry) {
  for (const auto& [key, tile] : entry.tiles) bytes_ -= tile.image.sizeInBytes();
  entry.tiles.clear();
}

bool ImmuneTileCache::makeRoom(std::int64_t needed, const Entry& keep) {
  // Least recently used first, never a tile of the layer being painted.
  while (bytes_ + needed > kBudgetBytes) {
    Entry* oldestEntry = nullptr;
    std::int64_t oldestKey = 0;
    std::uint64_t oldest = std::numeric_limits<std::uint64_t>::max();
    for (auto& [layer, entry] : entries_) {
      if (&entry == &keep) continue;
      for (const auto& [key, tile] : entry.tiles) {
        if (tile.image.isNull() || tile.lastUse >= oldest) continue;
        oldest = tile.lastUse;
        oldestEntry = &entry;
        oldestKey = key;
      }
    }
    if (!oldestEntry) return false;
    const auto it = oldestEntry->tiles.find(oldestKey);
    bytes_ -= it->second.image.sizeInBytes();
    oldestEntry->tiles.erase(it);
  }
  return true;
}

QImage ImmuneTileCache::drawTile(const EraserImmuneLayer& layer, const Entry& entry, int column,
                                 int row, std::size_t from, QImage image) const {
  const Rect rect{kTileSize * column, kTileSize * row, kTileSize * (column + 1),
                  kTileSize * (row + 1)};
  // The tile's image starts at a whole device pixel, a fraction of a pixel (the view's phase)
  // before the tile's corner, and covers 256 units: the tiles of a layer abut.
  const Rect covered = rect.inflated(1);
  const auto& elements = layer.elements();
  const auto meets = [&](const ElementRuntime& runtime) {
    return isDrawn(layer, runtime) && runtime.bounds().overlaps(covered);
  };
  if (std::none_of(elements.begin() + static_cast<std::ptrdiff_t>(from), elements.end(),
                   [&](const auto& runtime) { return meets(*runtime); })) {
    return image;
  }
  const double side = kTileSize * entry.ratio;
  if (image.isNull()) {
    const int pixels = static_cast<int>(side);
    image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
  }
  QPainter painter(&image);
  painter.setClipRect(image.rect());
  painter.translate(entry.phaseX - side * column, entry.phaseY - side * row);
  painter.scale(entry.ratio, entry.ratio);
  for (std::size_t i = from; i < elements.size(); ++i) {
    if (!meets(*elements[i])) continue;
    paintRuntime(painter, *elements[i]);
    countLayerWork(&LayerCounters::recordedPaints);
  }
  painter.end();
  return image;
}

std::size_t ImmuneTileCache::drawnPrefix(const EraserImmuneLayer& layer) {
  // Only the last element can be open; erasers kept here draw nothing.
  const auto& elements = layer.elements();
  std::size_t i = 0;
  while (i < elements.size() &&
         (isDrawn(layer, *elements[i]) || elements[i]->kind() == RuntimeKind::eraser)) {
    ++i;
  }
  return i;
}

bool ImmuneTileCache::extend(const EraserImmuneLayer& layer, Entry& entry,
                             const Signature& signature) {
  // Only elements added after those drawn (and the last one finished) can be drawn over the
  // tiles; anything else (an element dropped, a layer reused) draws them again.
  const auto& elements = layer.elements();
  if (entry.drawn == 0 || signature.count < entry.drawn ||
      signature.firstId != entry.signature.firstId ||
      elements[entry.drawn - 1]->id() != entry.lastDrawnId) {
    return false;
  }
  std::vector<std::pair<std::int64_t, Tile*>> tiles;
  tiles.reserve(entry.tiles.size());
  for (auto& [key, tile] : entry.tiles) tiles.emplace_back(key, &tile);
  const std::size_t from = entry.drawn;
  QtConcurrent::blockingMap(&boardDrawingPool(), tiles, [&](auto& item) {
    const auto column = static_cast<int>(item.first >> 32);
    const auto row = static_cast<int>(static_cast<std::int32_t>(item.first & 0xffffffff));
    item.second->image = drawTile(layer, entry, column, row, from, std::move(item.second->image));
  });
  bytes_ = 0;
  for (const auto& [layerKey, other] : entries_) {
    for (const auto& [key, tile] : other.tiles) bytes_ += tile.image.sizeInBytes();
  }
  entry.signature = signature;
  noteDrawn(layer, entry);
  return true;
}

void ImmuneTileCache::noteDrawn(const EraserImmuneLayer& layer, Entry& entry) {
  entry.drawn = drawnPrefix(layer);
  entry.lastDrawnId = entry.drawn > 0 ? layer.elements()[entry.drawn - 1]->id() : 0;
}

bool ImmuneTileCache::paint(QPainter& painter, const EraserImmuneLayer& layer,
                            const Rect& visible) {
  const QTransform transform = painter.combinedTransform();
  if (transform.type() > QTransform::TxScale) return false;
  const double ratio = transform.m11();
  const double side = kTileSize * ratio;
  // Only whole ratios: at others the tiles' edges fall between pixels.
  if (!(ratio > 0) || ratio != transform.m22() || ratio != std::round(ratio) ||
      side > kMaxTilePixels) {
    return false;
  }
  const double phaseX = transform.dx() - std::floor(transform.dx());
  const double phaseY = transform.dy() - std::floor(transform.dy());
  const auto& elements = layer.elements();
  const Signature signature{elements.size(), layer.recordedCount(),
                            elements.empty() ? 0 : elements.front()->id(),
                            elements.empty() ? 0 : elements.back()->id()};
  Entry& entry = entries_[&layer];
  if (entry.signature != signature || entry.ratio != ratio) {
    if (entry.ratio != ratio || !extend(layer, entry, signature)) {
      dropTiles(entry);
      entry = Entry{signature, ratio, phaseX, phaseY, -1, -1, 0, 0, {}};
      noteDrawn(layer, entry);
    }
  }
  if (entry.phaseX != phaseX || entry.phaseY != phaseY) {
    // Scrolled by a fraction of a pixel: the images would no longer line up with the pixels.
    if (entry.nextPhaseX != phaseX || entry.nextPhaseY != phaseY) {
      entry.nextPhaseX = phaseX;
      entry.nextPhaseY = phaseY;
      return false;
    }
    dropTiles(entry);
    entry.phaseX = phaseX;
    entry.phaseY = phaseY;
  }
  const int firstColumn = static_cast<int>(std::floor(visible.left / kTileSize));
  const int lastColumn = static_cast<int>(std::floor(visible.right / kTileSize));
  const int firstRow = static_cast<int>(std::floor(visible.top / kTileSize));
  const int lastRow = static_cast<int>(std::floor(visible.bottom / kTileSize));
  const std::int64_t tileBytes =
      static_cast<std::int64_t>(side) * static_cast<std::int64_t>(side) * 4;
  const std::int64_t inView = static_cast<std::int64_t>(lastColumn - firstColumn + 1) *
                              (lastRow - firstRow + 1) * tileBytes;
  if (inView > kBudgetBytes) return false;
  ++tick_;
  // Room is made before any tile is drawn, so that the budget never drops one about to be shown.
  std::int64_t missing = 0;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const auto it = entry.tiles.find(tileKey(column, row));
      if (it == entry.tiles.end()) {
        missing += tileBytes;
      } else {
        it->second.lastUse = tick_;
      }
    }
  }
  if (missing > 0 && !makeRoom(missing, entry)) {
    // Only this layer's own tiles are left to give room: those out of view go.
    std::erase_if(entry.tiles, [&](const auto& item) {
      const bool away = item.second.lastUse != tick_;
      if (away) bytes_ -= item.second.image.sizeInBytes();
      return away;
    });
    if (bytes_ + missing > kBudgetBytes) return false;
  }
  // The tiles not kept yet are drawn on the board's drawing threads, one each.
  struct Missing {
    int column = 0;
    int row = 0;
    QImage image;
  };
  std::vector<Missing> drawn;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
      if (!entry.tiles.contains(tileKey(column, row))) drawn.push_back({column, row, {}});
    }
  }
  const auto drawOne = [&](Missing& missingTile) {
    missingTile.image = drawTile(layer, entry, missingTile.column, missingTile.row, 0, {});
  };
  if (drawn.size() > 1) {
    QtConcurrent::blockingMap(&boardDrawingPool(), drawn, drawOne);
  } else {
    for (Missing& missingTile : drawn) drawOne(missingTile);
  }
  for (Missing& missingTile : drawn) {
    bytes_ += missingTile.image.sizeInBytes();
    entry.tiles[tileKey(missingTile.column, missingTile.row)].image = std::move(missingTile.image);
  }
  const double shiftX = phaseX / ratio;
  const double shiftY = phaseY / ratio;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
      Tile& tile = entry.tiles[tileKey(column, row)];
      tile.lastUse = tick_;
      if (tile.image.isNull()) continue;
      const QRectF target(kTileSize * column - shiftX, kTileSize * row - shiftY, kTileSize,
                          kTileSize);
      painter.drawImage(target, tile.image);
      countLayerWork(&LayerCounters::tileBlits);
    }
  }
  return true;
}

}  // namespace solvane::whiteboard
