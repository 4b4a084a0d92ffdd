/*
 * Checks how finished elements become bitmap tiles, how erasing reaches those tiles, and how the
 * board stacks its layers. A TiledLayer works out which tiles an element's ink reaches when it is
 * added; pixels come later, from realise() or from painting, and can be released and made again.
 * The TiledLayer cases feed a layer directly, while the BoardLayers and BoardFrame cases draw with
 * the board's tools and read pixels from a rendered frame. Tile columns and rows count in steps of
 * 256 board units, but image coordinates are device pixels, so at ratio 2 positions are doubled.
 */
#include "app/whiteboard/board_layer.h"
#include "app/whiteboard/circle_runtime.h"
#include "app/whiteboard/eraser_runtime.h"
#include "app/whiteboard/line_runtime.h"
#include "app/whiteboard/stroke_runtime.h"

#include "tests/whiteboard/board_test_support.h"
#include "tests/whiteboard/printers.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace solvane::whiteboard {
namespace {

using testing::BoardFixture;
using testing::isGridRed;
using testing::isInk;

// Keeps the order in which the layer holds its tiles, so a comparison checks that order as well as
// which tiles exist.
std::vector<std::pair<int, int>> tileKeys(const TiledLayer& layer) {
  std::vector<std::pair<int, int>> keys;
  for (const auto& tile : layer.tiles()) keys.emplace_back(tile->column(), tile->row());
  return keys;
}

StrokeElement strokeThrough(std::initializer_list<PointVector> points) {
  StrokeElement stroke;
  stroke.closed = true;
  stroke.simulatePressure = true;
  stroke.points = std::vector<PointVector>(points);
  return stroke;
}

// The cast is unchecked: index must name a layer of kind tiled. An index past the end throws from
// at().
const TiledLayer& tiledAt(const BoardController& board, std::size_t index) {
  return static_cast<const TiledLayer&>(*board.layers().at(index));
}

TEST(LayerTile, ImagesSpanTheTileAtTheRatioWithABorder) {
  struct Case {
    double ratio;
    int interior;
    int border;
  };
  // The interior is 256 units times the ratio and the border is the ratio rounded up, so 1.5 gives
  // 384 and 2, and an image 384 + 2 * 2 = 388 wide.
  for (const Case c : {Case{1, 256, 1}, Case{1.5, 384, 2}, Case{2, 512, 2}, Case{3, 768, 3}}) {
    SCOPED_TRACE(c.ratio);
    TiledLayer layer(c.ratio);
    layer.add(std::make_unique<LineRuntime>(LineElement{true, false, 2, {10, 10}, {100, 10}}));
    layer.realise(kTileArea);
    ASSERT_EQ(layer.tiles().size(), 1u);
    const LayerTile& tile = *layer.tiles().front();
    EXPECT_EQ(tile.interiorPixels(), c.interior);
    EXPECT_EQ(tile.borderPixels(), c.border);
    EXPECT_EQ(tile.image().width(), c.interior + 2 * c.border);
    EXPECT_EQ(layer.imageBytes(), tile.image().sizeInBytes());
  }
}

TEST(TiledLayer, BakesOnlyTheTilesItsInkReachesRowsFirst) {
  TiledLayer layer(1);
  // Bounds (99, 199, 301, 501): tiles 0..1 by 0..1; the diagonal misses (1, 0).
  layer.add(std::make_unique<LineRuntime>(LineElement{true, false, 2, {100, 200}, {300, 500}}));
  // The line crosses y 256 at about x 137, still in column 0, and reaches column 1 only at about y
  // 434, in row 1. That is why (1, 0) gets no tile though the bounding box covers it.
  EXPECT_EQ(tileKeys(layer), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}}));
  // Nothing is drawn until a tile is shown.
  for (const auto& tile : layer.tiles()) EXPECT_FALSE(tile->isRealised());
  EXPECT_EQ(layer.imageBytes(), 0);
  layer.realise(Rect{0, 0, 300, 300});
  for (const auto& tile : layer.tiles()) EXPECT_TRUE(tile->hasImage());
}

