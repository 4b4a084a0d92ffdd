#pragma once

#include "app/whiteboard/geometry.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QPainter;

namespace solvane::whiteboard {

class DrawingJobs;
class EraserImmuneLayer;

// Where the tiles a paint leaves to the drawing threads go: the jobs of the board they are for
// (a tile made after that board has gone is dropped), and what to do on the UI thread as each
// comes in.
struct TilesLater {
  DrawingJobs& jobs;
  std::function<void()> arrived;
};

// The finished grids and pictures of eraser-immune layers, drawn once into images of 256 x 256
// board units at the view's pixel ratio (a whole one) and sub-pixel position, so that a frame
// only blits them. A blitted pixel is the painted one but for rounding: where antialiased edges
// of a layer overlap, a channel may differ by one.
// A layer's images are redrawn when what it holds or the ratio changes (elements added on top, as
// a restore or the pupil adds them, are only drawn over them); after a scroll they are
// drawn again for the new position once it holds for a second frame (until then the layer is
// painted directly, as while scrolling). The images of all layers share a budget of bytes;
// those used least recently go first. Only for the UI thread.
// When the caller asks to be told of them, the tiles of a layer's first view, and of a view
// drawn again for a new position or ratio, are made on the board's drawing threads where they
// take more drawing than a paint should do: a layer shown for the first time leaves them out
// until they come, one shown before is painted directly meanwhile.
class ImmuneTileCache {
 public:
  static constexpr std::int64_t kBudgetBytes = 64LL * 1024 * 1024;

  // Blits the layer's finished content that meets `visible` (board units) from the cache,
  // drawing the tiles it lacks. False, with nothing painted, when the painter's transformation
  // is not one the tiles can stand for (only a scale of the ratio and a translation are) or the
  // budget cannot hold the tiles in view: the caller paints the layer itself.
  // With `later`, heavy tiles are made on the drawing threads and `later->arrived` is called on the
  // UI thread as each comes in; without it every tile is drawn here.
  bool paint(QPainter& painter, const EraserImmuneLayer& layer, const Rect& visible,
             const TilesLater* later = nullptr);

  std::int64_t bytes() const { return bytes_; }
  // Whether tiles are being made on the drawing threads.
  bool isMakingTiles() const { return !pending_.empty(); }
  void clear();
  // Drops what the cache holds for a layer that goes, and the tiles being made for it.
  void forget(const EraserImmuneLayer* layer);

  // The (tile, element) drawings a paint does itself; more go to the drawing threads.
  static constexpr std::size_t kDrawnInPaint = 4;

 private:
  struct Tile {
    QImage image;  // null when nothing of the layer meets the tile
    std::uint64_t lastUse = 0;
  };
  // What identifies a layer's content: its element count, the ids of its first and last element
  // (ids are never reused), how many it has recorded and its revision.
  struct Signature {
    std::size_t count = 0;
    std::size_t recorded = 0;
    std::int64_t firstId = 0;
    std::int64_t lastId = 0;
    std::uint64_t revision = 0;
    friend bool operator==(const Signature&, const Signature&) = default;
  };
  struct Entry {
    Signature signature;
    double ratio = 0;
    double phaseX = 0;
    double phaseY = 0;
    // A new position seen once; drawn for when it is seen again.
    double nextPhaseX = -1;
    double nextPhaseY = -1;
    // How many elements from the first are in the images, and the id of the last of them.
    std::size_t drawn = 0;
    std::int64_t lastDrawnId = 0;
    std::unordered_map<std::int64_t, Tile> tiles;
    // Raised whenever what the images show changes: tiles made for another one are not taken.
    std::uint64_t generation = 0;
    // Tiles being made on the drawing threads, and whether the layer is painted directly until
    // they are in (it was shown before).
    std::unordered_set<std::int64_t> beingMade;
    bool paintDirectly = false;
    // Whether the layer has been shown; later tiles are drawn in the paint.
    bool shown = false;
  };

  // Starts over with what the layer holds now, as it is placed now.
  void restart(Entry& entry, const EraserImmuneLayer& layer, const Signature& signature,
               double ratio, double phaseX, double phaseY);
  void dropTiles(Entry& entry);
  bool makeRoom(std::int64_t needed, const Entry& keep);
  // Draws the layer's elements from `from` on that meet the tile over `image` (a new one when
  // null and something meets it).
  QImage drawTile(const EraserImmuneLayer& layer, const Entry& entry, int column, int row,
                  std::size_t from, QImage image) const;
  static std::size_t drawnPrefix(const EraserImmuneLayer& layer);
  void noteDrawn(const EraserImmuneLayer& layer, Entry& entry);
  // Draws the elements added since the images were drawn over them; false when the layer
  // changed otherwise.
  bool extend(const EraserImmuneLayer& layer, Entry& entry, const Signature& signature);
  // Hands the tiles at `keys` to the drawing threads.
  void makeTiles(const EraserImmuneLayer& layer, Entry& entry,
                 const std::vector<std::int64_t>& keys, const TilesLater& later);
  // Takes a tile made on a drawing thread, if its layer still shows what it was made for.
  bool accept(const EraserImmuneLayer* layer, std::uint64_t generation, std::int64_t key,
              QImage image);

  std::unordered_map<const EraserImmuneLayer*, Entry> entries_;
  std::int64_t bytes_ = 0;
  std::uint64_t tick_ = 0;
  std::uint64_t generations_ = 0;
  // The tiles being made on the drawing threads, by ticket: the layer each is for and the room
  // it will take.
  struct Pending {
    const EraserImmuneLayer* layer = nullptr;
    std::int64_t bytes = 0;
  };
  std::unordered_map<std::uint64_t, Pending> pending_;
  std::uint64_t tickets_ = 0;
  std::int64_t bytesBeingMade_ = 0;
};

// The cache the board painter uses.
ImmuneTileCache& immuneTileCache();

}  // namespace solvane::whiteboard
