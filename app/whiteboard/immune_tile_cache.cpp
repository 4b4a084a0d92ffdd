#include "app/whiteboard/immune_tile_cache.h"

#include "app/whiteboard/board_layer.h"
#include "app/whiteboard/drawing_threads.h"
#include "app/whiteboard/paint_runtime.h"
#include "app/whiteboard/saved_runtime.h"

#include <QPainter>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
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

int columnOf(std::int64_t key) { return static_cast<int>(key >> 32); }
int rowOf(std::int64_t key) {
  return static_cast<int>(static_cast<std::int32_t>(key & 0xffffffff));
}

// The board area a tile's image covers: its 256 units and a unit around for the phase and the
// antialiasing.
Rect coveredBy(int column, int row) {
  return Rect{kTileSize * column, kTileSize * row, kTileSize * (column + 1), kTileSize * (row + 1)}
      .inflated(1);
}

// Where a tile's image lies on the device.
struct TilePlace {
  int column = 0;
  int row = 0;
  double ratio = 1;
  double phaseX = 0;
  double phaseY = 0;
};

// Draws `meeting` over the tile's `image`, a new one when null and anything is drawn.
QImage drawOnTile(QImage image, const TilePlace& place,
                  const std::vector<const ElementRuntime*>& meeting) {
  if (meeting.empty()) return image;
  // The tile's image starts at a whole device pixel, a fraction of a pixel (the view's phase)
  // before the tile's corner, and covers 256 units: the tiles of a layer abut.
  const double side = kTileSize * place.ratio;
  if (image.isNull()) {
    const int pixels = static_cast<int>(side);
    image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
  }
  QPainter painter(&image);
  painter.setClipRect(image.rect());
  painter.translate(place.phaseX - side * place.column, place.phaseY - side * place.row);
  painter.scale(place.ratio, place.ratio);
  for (const ElementRuntime* runtime : meeting) {
    paintRuntime(painter, *runtime);
    countLayerWork(&LayerCounters::recordedPaints);
  }
  painter.end();
  return image;
}

// A tile made on a drawing thread from values alone: the finished elements of its layer that may
// meet it.
struct ImmuneTileJob {
  TilePlace place;
  std::shared_ptr<const std::vector<ShownElement>> elements;
};

QImage drawImmuneTileJob(const ImmuneTileJob& job) {
  const Rect covered = coveredBy(job.place.column, job.place.row);
  std::vector<std::unique_ptr<ElementRuntime>> runtimes;
  std::vector<const ElementRuntime*> meeting;
  for (const ShownElement& shown : *job.elements) {
    std::unique_ptr<ElementRuntime> runtime = closedRuntimeFor(shown.element, shown.picture);
    if (!runtime || !runtime->bounds().overlaps(covered)) continue;
    meeting.push_back(runtime.get());
    runtimes.push_back(std::move(runtime));
  }
  return drawOnTile({}, job.place, meeting);
}

}  // namespace

ImmuneTileCache& immuneTileCache() {
  static ImmuneTileCache cache;
  return cache;
}

void ImmuneTileCache::clear() {
  entries_.clear();
  bytes_ = 0;
  pending_.clear();
  bytesBeingMade_ = 0;
}

void ImmuneTileCache::forget(const EraserImmuneLayer* layer) {
  const auto found = entries_.find(layer);
  if (found != entries_.end()) {
    dropTiles(found->second);
    entries_.erase(found);
  }
  std::erase_if(pending_, [&](const auto& item) {
    if (item.second.layer != layer) return false;
    bytesBeingMade_ -= item.second.bytes;
    return true;
  });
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
  const Rect covered = coveredBy(column, row);
  const auto& elements = layer.elements();
  std::vector<const ElementRuntime*> meeting;
  for (std::size_t i = from; i < elements.size(); ++i) {
    const ElementRuntime& runtime = *elements[i];
    if (isDrawn(layer, runtime) && runtime.bounds().overlaps(covered)) meeting.push_back(&runtime);
  }
  return drawOnTile(std::move(image), {column, row, entry.ratio, entry.phaseX, entry.phaseY},
                    meeting);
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
      signature.revision != entry.signature.revision ||
      elements[entry.drawn - 1]->id() != entry.lastDrawnId) {
    return false;
  }
  std::vector<std::pair<std::int64_t, Tile*>> tiles;
  tiles.reserve(entry.tiles.size());
  for (auto& [key, tile] : entry.tiles) tiles.emplace_back(key, &tile);
  const std::size_t from = entry.drawn;
  QtConcurrent::blockingMap(&boardDrawingPool(), tiles, [&](auto& item) {
    item.second->image = drawTile(layer, entry, columnOf(item.first), rowOf(item.first), from,
                                  std::move(item.second->image));
  });
  bytes_ = 0;
  for (const auto& [layerKey, other] : entries_) {
    for (const auto& [key, tile] : other.tiles) bytes_ += tile.image.sizeInBytes();
  }
  entry.signature = signature;
  noteDrawn(layer, entry);
  // Tiles being made show what the layer held before.
  entry.generation = ++generations_;
  entry.beingMade.clear();
  return true;
}