TEST(TiledLayer, RefusesToBakeAnEraser) {
  TiledLayer layer(1);
  const EraserRuntime eraser(EraserElement{true, 30, std::vector<Offset>{{1, 1}, {5, 5}}});
  const auto result = layer.bake(eraser);
  ASSERT_TRUE(result.isError());
  EXPECT_EQ(result.error()->toString(),
            "ArgumentError: EraserRuntime should not be baked to tiles directly.");
  EXPECT_TRUE(layer.tiles().empty());
}

TEST(TiledLayer, AbsurdCoordinatesBakeWithinTheTileArea) {
  const auto areaTiles =
      static_cast<std::size_t>((kTileArea.width() / kTileSize) * (kTileArea.height() / kTileSize));
  // Two million units are some 7,800 tiles a side, so work over the raw bounds of the diagonal
  // would run to about 61 million tiles. The count has to stay within kTileArea instead.
  const std::vector<std::pair<const char*, SketchElement>> cases = {
      {"diagonal stroke", strokeThrough({{-1e6, -1e6, 1.0}, {1e6, 1e6, 1.0}})},
      {"long line", LineElement{true, false, 2, {-1e6, 100}, {1e6, 100}}},
      {"circle larger than the area", CircleElement{true, 4, {0, 0}, {9000, 9000}}},
  };
  for (const auto& [name, element] : cases) {
    SCOPED_TRACE(name);
    TiledLayer layer(1);
    if (const auto* s = element.as<StrokeElement>()) layer.add(std::make_unique<StrokeRuntime>(*s));
    if (const auto* l = element.as<LineElement>()) layer.add(std::make_unique<LineRuntime>(*l));
    if (const auto* c = element.as<CircleElement>()) layer.add(std::make_unique<CircleRuntime>(*c));
    EXPECT_LE(layer.tiles().size(), areaTiles);
    for (const auto& tile : layer.tiles()) {
      EXPECT_TRUE(tile->rect().overlaps(kTileArea)) << tile->rect().toString();
    }
  }
}

// The tiles of a layer as (column, row, covered, image), in creation order.
struct TileState {
  int column;
  int row;
  bool covered;
  QImage image;
  // QImage compares by content, so equal states mean equal pixels, not merely equal sizes.
  bool operator==(const TileState&) const = default;
};
std::vector<TileState> tileStates(const TiledLayer& layer) {
  std::vector<TileState> states;
  for (const auto& tile : layer.tiles()) {
    states.push_back({tile->column(), tile->row(), tile->isCovered(), tile->image()});
  }
  return states;
}

