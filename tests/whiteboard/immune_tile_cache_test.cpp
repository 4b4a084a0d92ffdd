#include "app/whiteboard/immune_tile_cache.h"
#include "app/whiteboard/board_layer.h"
#include "app/whiteboard/board_painter.h"

#include "tests/support/wait.h"
#include "tests/whiteboard/board_test_support.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace solvane::whiteboard {
namespace {

using testing::BoardFixture;

// Blending into a tile first, or a recording's single-precision coordinates, round an
// antialiased edge pixel differently from painting straight onto the frame: a few steps of a
// channel. A misplaced or stale tile differs by far more.
constexpr int kRounding = 3;

constexpr QSizeF kCanvas(900, 600);

// The largest difference of a channel between two frames of one size; 256 when the sizes differ.
int largestDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 256;
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  }
  return largest;
}

// Where two frames differ: how many pixels, the largest difference of a channel, the first.
std::string difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  int count = 0;
  int largest = 0;
  std::string first;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      if (p == q) continue;
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
      if (count++ == 0) first = " first at " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  return std::to_string(count) + " pixels differ by up to " + std::to_string(largest) + first;
}

// The frame as painted without the cache, once the tiles made off the UI thread are done.
QImage uncachedFrame(BoardFixture& f, double ratio) {
  QImage image((kCanvas * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  const auto paint = [&] {
    QPainter painter(&image);
    paintBoard(painter, const_cast<BoardLayers&>(f.board.layers()), f.board.panOffset(),
               f.board.backgroundColor(), kCanvas, false);
  };
  paint();
  EXPECT_TRUE(solvane::testing::waitUntil([&] { return !f.board.isMakingTiles(); },
                                          std::chrono::seconds(10)));
  paint();
  return image;
}

void storePicture(BoardFixture& f, const QString& name) {
  ASSERT_TRUE(QDir().mkpath(f.store.imagesDirectory().value()));
  QImage image(40, 30, QImage::Format_ARGB32);
  image.fill(QColor(20, 120, 220, 160));
  image.setPixelColor(5, 5, Qt::red);
  ASSERT_TRUE(image.save(f.store.imagePath(name).value()));
}

void grids(BoardFixture& f) {
  f.draw(BoardTool::hanziGrid, {{20, 20}, {700, 500}});
  f.draw(BoardTool::fourlines, {{30, 520}, {880, 1200}});
  f.draw(BoardTool::hanziGrid, {{255.5, 300.25}, {600.75, 1100.5}});
}

void pictures(BoardFixture& f) {
  storePicture(f, QStringLiteral("a.png"));
  ImageElement picture;
  picture.closed = true;
  picture.dstRect = {100.5, 80.25, 517.3, 391.9};
  picture.fileName = "a.png";
  RectBoundsShapeElement grid;
  grid.closed = true;
  grid.leftTop = {0, 0};
  grid.rightBottom = {640, 576};
  QCoro::waitFor(f.board.restore({grid, picture}));
}

void strokesOverGrids(BoardFixture& f) {
  grids(f);
  for (int k = 0; k < 8; ++k) {
    const double y = 60.0 + 70 * k;
    f.draw(BoardTool::freehand, {{40, y}, {200, y + 30}, {420, y - 10}, {800, y + 40}});
  }
  f.draw(BoardTool::hanziGrid, {{400, 100}, {860, 460}});
  f.draw(BoardTool::freehand, {{300, 300}, {500, 320}});
}

struct CacheCase {
  const char* name;
  double ratio;
  double scroll;
  std::function<void(BoardFixture&)> build;
};

void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.name; }

class ImmuneTileCacheTest : public ::testing::TestWithParam<CacheCase> {
 protected:
  void SetUp() override { immuneTileCache().clear(); }
  void TearDown() override { immuneTileCache().clear(); }
};

// Frames blitted from the cache are the frames painted from the elements, but for rounding.
TEST_P(ImmuneTileCacheTest, GivesTheSamePixels) {
  const CacheCase& c = GetParam();
  BoardFixture f(kCanvas, c.ratio);
  c.build(f);
  f.board.setScroll(c.scroll);
  const QImage direct = uncachedFrame(f, c.ratio);
  // A new position is cached from its second frame on.
  const QImage first = f.frame(c.ratio);
  EXPECT_LE(largestDifference(first, direct), kRounding)
      << "first frame: " << difference(first, direct);
  const QImage second = f.frame(c.ratio);
  EXPECT_LE(largestDifference(second, direct), kRounding)
      << "second frame: " << difference(second, direct);
  const auto before = layerCounters().recordedPaints;
  const QImage third = f.frame(c.ratio);
  // Whole ratios only: at others the layer is painted as it was.
  if (c.ratio == std::round(c.ratio)) {
    EXPECT_EQ(layerCounters().recordedPaints, before) << "grids drawn again";
  }
  EXPECT_LE(largestDifference(third, direct), kRounding)
      << "third frame: " << difference(third, direct);
  if (c.ratio == std::round(c.ratio)) {
    EXPECT_GT(immuneTileCache().bytes(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Board, ImmuneTileCacheTest,
    ::testing::Values(CacheCase{"grids_r1", 1, 0, grids}, CacheCase{"grids_r2", 2, 0, grids},
                      CacheCase{"grids_scrolled_r1", 1, 0.0813, grids},
                      CacheCase{"grids_scrolled_r2", 2, 0.0813, grids},
                      CacheCase{"pictures_r1", 1, 0, pictures},
                      CacheCase{"pictures_r2", 2, 0, pictures},
                      CacheCase{"strokes_over_grids_r1", 1, 0, strokesOverGrids},
                      CacheCase{"strokes_over_grids_r2", 2, 0, strokesOverGrids},
                      CacheCase{"strokes_over_grids_ratio_1_5", 1.5, 0, strokesOverGrids}),
    [](const auto& row) { return std::string(row.param.name); });

// A grid added, the board cleared or the ratio changed shows at once.
TEST(ImmuneTileCache, FollowsTheBoard) {
  immuneTileCache().clear();
  BoardFixture f(kCanvas, 2);
  grids(f);
  (void)f.frame(2);
  f.draw(BoardTool::hanziGrid, {{600, 100}, {880, 400}});
  EXPECT_LE(largestDifference(f.frame(2), uncachedFrame(f, 2)), kRounding);
  f.board.clear();
  f.draw(BoardTool::fourlines, {{10, 10}, {300, 300}});
  EXPECT_LE(largestDifference(f.frame(2), uncachedFrame(f, 2)), kRounding);
  EXPECT_LE(largestDifference(f.frame(1), uncachedFrame(f, 1)), kRounding);
  immuneTileCache().clear();
}

// A grid added on top of a layer's kept tiles is drawn over them; the grids under it are not
// drawn again.
TEST(ImmuneTileCache, AGridAddedOnTopIsDrawnOverTheKeptTiles) {
  immuneTileCache().clear();
  BoardFixture f(kCanvas, 2);
  grids(f);
  (void)f.frame(2);
  ASSERT_EQ(f.board.layers().size(), 1u);
  f.draw(BoardTool::hanziGrid, {{600, 100}, {880, 400}});
  const auto before = layerCounters().recordedPaints;
  const QImage cached = f.frame(2);
  const auto drawn = layerCounters().recordedPaints - before;
  EXPECT_LE(largestDifference(cached, uncachedFrame(f, 2)), kRounding);
  // The new grid meets the tiles of columns 2 and 3, rows 0 and 1, and only it is drawn.
  EXPECT_GT(drawn, 0u);
  EXPECT_LE(drawn, 4u);
  immuneTileCache().clear();
}

// Grids across the view take more drawing than a paint does itself. Shown for the first time,
// they are left to the drawing threads and appear once made; a layer shown before (here at
// another ratio) is painted directly until its new tiles are in. Tiles made for a board that is
// gone are dropped.
TEST(ImmuneTileCache, ManyGridsAreMadeOffTheUiThread) {
  immuneTileCache().clear();
  const auto paintOnce = [](BoardFixture& f, double ratio) {
    QImage image((kCanvas * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    f.board.paint(painter, kCanvas);
    return image;
  };
  const auto gridPixels = [](const QImage& image) {
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) red += testing::isGridRed(image.pixel(x, y));
    }
    return red;
  };
  {
    BoardFixture f(kCanvas, 2);
    grids(f);
    const QImage first = paintOnce(f, 2);
    ASSERT_TRUE(immuneTileCache().isMakingTiles());
    EXPECT_EQ(gridPixels(first), 0);
    const QImage shown = f.frame(2);
    EXPECT_FALSE(immuneTileCache().isMakingTiles());
    EXPECT_GT(gridPixels(shown), 0);
    EXPECT_LE(largestDifference(shown, uncachedFrame(f, 2)), kRounding);

    const QImage atOne = paintOnce(f, 1);
    EXPECT_TRUE(immuneTileCache().isMakingTiles());
    const QImage directAtOne = uncachedFrame(f, 1);
    EXPECT_LE(largestDifference(atOne, directAtOne), kRounding) << difference(atOne, directAtOne);
  }
  {
    auto f = std::make_unique<BoardFixture>(kCanvas, 2);
    grids(*f);
    (void)paintOnce(*f, 2);
    ASSERT_TRUE(immuneTileCache().isMakingTiles());
    f.reset();
    EXPECT_TRUE(solvane::testing::waitUntil([] { return !immuneTileCache().isMakingTiles(); },
                                            std::chrono::seconds(10)));
  }
  immuneTileCache().clear();
}

// Many full-view grid layers: the cache stays within its budget and the frames stay right.
TEST(ImmuneTileCache, StaysWithinItsBudget) {
  immuneTileCache().clear();
  BoardFixture f(kCanvas, 2);
  for (int k = 0; k < 8; ++k) {
    f.draw(BoardTool::hanziGrid, {{0, 0}, {880, 580}});
    f.draw(BoardTool::freehand, {{40, 40.0 + 10 * k}, {600, 300}});
  }
  const QImage direct = uncachedFrame(f, 2);
  for (int frame = 0; frame < 3; ++frame) {
    const QImage cached = f.frame(2);
    EXPECT_LE(largestDifference(cached, direct), kRounding) << difference(cached, direct);
    EXPECT_LE(immuneTileCache().bytes(), ImmuneTileCache::kBudgetBytes);
  }
  immuneTileCache().clear();
}

}  // namespace
}  // namespace solvane::whiteboard