void ImmuneTileCache::noteDrawn(const EraserImmuneLayer& layer, Entry& entry) {
  entry.drawn = drawnPrefix(layer);
  entry.lastDrawnId = entry.drawn > 0 ? layer.elements()[entry.drawn - 1]->id() : 0;
}

void ImmuneTileCache::restart(Entry& entry, const EraserImmuneLayer& layer,
                              const Signature& signature, double ratio, double phaseX,
                              double phaseY) {
  // A layer shown before goes on being painted directly until its new tiles are in.
  const bool shown = entry.shown;
  dropTiles(entry);
  entry = Entry{};
  entry.signature = signature;
  entry.ratio = ratio;
  entry.phaseX = phaseX;
  entry.phaseY = phaseY;
  entry.generation = ++generations_;
  entry.shown = shown;
  entry.paintDirectly = shown;
  noteDrawn(layer, entry);
}

void ImmuneTileCache::makeTiles(const EraserImmuneLayer& layer, Entry& entry,
                                const std::vector<std::int64_t>& keys, const TilesLater& later) {
  // The finished elements as values: the layer may change or go while the tiles are drawn.
  auto elements = std::make_shared<std::vector<ShownElement>>();
  const auto& runtimes = layer.elements();
  for (std::size_t i = 0; i < entry.drawn; ++i) {
    if (isDrawn(layer, *runtimes[i])) elements->push_back(shownElement(*runtimes[i]));
  }
  const std::shared_ptr<const std::vector<ShownElement>> shared = std::move(elements);
  const EraserImmuneLayer* const key = &layer;
  const std::uint64_t generation = entry.generation;
  const auto side = static_cast<std::int64_t>(kTileSize * entry.ratio);
  const std::int64_t tileBytes = side * side * 4;
  for (const std::int64_t tile : keys) {
    entry.beingMade.insert(tile);
    const std::uint64_t ticket = ++tickets_;
    pending_.emplace(ticket, Pending{key, tileBytes});
    bytesBeingMade_ += tileBytes;
    const ImmuneTileJob job{{columnOf(tile), rowOf(tile), entry.ratio, entry.phaseX, entry.phaseY},
                            shared};
    later.jobs.drawThenTake(
        [job] { return drawImmuneTileJob(job); },
        [this, ticket, key, generation, tile, arrived = later.arrived](QImage image) {
          // Not counted any more when the cache was cleared or the layer has gone.
          const auto counted = pending_.find(ticket);
          if (counted == pending_.end()) return;
          bytesBeingMade_ -= counted->second.bytes;
          pending_.erase(counted);
          if (accept(key, generation, tile, std::move(image))) arrived();
        });
  }
}

bool ImmuneTileCache::accept(const EraserImmuneLayer* layer, std::uint64_t generation,
                             std::int64_t key, QImage image) {
  // A layer's address may be reused, but not its generation.
  const auto found = entries_.find(layer);
  if (found == entries_.end() || found->second.generation != generation) return false;
  Entry& entry = found->second;
  entry.beingMade.erase(key);
  if (entry.beingMade.empty()) entry.paintDirectly = false;
  // Room was made when the tile was asked for; a paint meanwhile may have taken it.
  makeRoom(image.sizeInBytes(), entry);
  bytes_ += image.sizeInBytes();
  Tile& tile = entry.tiles[key];
  bytes_ -= tile.image.sizeInBytes();
  tile.image = std::move(image);
  tile.lastUse = tick_;
  return true;
}