TEST(TiledLayer, BakingOnSeveralThreadsGivesTheSamePixelsAsOneThread) {
  std::vector<std::unique_ptr<ElementRuntime>> runtimes;
  for (int i = 0; i < 40; ++i) {
    std::vector<PointVector> points;
    for (int k = 0; k < 60; ++k) {
      points.push_back({37.0 * i + 11 * k, 23.0 * i + 7 * k + 40 * std::sin(k / 4.0), 0.6});
    }
    StrokeElement stroke;
    stroke.closed = true;
    stroke.simulatePressure = i % 2 == 0;
    stroke.points = std::move(points);
    runtimes.push_back(std::make_unique<StrokeRuntime>(std::move(stroke)));
    // Erasers follow strokes 3, 10, 17, 24, 31 and 38, in the middle of the sequence, so the
    // result depends on each one cutting earlier ink and sparing later ink.
    if (i % 7 == 3) {
      EraserElement eraser;
      eraser.closed = true;
      eraser.size = 40;
      eraser.points = std::vector<Offset>{{20.0 * i, 0}, {30.0 * i, 900}, {900, 30.0 * i}};
      runtimes.push_back(std::make_unique<EraserRuntime>(std::move(eraser)));
    }
    // Added after strokes 4, 13, 22 and 31. At 31 an eraser comes directly before the wide line
    // and the circle, which must not be cut by it.
    if (i % 9 == 4) {
      runtimes.push_back(std::make_unique<LineRuntime>(
          LineElement{true, i % 2 == 0, 500.0, {-300, 25.0 * i}, {1600, 40.0 * i}}));
      runtimes.push_back(std::make_unique<CircleRuntime>(
          CircleElement{true, 12, {500, 500}, {500 + 10.0 * i, 500}}));
    }
  }
  std::vector<const ElementRuntime*> order;
  for (const auto& runtime : runtimes) order.push_back(runtime.get());
  for (const double ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    TiledLayer serial(ratio);
    serial.bakeAll(order, false);
    serial.realise(kTileArea, false);
    TiledLayer parallel(ratio);
    parallel.bakeAll(order, true);
    parallel.realise(kTileArea, true);
    // One element at a time, as a pupil's pen-up bakes: tiles in view are drawn into as each
    // element comes, and new tiles are made from their entries.
    TiledLayer oneByOne(ratio);
    for (const ElementRuntime* runtime : order) {
      oneByOne.bakeAll({runtime}, true);
      oneByOne.realise(kTileArea, true);
    }
    ASSERT_GT(serial.tiles().size(), 4u);
    EXPECT_TRUE(tileStates(parallel) == tileStates(serial));
    // Baked one element at a time, tiles are created as each element first needs them, so their
    // order may differ from that of one combined bake; sorting by row and column makes the two
    // comparable. The parallel layer above is compared unsorted, so its order has to match as
    // well.
    auto sorted = [](std::vector<TileState> states) {
      std::sort(states.begin(), states.end(), [](const TileState& a, const TileState& b) {
        return std::pair(a.row, a.column) < std::pair(b.row, b.column);
      });
      return states;
    };
    EXPECT_TRUE(sorted(tileStates(oneByOne)) == sorted(tileStates(serial)));
  }
}

// A capsule that holds a whole tile leaves it without an image, whether the tile was made before
// the erasing or after it; a tile it only cuts into keeps the ink beyond it.
TEST(TiledLayer, ACapsuleHoldingAWholeTileEmptiesIt) {
  for (const bool madeFirst : {true, false}) {
    SCOPED_TRACE(madeFirst ? "made before the erasing" : "made after it");
    TiledLayer layer(2);
    for (const double y : {100.0, 400.0}) {
      layer.add(std::make_unique<LineRuntime>(LineElement{true, false, 30, {10, y}, {1000, y}}));
    }
    const Rect area{0, 0, 1024, 512};
    if (madeFirst) layer.realise(area, false);
    // Its disc holds the tiles (0, 0) and (1, 0) and cuts into (2, 0) up to x 628.
    layer.applyEraser({EraserSegment({128, 128}, {128, 128}, 1000)}, true);
    if (!madeFirst) layer.realise(area, false);
    // The disc has radius 500 around (128, 128). The corner of tile (1, 0) farthest from it, (512,
    // 0), is about 405 away, so that tile lies wholly inside.
    for (const int column : {0, 1}) {
      const LayerTile* held = layer.tileAt(column, 0);
      ASSERT_NE(held, nullptr);
      // Realised without an image is a state of its own: the tile has been worked out and is known
      // to be empty. A tile still to be worked out is not realised.
      EXPECT_TRUE(held->isRealised());
      EXPECT_FALSE(held->hasImage()) << column;
    }
    const LayerTile* cut = layer.tileAt(2, 0);
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(cut->hasImage());
    QImage image(2048, 1024, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      layer.paint(painter, area);
    }
    // Distances from the disc's centre: (300, 100) at about 174, (600, 100) at about 473 and (300,
    // 400) at about 322 are within 500 and cleared; (700, 100) at about 573 and (900, 400) at
    // about 818 keep their ink.
    EXPECT_FALSE(isInk(image.pixel(2 * 300, 2 * 100)));
    EXPECT_FALSE(isInk(image.pixel(2 * 600, 2 * 100)));
    EXPECT_TRUE(isInk(image.pixel(2 * 700, 2 * 100)));
    EXPECT_FALSE(isInk(image.pixel(2 * 300, 2 * 400)));
    EXPECT_TRUE(isInk(image.pixel(2 * 900, 2 * 400)));
  }
}

