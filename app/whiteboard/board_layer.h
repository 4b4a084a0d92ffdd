#pragma once

#include "app/whiteboard/element_runtime.h"
#include "app/whiteboard/eraser_runtime.h"
#include "app/whiteboard/sketch_element_json.h"

#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QPainter;
class QThreadPool;

namespace solvane::whiteboard {

// Side of a tile in logical units.
inline constexpr double kTileSize = 256;

// The part of the board that tiles may cover, whatever the canvas: a canvas up to 6,144 units
// wide and eight canvas heights of up to 2,304 (a large screen at ratio 1), with a margin of two
// tiles above and to the left. A larger canvas widens it (see tileAreaFor); ink beyond a layer's
// area could never be scrolled into view, and a file's elements are baked into no more tiles
// than the area holds.
inline constexpr Rect kTileArea{-2 * kTileSize, -2 * kTileSize, 24 * kTileSize, 72 * kTileSize};
// The most a canvas widens the tile area to: 16,384 units wide and eight canvas heights of up to
// 8,192. It lies inside what the reader accepts.
inline constexpr Rect kMaxTileArea{-2 * kTileSize, -2 * kTileSize, 64 * kTileSize, 256 * kTileSize};
static_assert(kMaxTileArea.right <= kMaxCoordinate && kMaxTileArea.bottom <= kMaxCoordinate);

// The tile area for a board of `boardSize` (the canvas's width, eight of its heights): the board
// in whole tiles, with the margin of kTileArea, never less than kTileArea nor more than
// kMaxTileArea.
Rect tileAreaFor(const QSizeF& boardSize);

// A drawing step in board coordinates.
using DrawStep = std::function<void(QPainter&)>;

// Tallies of the work the layers do; tests and benchmarks read them to prove what a frame costs.
struct LayerCounters {
  std::uint64_t tileRenders = 0;     // a tile image drawn into (bake or eraser)
  std::uint64_t tileBlits = 0;       // a tile image drawn onto the screen or an export
  std::uint64_t recordedPaints = 0;  // a recorded grid or picture drawn
};
LayerCounters& layerCounters();

// One 256 x 256 square of a tiled layer, rendered at the layer's pixel ratio r: its 256 logical
// units span s = round(256 r) pixels (drawn at scale q = s / 256), inside a border of c = ceil(r)
// pixels that is rendered but never shown.
//
// A tile knows which entries of its layer's history reach it. Its image is made from them when
// it is first shown (see TiledLayer::realise) and kept up to date while it stays; a tile out of
// view may let its image go and make it again later.
class LayerTile {
 public:
  LayerTile(int column, int row, double ratio);

  int column() const { return column_; }
  int row() const { return row_; }
  const Rect& rect() const { return rect_; }
  // None while the tile is covered in ink (see cover), holds nothing or is not realised.
  const QImage& image() const { return image_; }
  // Whether the tile holds ink: an image, or the whole tile covered.
  bool hasImage() const { return !image_.isNull() || covered_; }
  bool isCovered() const { return covered_; }
  // Whether the tile's content is made: its image (or none) shows every entry that reaches it.
  bool isRealised() const { return realised_; }
  int interiorPixels() const { return s_; }
  int borderPixels() const { return c_; }
  const std::vector<EraserSegment>& pendingSegments() const { return pending_; }
  // The layer's history entries that reach the tile, oldest first.
  const std::vector<std::uint32_t>& entries() const { return entries_; }

  // Draws the step over the tile's content, in board coordinates.
  void render(const DrawStep& step);
  // Covers the whole tile, border included, in black ink: what a render of an element that
  // covers the tile gives. No image is kept until something else is drawn into the tile or
  // erased out of it: wide lines and rings from a file cover hundreds of tiles each.
  void cover();
  // Clears the segments out of the image now.
  void erase(const std::vector<EraserSegment>& segments);
  void queue(const EraserSegment& segment) { pending_.push_back(segment); }
  // Applies the queued segments, if any, and empties the queue.
  void flushPending();
  // Draws the interior into the tile's rectangle, without filtering.
  void blit(QPainter& painter) const;

  // --- For the layer ---------------------------------------------------------------------------
  void note(std::uint32_t entry) { entries_.push_back(entry); }
  // Takes the content of a tile made elsewhere from the same entries; realised.
  void adopt(LayerTile&& made);
  // Starts the content over, empty and realised, for the entries to be drawn again.
  void restart();
  // Lets the content go; the entries stay.
  void release();
  std::uint64_t lastShown() const { return lastShown_; }
  void markShown(std::uint64_t frame) { lastShown_ = frame; }

 private:
  int column_;
  int row_;
  Rect rect_;
  double q_;
  int s_;
  int c_;
  QImage image_;
  bool covered_ = false;
  bool realised_ = false;
  std::uint64_t lastShown_ = 0;
  std::vector<EraserSegment> pending_;
  std::vector<std::uint32_t> entries_;
};

// The threads tiles, the grids' cached tiles and the board's picture are drawn on. The pool is
// the board's own, so drawing started from a task of the global pool never waits for a thread
// that task holds, and the threads' memory is reused by each kind of drawing.
QThreadPool& boardDrawingPool();

// Counts a piece of work from any thread.
void countLayerWork(std::uint64_t LayerCounters::*counter);

// A layer of the board: element runtimes bottom to top, and their finished content in a form
// that is cheap to paint. The last runtime may be open (being drawn); the board painter draws it.
// A layer owns its tile images and pictures; they go with it.
class BoardLayer {
 public:
  enum class Kind { tiled, eraserImmune };