bool ImmuneTileCache::paint(QPainter& painter, const EraserImmuneLayer& layer, const Rect& visible,
                            const TilesLater* later) {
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
                            elements.empty() ? 0 : elements.back()->id(), layer.revision()};
  Entry& entry = entries_[&layer];
  if (entry.signature != signature || entry.ratio != ratio) {
    if (entry.ratio != ratio || !extend(layer, entry, signature)) {
      restart(entry, layer, signature, ratio, phaseX, phaseY);
    }
  }
  if (entry.phaseX != phaseX || entry.phaseY != phaseY) {
    // Scrolled by a fraction of a pixel: the images would no longer line up with the pixels.
    if (entry.nextPhaseX != phaseX || entry.nextPhaseY != phaseY) {
      entry.nextPhaseX = phaseX;
      entry.nextPhaseY = phaseY;
      return false;
    }
    restart(entry, layer, signature, ratio, phaseX, phaseY);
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
  std::int64_t missingBytes = 0;
  std::vector<std::int64_t> missing;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const std::int64_t key = tileKey(column, row);
      const auto it = entry.tiles.find(key);
      if (it != entry.tiles.end()) {
        it->second.lastUse = tick_;
      } else if (!entry.beingMade.contains(key)) {
        missing.push_back(key);
        missingBytes += tileBytes;
      }
    }
  }
  if (missingBytes > 0 && !makeRoom(missingBytes, entry)) {
    // Only this layer's own tiles are left to give room: those out of view go.
    std::erase_if(entry.tiles, [&](const auto& item) {
      const bool away = item.second.lastUse != tick_;
      if (away) bytes_ -= item.second.image.sizeInBytes();
      return away;
    });
    if (bytes_ + missingBytes > kBudgetBytes) return false;
  }
  // Few drawings are done here, on the drawing threads but waited for; more are made there
  // while the window goes on. That only for a layer's first view or while it is painted
  // directly, and into room that is free: where the budget is short, tiles made later would drop
  // tiles other layers show, over and over, and each paint would leave some out.
  const auto drawings = [&] {
    std::size_t count = 0;
    for (const std::int64_t key : missing) {
      const Rect covered = coveredBy(columnOf(key), rowOf(key));
      for (std::size_t i = 0; i < entry.drawn; ++i) {
        if (isDrawn(layer, *elements[i]) && elements[i]->bounds().overlaps(covered)) ++count;
      }
    }
    return count;
  };
  if (later && (!entry.shown || entry.paintDirectly) &&
      bytes_ + bytesBeingMade_ + missingBytes <= kBudgetBytes && drawings() > kDrawnInPaint) {
    makeTiles(layer, entry, missing, *later);
    missing.clear();
  }
  std::vector<std::pair<std::int64_t, QImage>> drawn;
  drawn.reserve(missing.size());
  for (const std::int64_t key : missing) drawn.emplace_back(key, QImage());
  const auto drawOne = [&](std::pair<std::int64_t, QImage>& tile) {
    tile.second = drawTile(layer, entry, columnOf(tile.first), rowOf(tile.first), 0, {});
  };
  if (drawn.size() > 1) {
    QtConcurrent::blockingMap(&boardDrawingPool(), drawn, drawOne);
  } else {
    for (auto& tile : drawn) drawOne(tile);
  }
  for (auto& [key, image] : drawn) {
    bytes_ += image.sizeInBytes();
    Tile& tile = entry.tiles[key];
    tile.image = std::move(image);
    tile.lastUse = tick_;
  }
  entry.shown = true;
  if (entry.beingMade.empty()) entry.paintDirectly = false;
  if (entry.paintDirectly) return false;
  const double shiftX = phaseX / ratio;
  const double shiftY = phaseY / ratio;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const auto it = entry.tiles.find(tileKey(column, row));
      // Tiles being made are left out until they come.
      if (it == entry.tiles.end() || it->second.image.isNull()) continue;
      const QRectF target(kTileSize * column - shiftX, kTileSize * row - shiftY, kTileSize,
                          kTileSize);
      painter.drawImage(target, it->second.image);
      countLayerWork(&LayerCounters::tileBlits);
    }
  }
  return true;
}

}  // namespace solvane::whiteboard
