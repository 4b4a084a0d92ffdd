#pragma once

#include "app/whiteboard/element_runtime.h"
#include "app/whiteboard/eraser_runtime.h"
#include "app/whiteboard/sketch_element_json.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QPainter;

namespace solvane::whiteboard {

// Side of a tile in logical units.
inline constexpr double kTileSize = 256;

// The part of the board that tiles may cover: a canvas up to 6,144 units wide and eight canvas
// heights of up to 2,304 (a large screen at ratio 1), with a margin of two tiles above and to the
// left. It lies inside what the reader accepts, so whatever a file holds is baked into at most
// 26 x 74 tiles per layer; ink beyond it could never be scrolled into view anyway.
inline constexpr Rect kTileArea{-2 * kTileSize, -2 * kTileSize, 24 * kTileSize, 72 * kTileSize};
static_assert(kTileArea.right <= kMaxCoordinate && kTileArea.bottom <= kMaxCoordinate);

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
class LayerTile {
 public:
  LayerTile(int column, int row, double ratio);

  int column() const { return column_; }
  int row() const { return row_; }
  const Rect& rect() const { return rect_; }
  // None while the tile is covered in ink (see cover) or holds nothing.
  const QImage& image() const { return image_; }
  // Whether the tile holds ink: an image, or the whole tile covered.
  bool hasImage() const { return !image_.isNull() || covered_; }
  bool isCovered() const { return covered_; }
  int interiorPixels() const { return s_; }
  int borderPixels() const { return c_; }
  const std::vector<EraserSegment>& pendingSegments() const { return pending_; }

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
  // Takes the content of a copy of this tile baked meanwhile. Segments queued here after the copy
  // was made (the first `queuedAtCopy` were copied with it) stay queued.
  void takeBaked(LayerTile&& baked, std::size_t queuedAtCopy);
  // Draws the interior into the tile's rectangle, without filtering.
  void blit(QPainter& painter) const;

 private:
  int column_;
  int row_;
  Rect rect_;
  double q_;
  int s_;
  int c_;
  QImage image_;
  bool covered_ = false;
  std::vector<EraserSegment> pending_;
};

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
  // Appends the other layer's runtimes and grows the bounds by its bounds.
  void adoptAll(BoardLayer&& other);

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

// Strokes, lines and circles, baked into tiles at the pixel ratio the layer was made with; the
// eraser clears pixels out of them.
class TiledLayer final : public BoardLayer {
 public:
  explicit TiledLayer(double ratio);

  Kind kind() const override { return Kind::tiled; }
  double ratio() const { return ratio_; }
  const std::vector<std::unique_ptr<LayerTile>>& tiles() const { return tiles_; }
  const LayerTile* tileAt(int column, int row) const;
  // Bytes held by the tile images.
  std::int64_t imageBytes() const;

  // Draws the runtime into every tile it touches (within kTileArea). An eraser is refused.
  VoidResult bake(const ElementRuntime& runtime);
  // Bakes closed runtimes in their order, an eraser among them clearing what was baked before it
  // (the tiles' queued erasing included). The outlines are made on worker threads, one element
  // each, and then the tiles are drawn, several at once when `parallel` (one thread each, the
  // tile's work in the runtimes' order); returns once all are done. The pixels are the same
  // either way, and the same as baking the runtimes one after the other.
  void bakeAll(const std::vector<const ElementRuntime*>& runtimes, bool parallel = true);
  // A layer that holds shallow copies of this one's tiles, queued erasing included, for baking
  // off the UI thread while this layer goes on being painted; see install.
  std::unique_ptr<TiledLayer> copyTiles() const;
  // Appends a closed runtime already baked into this layer's tiles (see bakeAll).
  void keepBaked(std::unique_ptr<ElementRuntime> runtime) { adopt(std::move(runtime)); }
  // Takes the tiles of a copy made by copyTiles and baked meanwhile, and appends the runtimes
  // the copy kept and then those given, baked into it (erasers included), without baking them
  // again. Erasing queued here since the copy was made stays queued.
  void install(TiledLayer&& baked, std::vector<std::unique_ptr<ElementRuntime>> runtimes = {});
  // While a copy of this layer is being baked, painting leaves the queued erasing queued: the
  // copy's tiles replace these, and what is queued after the copy must outlive that.
  void setCopyInFlight(bool inFlight) { copyInFlight_ = inFlight; }
  // Clears the segments out of the tiles that hold ink: now, or queued for each tile's next
  // paint. Tiles without an image are left alone: there is nothing to clear, and ink baked there
  // later was drawn after the erase.
  void applyEraser(const std::vector<EraserSegment>& segments, bool applyNow);
  void paint(QPainter& painter, const Rect& visible) override;

 protected:
  void place(const ElementRuntime& runtime) override;

 private:
  LayerTile& tileFor(int column, int row);

  double ratio_;
  std::vector<std::unique_ptr<LayerTile>> tiles_;  // in creation order
  std::unordered_map<std::int64_t, LayerTile*> byKey_;
  // For a copy made by copyTiles: how many segments each tile had queued when it was copied.
  std::unordered_map<std::int64_t, std::size_t> queuedAtCopy_;
  bool copyInFlight_ = false;
};

// Writing grids and pictures: each finished one is kept as drawn once; the eraser never reaches
// them.
class EraserImmuneLayer final : public BoardLayer {
 public:
  Kind kind() const override { return Kind::eraserImmune; }
  bool isRecorded(std::int64_t id) const { return recorded_.contains(id); }
  std::size_t recordedCount() const { return recorded_.size(); }

  void paint(QPainter& painter, const Rect& visible) override;

 protected:
  void place(const ElementRuntime& runtime) override;

 private:
  std::unordered_set<std::int64_t> recorded_;
};

}  // namespace solvane::whiteboard