  virtual ~BoardLayer() = default;
  BoardLayer(const BoardLayer&) = delete;
  BoardLayer& operator=(const BoardLayer&) = delete;

  virtual Kind kind() const = 0;
  const std::vector<std::unique_ptr<ElementRuntime>>& elements() const { return elements_; }
  bool isEmpty() const { return elements_.empty(); }
  ElementRuntime* last() const { return elements_.empty() ? nullptr : elements_.back().get(); }
  // What the finished elements cover, erasers aside; (0, 0, 0, 0) until the first one.
  const Rect& bounds() const { return bounds_; }

  // Appends a runtime. A closed one (other than an eraser) is placed at once: the bounds grow
  // and it is baked or recorded.
  void add(std::unique_ptr<ElementRuntime> runtime);
  // Finishes the open last element: an empty one is dropped, anything else but an eraser is
  // placed. Answers the finished runtime, or null when nothing was finished or it was dropped.
  ElementRuntime* commit();
  // Draws the finished content that meets `visible`.
  virtual void paint(QPainter& painter, const Rect& visible) = 0;

 protected:
  BoardLayer() = default;
  virtual void place(const ElementRuntime& runtime) = 0;
  // Appends a closed runtime whose content is already in place.
  void adopt(std::unique_ptr<ElementRuntime> runtime);

 private:
  void extendBounds(const ElementRuntime& runtime);

  std::vector<std::unique_ptr<ElementRuntime>> elements_;
  Rect bounds_;
  bool hasBounds_ = false;
};

// The tile index range [first, last) that covers [from, to) along one axis, limited to the tile
// area's range on that axis.
struct TileSpan {
  int first = 0;
  int last = 0;
};
TileSpan tileSpan(double from, double to, double areaFrom, double areaTo);

// A tile to be made off the UI thread: its place and what reaches it, as values that need
// nothing of the board (the elements' points are shared).
struct TileJob {
  struct Step {
    std::optional<SketchElement> ink;
    std::shared_ptr<const std::vector<EraserSegment>> erasing;
  };
  int column = 0;
  int row = 0;
  double ratio = 1;
  Rect area = kTileArea;    // the layer's tile area
  std::size_t entries = 0;  // how many of the tile's entries the steps are
  std::vector<Step> steps;
};

// Makes the tile from its steps alone; safe on any thread.
LayerTile drawTileJob(const TileJob& job);

// What a tiled layer was asked to draw, in order: an ink element (a stroke, a line or a ring) or
// erasing. Erasing is shared with every tiled layer it reached.
struct LayerEntry {
  const ElementRuntime* ink = nullptr;
  std::shared_ptr<const std::vector<EraserSegment>> erasing;
};

// Strokes, lines and circles, drawn into tiles at the pixel ratio the layer was made with; the
// eraser clears pixels out of them.
//
// The layer keeps its history (the entries above) and each tile the entries that reach it. A
// tile's image is made when the tile is first shown, from its entries on worker threads, and
// from then on each new entry is drawn into it at once; tiles long out of view let their images
// go beyond a budget. So a board costs image memory for what is on screen, not for all its ink,
// and a restore or an export never waits for tiles nobody looks at.
class TiledLayer final : public BoardLayer {
 public:
  // Image bytes a layer keeps for tiles out of view before it lets the oldest go.
  static constexpr std::int64_t kKeptImageBytes = 32 * 1024 * 1024;
  // A paint draws the tiles it lacks itself, and a bake draws into the tiles shown, up to this
  // many ink entries among them; beyond, the tiles are made off the UI thread (see
  // setTileRequester) and shown when done. For a paint a restored stroke counts once for every
  // kPointsPerEntry of its points: the raster engine walks a stroke's whole outline for each
  // tile it fills.
  static constexpr std::size_t kDrawnInPaint = 32;
  static constexpr std::size_t kPointsPerEntry = 150;
  // A tile taken from a job draws in up to this many ink entries that reached it meanwhile (one
  // tile, one thread); beyond, it is made again.
  static constexpr std::size_t kDrawnOnTaking = 2;
  using TileRequester = std::function<void(TiledLayer& layer, std::vector<TileJob> jobs)>;

  explicit TiledLayer(double ratio);

  Kind kind() const override { return Kind::tiled; }
  double ratio() const { return ratio_; }
  // The part of the board the layer's tiles cover; kTileArea until grown.
  const Rect& area() const { return area_; }
  // Grows the area to hold `area` too (it never shrinks): the ink and erasing the layer holds
  // reach the new tiles as if they had been there from the start.
  void growArea(const Rect& area);
  // Every tile an entry reached, in creation order.
  const std::vector<std::unique_ptr<LayerTile>>& tiles() const { return tiles_; }
  const LayerTile* tileAt(int column, int row) const;
  const std::vector<LayerEntry>& history() const { return history_; }
  // Bytes held by the tile images.
  std::int64_t imageBytes() const;