TEST(TiledLayer, ImagesOutOfViewGoBeyondTheBudgetAndComeBackTheSame) {
  TiledLayer layer(2);
  for (int i = 0; i < 6; ++i) {
    const double y = 100 + 300.0 * i;
    layer.add(std::make_unique<LineRuntime>(LineElement{true, false, 20, {10, y}, {700, y + 80}}));
  }
  layer.applyEraser({EraserSegment({300, 0}, {300, 1900}, 40)}, false);
  // At 256 units a tile, the top view takes rows 0 to 2 and the bottom one rows 5 to 7. With no
  // row in common, their image bytes simply add up.
  const Rect top{0, 0, 800, 600};
  const Rect bottom{0, 1300, 800, 1900};
  const auto view = [&layer](const Rect& visible) {
    QImage image(int(visible.width() * 2), int(visible.height() * 2),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(-visible.left, -visible.top);
    layer.paint(painter, visible);
    return image;
  };
  const QImage first = view(top);
  EXPECT_FALSE(isInk(first.pixel(600, 268)));  // erased at (300, 134)
  EXPECT_TRUE(isInk(first.pixel(200, 221)));
  const std::int64_t topBytes = layer.imageBytes();
  ASSERT_GT(topBytes, 0);
  view(bottom);
  const std::int64_t bothBytes = layer.imageBytes();
  ASSERT_GT(bothBytes, topBytes);
  // Within the budget the top's images stay; beyond it they go, and come back the same.
  layer.releaseImages(bottom);
  EXPECT_EQ(layer.imageBytes(), bothBytes);
  // With a budget of 0 the images outside the given area go, while those inside it stay even
  // though they exceed the budget.
  layer.releaseImages(bottom, 0);
  EXPECT_EQ(layer.imageBytes(), bothBytes - topBytes);
  const LayerTile* gone = layer.tileAt(0, 0);
  ASSERT_NE(gone, nullptr);
  EXPECT_FALSE(gone->isRealised());
  // The released tiles are made again from what the layer still holds, erasing included, so the
  // cut at x 300 has to be back in place too.
  EXPECT_TRUE(view(top) == first);
}

TEST(BoardLayers, ToolsAlternateLayerKinds) {
  BoardFixture f;
  f.draw(BoardTool::freehand, {{10, 10}, {60, 40}});
  f.draw(BoardTool::freehand, {{100, 10}, {160, 40}});
  f.draw(BoardTool::hanziGrid, {{10, 100}, {300, 300}});
  f.draw(BoardTool::circle, {{500, 500}, {540, 500}});
  // The two strokes share a layer. The grid needs the other kind and opens a second; the circle
  // then opens a third rather than joining the first, which would put it beneath the grid.
  ASSERT_EQ(f.board.layers().size(), 3u);
  EXPECT_EQ(f.board.layers()[0]->kind(), BoardLayer::Kind::tiled);
  EXPECT_EQ(f.board.layers()[0]->elements().size(), 2u);
  EXPECT_EQ(f.board.layers()[1]->kind(), BoardLayer::Kind::eraserImmune);
  EXPECT_EQ(f.board.layers()[2]->kind(), BoardLayer::Kind::tiled);
}

TEST(BoardLayers, TheEraserClearsTiledLayersAndLeavesGridsWhole) {
  BoardFixture f;
  f.draw(BoardTool::solidLine, {{50, 100}, {650, 100}});
  f.draw(BoardTool::hanziGrid, {{40, 60}, {680, 200}});
  f.draw(BoardTool::solidLine, {{50, 150}, {650, 150}});
  ASSERT_EQ(f.board.layers().size(), 3u);
  const QImage before = f.frame();
  ASSERT_TRUE(isInk(before.pixel(300, 100)));
  ASSERT_TRUE(isInk(before.pixel(300, 150)));
  f.draw(BoardTool::eraser, {{300, 60}, {300, 100}, {300, 150}, {300, 190}});
  // The eraser is kept as a record in the top layer, whatever its kind.
  EXPECT_EQ(f.board.layers().back()->last()->kind(), RuntimeKind::eraser);
  const QImage after = f.frame();
  EXPECT_FALSE(isInk(after.pixel(300, 100)));
  EXPECT_FALSE(isInk(after.pixel(300, 150)));
  EXPECT_TRUE(isInk(after.pixel(400, 150)));
  // The grid's column line at x = 296 runs under the eraser: every pixel of it survives, and
  // where the upper line covered it, it shows again.
  for (int y = 62; y <= 186; ++y) {
    SCOPED_TRACE(y);
    // The upper line hides the grid around y 150 beforehand, so those rows are skipped here and y
    // 150 is checked on its own after the loop.
    if (isGridRed(before.pixel(296, y))) {
      EXPECT_TRUE(isGridRed(after.pixel(296, y)));
    }
  }
  EXPECT_TRUE(isGridRed(after.pixel(296, 150)));
  EXPECT_TRUE(isGridRed(after.pixel(296, 60)));
}

TEST(BoardLayers, AnEraserOnAGridLayerClearsNothingThere) {
  BoardFixture f;
  f.draw(BoardTool::fourlines, {{40, 40}, {600, 200}});
  const QImage before = f.frame();
  f.draw(BoardTool::eraser, {{100, 40}, {100, 200}});
  ASSERT_EQ(f.board.layers().size(), 1u);
  EXPECT_EQ(f.board.layers()[0]->elements().size(), 2u);
  EXPECT_EQ(f.frame(), before);
}

// Erasing queued on a tile must never cut ink drawn there after the erase.
TEST(BoardLayers, QueuedErasingNeverCutsLaterInk) {
  BoardFixture f;
  // A line whose bounding box covers tiles it never touches.
  f.draw(BoardTool::solidLine, {{10, 10}, {500, 500}});
  // Erase across the untouched tile (1, 0), then draw there and paint.
  f.draw(BoardTool::eraser, {{300, 60}, {450, 60}, {450, 200}});
  f.draw(BoardTool::freehand, {{300, 60}, {350, 60}, {400, 60}, {450, 60}});
  // (375, 60) lies on both the erase path and the later stroke, so it would be blank if the queued
  // erase were applied after the stroke was drawn.
  EXPECT_TRUE(isInk(f.frame().pixel(375, 60)));
}

TEST(BoardLayers, ABakeAppliesErasingQueuedBeforeIt) {
  BoardFixture f(QSizeF(600, 400));
  f.draw(BoardTool::solidLine, {{10, 300}, {590, 300}});  // tile row 1
  f.frame();
  f.draw(BoardTool::eraser, {{200, 260}, {200, 340}});  // queued until the tile is painted
  const TiledLayer& layer = tiledAt(f.board, 0);
  ASSERT_FALSE(layer.tileAt(0, 1)->pendingSegments().empty());
  f.draw(BoardTool::solidLine, {{10, 320}, {590, 320}});  // into the same tile, after the erase
  // Baking the second line had to apply the waiting erase first. Left in the queue, it would later
  // cut the new line at (200, 320) as well as the old one.
  EXPECT_TRUE(layer.tileAt(0, 1)->pendingSegments().empty());
  const QImage image = f.frame();
  EXPECT_FALSE(isInk(image.pixel(200, 300)));
  EXPECT_TRUE(isInk(image.pixel(100, 300)));
  EXPECT_TRUE(isInk(image.pixel(200, 320)));
}

TEST(BoardLayers, ARatioChangeKeepsExistingLayers) {
  BoardFixture f(QSizeF(1200, 800), 1.0);
  f.draw(BoardTool::solidLine, {{10, 10}, {100, 10}});
  f.board.setDevicePixelRatio(2.0);
  f.draw(BoardTool::freehand, {{10, 40}, {100, 40}});  // same layer: still ratio 1
  f.draw(BoardTool::hanziGrid, {{10, 100}, {200, 200}});
  f.draw(BoardTool::solidLine, {{10, 300}, {100, 300}});
  ASSERT_EQ(f.board.layers().size(), 3u);
  f.frame();
  EXPECT_EQ(tiledAt(f.board, 0).ratio(), 1.0);
  EXPECT_EQ(tiledAt(f.board, 0).tiles().front()->image().width(), 258);
  EXPECT_EQ(tiledAt(f.board, 2).ratio(), 2.0);
  EXPECT_EQ(tiledAt(f.board, 2).tiles().front()->image().width(), 516);
  // One tile in each tiled layer at 4 bytes a pixel: 256 + 2 * 1 = 258 wide at ratio 1, and 512 +
  // 2 * 2 = 516 at ratio 2. The grid layer adds no tile images.
  EXPECT_EQ(f.board.tileImageBytes(), 258 * 258 * 4 + 516 * 516 * 4);
}

TEST(BoardLayers, AGridUnderOneRowIsDroppedWithItsLayer) {
  BoardFixture f;
  f.draw(BoardTool::freehand, {{10, 10}, {60, 10}});
  f.draw(BoardTool::fourlines, {{10, 100}, {400, 150}});
  // The grid's 50 units of height are less than one row, so it is not kept, and the layer opened
  // for it must not stay behind empty above the stroke.
  EXPECT_EQ(f.board.layers().size(), 1u);
  EXPECT_EQ(f.board.savedElements().size(), 1u);
}

TEST(BoardLayers, TilesAtRatioTwoAreSharp) {
  BoardFixture f(QSizeF(400, 300), 2.0);
  f.draw(BoardTool::solidLine, {{20, 100.5}, {380, 100.5}});
  const QImage image = f.frame(2.0);
  // A 2-unit line centred on 100.5 covers device rows 199..202 fully at ratio 2.
  for (int y = 199; y <= 202; ++y) EXPECT_TRUE(isInk(image.pixel(400, y))) << y;
  // Two rows are left between the line and each of these, room for a soft edge but not for a
  // blurred, scaled-up tile.
  EXPECT_FALSE(isInk(image.pixel(400, 196)));
  EXPECT_FALSE(isInk(image.pixel(400, 205)));
}

// A frame over finished strokes draws bitmaps only: no path is filled, and each tiled layer
// draws at most the tiles in view. Tiles are made when first shown, so the second frame at a
// scroll position makes none.
TEST(BoardFrame, DrawsBakedInkAsTilesOnly) {
  BoardFixture f(QSizeF(1200, 800));
  for (int i = 0; i < 60; ++i) {
    const double x = 40 + (i % 10) * 110;
    const double y = 40 + (i / 10) * 600;  // down the whole board
    f.draw(BoardTool::freehand, {{x, y}, {x + 30, y + 20}, {x + 60, y + 5}, {x + 80, y + 40}});
  }
  f.draw(BoardTool::hanziGrid, {{20, 300}, {700, 700}});
  f.draw(BoardTool::freehand, {{50, 100}, {200, 200}});
  ASSERT_EQ(f.board.layers().size(), 3u);
  const int visibleTiles = 5 * 4;  // 1200 x 800 from the top: columns 0..4, rows 0..3
  for (const double scroll : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE(scroll);
    f.board.setScroll(scroll);
    // The first frame makes the tiles; the second, on the counting device, is the one measured.
    f.frame();
    testing::CountingDevice device(QSize(1200, 800));
    // The counters run on across frames, so only the difference between two readings belongs to
    // this frame.
    const auto before = layerCounters();
    {
      QPainter painter(&device);
      f.board.paint(painter, QSizeF(1200, 800));
    }
    const auto after = layerCounters();
    EXPECT_EQ(after.tileRenders, before.tileRenders);
    // Two of the three layers are tiled; the grid between them has no tiles to draw.
    EXPECT_LE(static_cast<int>(after.tileBlits - before.tileBlits), visibleTiles * 2);
    EXPECT_EQ(device.counts().images, static_cast<int>(after.tileBlits - before.tileBlits));
    // Only the grid draws lines; no outline is filled.
    EXPECT_EQ(device.counts().paths, 0);
  }
}

}  // namespace
}  // namespace solvane::whiteboard