  // Draws the runtime into every tile it touches (within the area): realised tiles at once, the
  // others when they are shown. An eraser is refused.
  VoidResult bake(const ElementRuntime& runtime);
  // Bakes closed runtimes in their order, an eraser among them clearing what was baked before it
  // (the tiles' queued erasing included). Realised tiles they reach are made again from their
  // entries, several at once when `parallel`; the pixels are the same either way, and the same
  // as baking the runtimes one after the other.
  void bakeAll(const std::vector<const ElementRuntime*>& runtimes, bool parallel = true);
  // Appends closed runtimes and bakes them as bakeAll does.
  void addAll(std::vector<std::unique_ptr<ElementRuntime>> runtimes);
  // Clears the segments out of the tiles that hold ink: realised tiles now or at their next
  // paint, the others when they are shown. Tiles whose entries hold no ink yet are left alone:
  // there is nothing to clear, and ink baked there later was drawn after the erase.
  void applyEraser(const std::vector<EraserSegment>& segments, bool applyNow);
  // Makes the content of the tiles that meet `area` and are not realised, on worker threads when
  // `parallel`.
  void realise(const Rect& area, bool parallel = true);
  // Lets the images of realised tiles that do not meet `keep` go, those shown longest ago first,
  // until what they hold is within `budget` bytes.
  void releaseImages(const Rect& keep, std::int64_t budget = kKeptImageBytes);
  // Realises the tiles in view, applies their queued erasing and draws them.
  void paint(QPainter& painter, const Rect& visible) override;

  // Who makes tiles off the UI thread; without one, a paint makes all it lacks itself.
  void setTileRequester(TileRequester requester) { requester_ = std::move(requester); }
  // Identifies the layer among all made in this process.
  std::uint64_t serial() const { return serial_; }
  bool hasTilesBeingMade() const { return !beingMade_.empty(); }
  // Takes a tile made by a job, if still asked for, and draws into it the entries that reached
  // it since the job was made.
  void acceptTile(const TileJob& job, LayerTile&& made);

 protected:
  void place(const ElementRuntime& runtime) override;

 private:
  LayerTile& tileFor(int column, int row);
  std::vector<LayerTile*> unrealisedIn(const Rect& area) const;
  // Ink entries from `first` on among the tiles' entries; `byPoints`, with each stroke before
  // firstBaked_ counted once for every kPointsPerEntry of its points.
  std::size_t inkFrom(const std::vector<LayerTile*>& tiles, std::uint32_t first,
                      bool byPoints = false) const;
  void dropTilesBeingMade(std::vector<LayerTile*>& tiles) const;
  // Hands the tiles to the requester to be made; each is being made until its job is taken.
  void requestTiles(const std::vector<LayerTile*>& tiles);
  std::uint32_t append(LayerEntry entry);
  // Notes the ink entry in the tiles it may reach (those outside `skip`, when given); answers
  // the realised ones among them.
  std::vector<LayerTile*> noteInk(std::uint32_t index, const ElementRuntime& runtime,
                                  const Rect* skip = nullptr);
  // Draws the tiles' entries from `first` on, from an empty tile when `restart`.
  void drawEntries(const std::vector<LayerTile*>& tiles, std::uint32_t first, bool restart,
                   bool parallel);

  double ratio_;
  Rect area_ = kTileArea;
  std::vector<std::unique_ptr<LayerTile>> tiles_;  // in creation order
  std::unordered_map<std::int64_t, LayerTile*> byKey_;
  std::vector<LayerEntry> history_;
  std::uint64_t frames_ = 0;
  TileRequester requester_;
  std::uint64_t serial_;
  std::unordered_set<std::int64_t> beingMade_;
  // The first entry baked one at a time, as the pupil's finished ink is (a restore adds its own
  // all at once); a paint counts these and later strokes once each.
  std::size_t firstBaked_ = SIZE_MAX;
};

// Writing grids and pictures: each finished one is kept as drawn once; the eraser never reaches
// them.
class EraserImmuneLayer final : public BoardLayer {
 public:
  EraserImmuneLayer() = default;
  // The grids' tile cache forgets the layer.
  ~EraserImmuneLayer() override;
  Kind kind() const override { return Kind::eraserImmune; }
  bool isRecorded(std::int64_t id) const { return recorded_.contains(id); }
  std::size_t recordedCount() const { return recorded_.size(); }
  // Raised when a finished element shows differently (a picture decoded again): what was drawn
  // of the layer is drawn again.
  std::uint64_t revision() const { return revision_; }
  void noteRedrawn() { ++revision_; }

  void paint(QPainter& painter, const Rect& visible) override;

 protected:
  void place(const ElementRuntime& runtime) override;

 private:
  std::unordered_set<std::int64_t> recorded_;
  std::uint64_t revision_ = 0;
};

}  // namespace solvane::whiteboard
