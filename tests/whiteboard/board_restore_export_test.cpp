#include "app/whiteboard/board_controller.h"
#include "app/whiteboard/board_export.h"
#include "app/whiteboard/board_painter.h"
#include "app/whiteboard/circle_runtime.h"
#include "app/whiteboard/drawing_threads.h"
#include "app/whiteboard/eraser_runtime.h"
#include "app/whiteboard/image_runtime.h"
#include "app/whiteboard/line_runtime.h"
#include "app/whiteboard/paint_runtime.h"
#include "app/whiteboard/rect_bounds_shape_runtime.h"
#include "app/whiteboard/stroke_runtime.h"

#include "tests/support/wait.h"
#include "tests/whiteboard/board_test_support.h"
#include "tests/whiteboard/printers.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace solvane::whiteboard {
namespace {

using solvane::testing::await;
using testing::BoardFixture;
using testing::isGridRed;
using testing::isInk;

LineElement line(Offset from, Offset to) { return LineElement{true, false, 2, from, to}; }

ImageElement picture(const Rect& dstRect, const std::string& fileName) {
  ImageElement e;
  e.closed = true;
  e.dstRect = dstRect;
  e.fileName = fileName;
  return e;
}

// Writes a picture into the store's pictures directory.
void storePicture(BoardFixture& f, const QString& name, QColor color = QColor(20, 120, 220)) {
  ASSERT_TRUE(QDir().mkpath(f.store.imagesDirectory().value()));
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(color);
  ASSERT_TRUE(image.save(f.store.imagePath(name).value()));
}

QImage exported(BoardFixture& f) {
  const auto png = await(f.board.exportPng());
  if (!png) return {};
  return QImage::fromData(*png, "png");
}

const QRgb kBackground = QColor(250, 249, 222).rgb();

// --- Restore -----------------------------------------------------------------------------------

TEST(BoardRestore, NeverReportsAChange) {
  BoardFixture f;
  int changes = 0;
  f.board.setChangeCallback([&] { ++changes; });
  await(f.board.restore({line({10, 10}, {200, 10}), line({10, 50}, {200, 50})}));
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(f.board.changedSinceLastTurn());
  EXPECT_EQ(f.board.savedElements().size(), 2u);
}

TEST(BoardRestore, AnEraserCutsOnlyWhatWasSavedBeforeIt) {
  BoardFixture f;
  EraserElement eraser;
  eraser.closed = true;
  eraser.points = std::vector<Offset>{{300, 60}, {300, 160}};
  await(f.board.restore({line({50, 100}, {600, 100}), eraser, line({50, 120}, {600, 120})}));
  const QImage frame = f.frame();
  EXPECT_FALSE(isInk(frame.pixel(300, 100)));
  EXPECT_TRUE(isInk(frame.pixel(200, 100)));
  EXPECT_TRUE(isInk(frame.pixel(300, 120)));
  // The eraser is kept for the next save.
  EXPECT_EQ(f.board.savedElements().size(), 3u);
}

TEST(BoardRestore, APictureThatCannotBeReadIsLeftOut) {
  const Rect keptRect{10, 10, 50, 40};
  const Rect missingRect{100, 100, 300, 250};
  struct Row {
    const char* name;
    std::vector<SketchElement> saved;
    std::vector<SketchElement> shown;
  };
  const std::vector<Row> rows = {
      {"only a missing picture", {picture(missingRect, "gone.png")}, {}},
      {"beside a readable one",
       {picture(keptRect, "kept.png"), picture(missingRect, "gone.png")},
       {picture(keptRect, "kept.png")}},
      {"between strokes",
       {line({0, 0}, {9, 9}), picture(missingRect, "gone.png"), line({20, 20}, {30, 30})},
       {line({0, 0}, {9, 9}), line({20, 20}, {30, 30})}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BoardFixture f;
    storePicture(f, "kept.png");
    int changes = 0;
    f.board.setChangeCallback([&] { ++changes; });
    f.board.setEnabled(true);
    await(f.board.restore(row.saved));
    EXPECT_EQ(f.board.savedElements(), row.shown);
    EXPECT_EQ(f.board.isEmpty(), row.shown.empty());
    EXPECT_FALSE(f.board.changedSinceLastTurn());
    EXPECT_EQ(changes, 0);
  }
}

TEST(BoardRestore, OpenAndUnusableElementsCostOnlyThemselves) {
  BoardFixture f;
  StrokeElement open;
  open.points = std::vector<PointVector>{{10, 10, 1.0}, {40, 40, 1.0}};
  LineElement broken = line({10, 10}, {std::nan(""), 10});
  await(f.board.restore({open, broken, line({10, 300}, {300, 300})}));
  const auto saved = f.board.savedElements();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_TRUE(saved[0].closed());
  EXPECT_NE(saved[0].as<StrokeElement>(), nullptr);
  EXPECT_EQ(saved[1], SketchElement(line({10, 300}, {300, 300})));
}

// What the pupil draws while a restore is still adding elements appears at once, stays above the
// restored board (a saved eraser does not cut it) and is saved after it.
TEST(BoardRestore, WhatIsDrawnDuringARestoreIsKeptAbove) {
  BoardFixture f;
  int changes = 0;
  f.board.setChangeCallback([&] { ++changes; });
  storePicture(f, "first.png");
  EraserElement eraser;
  eraser.closed = true;
  eraser.points = std::vector<Offset>{{300, 60}, {300, 160}};
  const std::vector<SketchElement> saved = {picture({10, 10, 50, 40}, "first.png"),
                                            line({50, 100}, {600, 100}), eraser};
  auto restoring = f.board.restore(saved);
  ASSERT_TRUE(f.board.isRestoring());
  f.draw(BoardTool::solidLine, {{250, 110}, {350, 110}});
  EXPECT_TRUE(isInk(f.frame().pixel(300, 110)));
  await(std::move(restoring));
  EXPECT_FALSE(f.board.isRestoring());

  const auto elements = f.board.savedElements();
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_EQ(std::vector<SketchElement>(elements.begin(), elements.begin() + 3), saved);
  EXPECT_EQ(elements[3], SketchElement(LineElement{true, false, 2, {250, 110}, {350, 110}}));
  const QImage frame = f.frame();
  EXPECT_TRUE(isInk(frame.pixel(300, 110)));   // the pupil's line, not cut by the saved eraser
  EXPECT_FALSE(isInk(frame.pixel(300, 100)));  // the saved line, cut by it
  EXPECT_TRUE(isInk(frame.pixel(200, 100)));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(f.board.changedSinceLastTurn());
}

// Erasing while a restore is still adding elements cuts the ink it adds later too, as it does
// when the board is loaded again: the eraser is saved after it.
TEST(BoardRestore, ErasingDuringARestoreCutsWhatItAddsLater) {
  BoardFixture f;
  storePicture(f, "first.png");
  auto restoring =
      f.board.restore({picture({10, 10, 50, 40}, "first.png"), line({50, 300}, {600, 300})});
  ASSERT_TRUE(f.board.isRestoring());
  f.draw(BoardTool::eraser, {{300, 250}, {300, 350}});
  await(std::move(restoring));
  const QImage frame = f.frame();
  EXPECT_FALSE(isInk(frame.pixel(300, 300)));
  EXPECT_TRUE(isInk(frame.pixel(200, 300)));

  BoardFixture again;
  storePicture(again, "first.png");
  await(again.board.restore(f.board.savedElements()));
  EXPECT_TRUE(again.frame() == frame);
}

TEST(BoardRestore, ALaterRestoreCancelsOneStillReadingPictures) {
  BoardFixture f;
  storePicture(f, "first.png");
  auto first = f.board.restore({picture({10, 10, 50, 40}, "first.png"), line({0, 0}, {9, 9})});
  ASSERT_TRUE(f.board.isRestoring());
  const std::vector<SketchElement> second = {line({100, 100}, {200, 200})};
  await(f.board.restore(second));
  await(std::move(first));
  solvane::testing::drainEvents();
  EXPECT_EQ(f.board.savedElements(), second);
  EXPECT_FALSE(f.board.isRestoring());
}

TEST(BoardRestore, AClearCancelsARestoreAndInputWorksAgain) {
  BoardFixture f;
  storePicture(f, "first.png");
  auto restoring = f.board.restore({picture({10, 10, 50, 40}, "first.png"), line({0, 0}, {9, 9})});
  f.board.clear();
  await(std::move(restoring));
  EXPECT_TRUE(f.board.isEmpty());
  f.drag({{10, 10}, {60, 60}});
  EXPECT_EQ(f.board.savedElements().size(), 1u);
}

TEST(BoardRestore, EndsQuietlyWhenTheBoardIsGone) {
  QTemporaryDir dir;
  WhiteboardStore store(WhiteboardStore::Options{dir.path(), {}});
  ASSERT_TRUE(QDir().mkpath(store.imagesDirectory().value()));
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(store.imagePath("p.png").value()));
  auto board = std::make_unique<BoardController>(store);
  auto restoring = board->restore({picture({0, 0, 80, 80}, "p.png"), line({0, 0}, {9, 9})});
  board.reset();
  await(std::move(restoring));
  solvane::testing::drainEvents();
}

// --- Export ------------------------------------------------------------------------------------

TEST(BoardExport, FramesTheInkWithAMarginOfBackground) {
  BoardFixture f;
  storePicture(f, "p.png");
  await(f.board.restore({picture({100, 200, 600, 500}, "p.png"), line({110, 300}, {590, 300})}));
  f.board.setScroll(0.7);  // the view does not matter
  const QImage image = exported(f);
  ASSERT_EQ(image.size(), QSize(600, 400));
  for (const QPoint p :
       {QPoint(0, 0), QPoint(49, 49), QPoint(599, 399), QPoint(300, 20), QPoint(550, 380)}) {
    EXPECT_EQ(image.pixel(p), kBackground) << p.x() << "," << p.y();
  }
  EXPECT_TRUE(isInk(image.pixel(300, 150)));  // the line at board y 300
}

TEST(BoardExport, IsNeverWiderThan1080) {
  struct Case {
    double inkWidth;  // bounds width without the margin
    QSize expected;
  };
  for (const Case c :
       {Case{2000, QSize(1080, 309)}, Case{2028, QSize(1080, 305)}, Case{980, QSize(1080, 600)}}) {
    SCOPED_TRACE(c.inkWidth);
    BoardFixture f(QSizeF(2500, 800));
    storePicture(f, "p.png");
    await(f.board.restore({picture({100, 100, 100 + c.inkWidth, 600}, "p.png")}));
    const QImage image = exported(f);
    EXPECT_EQ(image.size(), c.expected);
  }
}

TEST(BoardExport, AnswersNoneWithoutLayersASizeOrSaneBounds) {
  BoardFixture f;
  EXPECT_FALSE(await(f.board.exportPng()).has_value());

  QTemporaryDir dir;
  WhiteboardStore store(WhiteboardStore::Options{dir.path(), {}});
  BoardController unsized(store);
  await(unsized.restore({line({0, 0}, {9, 9})}));
  EXPECT_FALSE(await(unsized.exportPng()).has_value());

  // A canvas so tall that the board's picture would need hundreds of megabytes.
  BoardFixture tall(QSizeF(200, 100000));
  await(tall.board.restore({picture({0, 0, 150, 700000}, "gone.png")}));
  EXPECT_FALSE(await(tall.board.exportPng()).has_value());
}

TEST(BoardExport, AJustInsertedPictureAloneGivesBackgroundAroundTheOrigin) {
  BoardFixture f;
  QImage picked(400, 300, QImage::Format_RGB32);
  picked.fill(Qt::blue);
  const QString path = f.dir.filePath("picked.png");
  ASSERT_TRUE(picked.save(path));
  ASSERT_TRUE(await(f.board.insertPicture(path)).isOk());
  const QImage image = exported(f);
  ASSERT_EQ(image.size(), QSize(100, 100));
  EXPECT_EQ(image.pixel(0, 0), kBackground);
  EXPECT_EQ(image.pixel(99, 99), kBackground);
}

TEST(BoardExport, ShowsErasingNotYetPainted) {
  BoardFixture f;
  f.draw(BoardTool::solidLine, {{50, 100}, {650, 100}});
  f.draw(BoardTool::eraser, {{300, 60}, {300, 140}});
  const QImage image = exported(f);
  ASSERT_FALSE(image.isNull());
  // The export starts at x 49 - 50 = -1 and y 99 - 50 = 49.
  EXPECT_EQ(image.pixel(301, 51), kBackground);
  EXPECT_TRUE(isInk(image.pixel(201, 51)));
}

// A wide eraser rubbed back and forth clears the picture exactly as erasing each of its capsules
// over the whole band does, where its capsules hold parts of the band whole and where they only
// cut into them.
TEST(BoardExport, AWideEraserRubbedBackAndForthErasesAsEachCapsuleDoes) {
  std::vector<EraserSegment> segments;
  Offset from{100, 300};
  for (int k = 1; k <= 400; ++k) {
    const Offset to{k % 2 ? 900.0 : 100.0, 300 + 0.7 * k};
    segments.emplace_back(from, to, k % 3 ? 500 : 37);
    from = to;
  }
  ExportPlan plan;
  plan.background = QColor::fromRgb(kBackground);
  plan.boardSize = QSizeF(1200, 1400);
  ExportPlan::Layer& layer = plan.layers.emplace_back();
  layer.bounds = Rect{0, 0, 1200, 1400};
  const std::vector<LineElement> ink = {LineElement{true, false, 900, {0, 500}, {1200, 560}},
                                        LineElement{true, false, 3, {10, 20}, {1190, 1380}}};
  for (const LineElement& line : ink) layer.entries.emplace_back().element = SketchElement(line);
  layer.entries.emplace_back().erasing =
      std::make_shared<const std::vector<EraserSegment>>(segments);
  for (const double scale : {1.0, 0.73}) {
    SCOPED_TRACE(scale);
    ExportFrame frame;
    frame.bounds = layer.bounds;
    frame.scale = scale;
    frame.pixels = QSize(int(std::ceil(1200 * scale)), int(std::ceil(1400 * scale)));
    const QImage actual = renderExport(plan, frame);

    // The reference erases every capsule over each band of 128 rows, as the picture was drawn
    // before its bands were cut into squares.
    QImage expected(frame.pixels, QImage::Format_RGB32);
    expected.fill(kBackground);
    for (int top = 0; top < expected.height(); top += 128) {
      QImage erased(expected.width(), std::min(128, expected.height() - top),
                    QImage::Format_ARGB32_Premultiplied);
      erased.fill(Qt::transparent);
      {
        QPainter painter(&erased);
        painter.translate(0, -top);
        painter.scale(scale, scale);
        painter.setClipRect(frame.bounds.toQRectF());
        for (const LineElement& line : ink) paintRuntime(painter, LineRuntime(line));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        for (const EraserSegment& segment : segments) painter.fillPath(segment.path(), Qt::black);
      }
      QPainter(&expected).drawImage(0, top, erased);
    }

    ASSERT_EQ(actual.size(), expected.size());
    int differing = 0;
    int kept = 0;
    for (int y = 0; y < actual.height(); ++y) {
      for (int x = 0; x < actual.width(); ++x) {
        differing += actual.pixel(x, y) != expected.pixel(x, y);
        kept += isInk(actual.pixel(x, y));
      }
    }
    EXPECT_EQ(differing, 0);
    // Some of the wide line is left: the comparison is not between two erased pictures.
    EXPECT_GT(kept, 1000);
  }
}

// The element still being drawn is in the picture as the board shows it: a grid being dragged
// with its cells, a stroke not yet lifted.
TEST(BoardExport, ShowsTheElementBeingDrawn) {
  BoardFixture f;
  f.draw(BoardTool::solidLine, {{50, 100}, {650, 700}});
  f.board.setTool(BoardTool::hanziGrid);
  f.board.onPointerDown(BoardFixture::at(100, 200));
  f.board.onPointerMove(BoardFixture::at(300, 400));
  const QImage grid = exported(f);
  ASSERT_FALSE(grid.isNull());
  // The open element's layer adds (0, 0, 0, 0) to the line's bounds: the export starts at
  // (-50, -50). The grid's left border is at x 100.
  EXPECT_TRUE(isGridRed(grid.pixel(150, 350)));
  f.board.onPointerUp(BoardFixture::at(300, 400));

  f.board.setTool(BoardTool::freehand);
  f.board.onPointerDown(BoardFixture::at(100, 600));
  f.board.onPointerMove(BoardFixture::at(200, 600));
  f.board.onPointerMove(BoardFixture::at(300, 600));
  const QImage stroke = exported(f);
  ASSERT_FALSE(stroke.isNull());
  EXPECT_TRUE(isInk(stroke.pixel(250, 650)));
}

// --- The bake on workers -----------------------------------------------------------------------

StrokeElement strokeAlong(std::vector<PointVector> points) {
  StrokeElement stroke;
  stroke.closed = true;
  stroke.simulatePressure = true;
  stroke.points = std::move(points);
  return stroke;
}

// A stroke zig-zagging over several tiles.
StrokeElement zigzag(double x, double y, int teeth) {
  std::vector<PointVector> points;
  for (int i = 0; i <= teeth * 8; ++i) {
    const double t = i / 8.0;
    points.push_back({x + 60 * t, y + 90 * std::sin(t * 3.14159), 0.5});
  }
  return strokeAlong(std::move(points));
}

EraserElement eraserAlong(std::vector<Offset> points, double size = 30) {
  EraserElement eraser;
  eraser.closed = true;
  eraser.size = size;
  eraser.points = std::move(points);
  return eraser;
}

CircleElement ring(Offset center, double radius, double width) {
  return CircleElement{true, width, center, center + Offset{radius, 0}};
}

RectBoundsShapeElement grid(Offset leftTop, Offset rightBottom) {
  return RectBoundsShapeElement{true, FillStyle::hanziGrid, leftTop, rightBottom};
}

// The view of the same elements baked one at a time on the calling thread, layered as a board
// layers them.
QImage serialFrame(const BoardController::Elements& elements, double ratio, const QSizeF& canvas,
                   const QImage& pictureShown) {
  BoardLayers layers;
  std::vector<std::unique_ptr<ElementRuntime>> baked;
  const auto topIs = [&layers](BoardLayer::Kind kind) {
    return !layers.empty() && layers.back()->kind() == kind;
  };
  for (const SketchElement& element : elements) {
    std::unique_ptr<ElementRuntime> runtime;
    if (const auto* e = element.as<StrokeElement>()) runtime = std::make_unique<StrokeRuntime>(*e);
    if (const auto* e = element.as<LineElement>()) runtime = std::make_unique<LineRuntime>(*e);
    if (const auto* e = element.as<CircleElement>()) runtime = std::make_unique<CircleRuntime>(*e);
    if (const auto* e = element.as<EraserElement>()) {
      auto eraser = std::make_unique<EraserRuntime>(*e);
      for (const auto& layer : layers) {
        if (layer->kind() == BoardLayer::Kind::tiled) {
          auto& tiled = static_cast<TiledLayer&>(*layer);
          tiled.bakeAll({eraser.get()}, false);
          tiled.realise(kTileArea, false);
        }
      }
      baked.push_back(std::move(eraser));
      continue;
    }
    if (runtime) {
      if (!topIs(BoardLayer::Kind::tiled)) layers.push_back(std::make_unique<TiledLayer>(ratio));
      auto& layer = static_cast<TiledLayer&>(*layers.back());
      // Baked on this thread alone into every tile at once: tiles already made are drawn into,
      // new ones made from their entries.
      layer.add(std::move(runtime));
      layer.realise(kTileArea, false);
      continue;
    }
    if (const auto* shape = element.as<RectBoundsShapeElement>()) {
      runtime = std::make_unique<RectBoundsShapeRuntime>(*shape);
    } else if (const auto* picture = element.as<ImageElement>()) {
      runtime = std::make_unique<ImageRuntime>(*picture, pictureShown);
    }
    if (!topIs(BoardLayer::Kind::eraserImmune)) {
      layers.push_back(std::make_unique<EraserImmuneLayer>());
    }
    layers.back()->add(std::move(runtime));
  }
  QImage image((canvas * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  QPainter painter(&image);
  paintBoard(painter, layers, Offset{}, QColor(250, 249, 222), canvas);
  return image;
}

// 400 short strokes over a 1200 x 800 view: more ink than a paint draws itself.
BoardController::Elements strokesAcrossTheView() {
  BoardController::Elements elements;
  for (int i = 0; i < 400; ++i) {
    const double x = 20 + (i % 20) * 58.0;
    const double y = 20 + (i / 20) * 38.0;
    elements.push_back(strokeAlong({{x, y, 0.5}, {x + 20, y + 12, 0.6}, {x + 45, y + 2, 0.5}}));
  }
  return elements;
}

// A view whose missing tiles hold more ink than a paint draws itself: the paint leaves them to the
// drawing threads and shows the rest; each tile shows once made, as a paint would have drawn it,
// with what reached it meanwhile.
TEST(BoardFrame, ManyTilesAreMadeOffTheUiThreadAndShownWhenDone) {
  const BoardController::Elements elements = strokesAcrossTheView();
  for (const double ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    BoardFixture f(QSizeF(1200, 800), ratio);
    await(f.board.restore(elements));
    QImage first((QSizeF(1200, 800) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    first.setDevicePixelRatio(ratio);
    {
      QPainter painter(&first);
      f.board.paint(painter, QSizeF(1200, 800));
    }
    ASSERT_TRUE(f.board.isMakingTiles());
    const auto inkNearTheFirstStroke = [ratio](const QImage& image) {
      int ink = 0;
      for (int y = 0; y < int(60 * ratio); ++y) {
        for (int x = 0; x < int(80 * ratio); ++x) ink += isInk(image.pixel(x, y)) ? 1 : 0;
      }
      return ink;
    };
    EXPECT_EQ(inkNearTheFirstStroke(first), 0);
    // Drawn while the tiles are being made: it must show in them too.
    f.draw(BoardTool::solidLine, {{10, 400}, {1190, 410}});
    const QImage shown = f.frame(ratio);
    EXPECT_FALSE(f.board.isMakingTiles());
    BoardController::Elements all = elements;
    all.push_back(LineElement{true, false, 2, {10, 400}, {1190, 410}});
    const QImage expected = serialFrame(all, ratio, QSizeF(1200, 800), QImage());
    ASSERT_EQ(shown.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x)
        differing += shown.pixel(x, y) != expected.pixel(x, y);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inkNearTheFirstStroke(shown), 20);
  }
}

// Tiles still being made when the board is cleared, or when it goes, are dropped when done.
TEST(BoardFrame, TilesMadeForABoardClearedOrGoneAreDropped) {
  const BoardController::Elements elements = strokesAcrossTheView();
  const auto paintOnce = [](BoardFixture& f) {
    QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    f.board.paint(painter, QSizeF(1200, 800));
  };
  {
    BoardFixture f(QSizeF(1200, 800), 2);
    await(f.board.restore(elements));
    paintOnce(f);
    ASSERT_TRUE(f.board.isMakingTiles());
    f.board.clear();
    EXPECT_FALSE(f.board.isMakingTiles());
    const QImage cleared = f.frame(2);
    solvane::testing::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(f.frame(2) == cleared);
    EXPECT_TRUE(f.board.isEmpty());
  }
  {
    auto f = std::make_unique<BoardFixture>(QSizeF(1200, 800), 2);
    await(f->board.restore(elements));
    paintOnce(*f);
    ASSERT_TRUE(f->board.isMakingTiles());
    f.reset();
    solvane::testing::waitUntil([] { return false; }, std::chrono::milliseconds(300));
  }
}

// Holds every drawing thread until released (or until `bound` passes), so that the board's jobs
// wait behind it as on a loaded machine.
class DrawingThreadsHeld {
 public:
  explicit DrawingThreadsHeld(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const int threads = boardDrawingPool().maxThreadCount();
    for (int i = 0; i < threads; ++i) {
      boardDrawingPool().start([state = state_, bound] {
        std::unique_lock lock(state->mutex);
        ++state->holding;
        state->changed.notify_all();
        state->changed.wait_for(lock, bound, [&] { return state->released; });
      });
    }
    std::unique_lock lock(state_->mutex);
    held_ = state_->changed.wait_for(lock, std::chrono::seconds(10),
                                     [&] { return state_->holding == threads; });
  }
  ~DrawingThreadsHeld() { release(); }
  DrawingThreadsHeld(const DrawingThreadsHeld&) = delete;
  DrawingThreadsHeld& operator=(const DrawingThreadsHeld&) = delete;

  bool held() const { return held_; }
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int holding = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  bool held_ = false;
};

void paintOnce(BoardFixture& f) {
  QImage image(2400, 1600, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  QPainter painter(&image);
  f.board.paint(painter, QSizeF(1200, 800));
}

// A board that goes while its tiles wait for busy drawing threads: they are made and dropped, and
// quitting's wait for the drawing jobs ends once they have (and not before).
TEST(BoardFrame, JobsOfABoardGoneWhileTheyWaitAreDroppedAndWaitedFor) {
  auto f = std::make_unique<BoardFixture>(QSizeF(1200, 800), 2);
  await(f->board.restore(strokesAcrossTheView()));
  DrawingThreadsHeld held;
  ASSERT_TRUE(held.held());
  paintOnce(*f);
  ASSERT_TRUE(f->board.isMakingTiles());
  EXPECT_GT(drawingJobsInFlight(), 0);
  f.reset();
  EXPECT_FALSE(waitForDrawingJobs(std::chrono::milliseconds(50)));
  EXPECT_GT(drawingJobsInFlight(), 0);
  held.release();
  EXPECT_TRUE(waitForDrawingJobs(std::chrono::seconds(10)));
  EXPECT_EQ(drawingJobsInFlight(), 0);
  solvane::testing::drainEvents();
}

// Runs in a child process (see the next test): it ends with the board gone and its jobs still
// waiting for the drawing threads, so that they end after the application object has gone.
TEST(BoardFrameChild, JobsStillWaitingWhenTheApplicationGoes) {
  if (qEnvironmentVariable("SOLVANE_DRAWING_JOBS_CHILD") != QLatin1String("1")) {
    GTEST_SKIP() << "runs only as the child of JobsEndingAfterTheApplicationAreLeftAlone";
  }
  auto f = std::make_unique<BoardFixture>(QSizeF(1200, 800), 2);
  await(f->board.restore(strokesAcrossTheView()));
  // Never released: the threads let go by themselves a while after the test, once the
  // application object is gone.
  static DrawingThreadsHeld* const held = new DrawingThreadsHeld(std::chrono::milliseconds(1500));
  ASSERT_TRUE(held->held());
  paintOnce(*f);
  ASSERT_TRUE(f->board.isMakingTiles());
  f.reset();
}

TEST(BoardFrame, JobsEndingAfterTheApplicationAreLeftAlone) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("SOLVANE_DRAWING_JOBS_CHILD", "1");
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=BoardFrameChild.JobsStillWaitingWhenTheApplicationGoes"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// One stroke of many points across the view costs a paint as much as many short ones (each tile
// fills its whole outline): its tiles are made off the UI thread too, as a paint would draw them.
TEST(BoardFrame, AStrokeOfManyPointsIsMadeOffTheUiThread) {
  std::vector<PointVector> spiral;
  for (int i = 0; i < 4000; ++i) {
    const double t = i / 4000.0;
    spiral.push_back({600 + 520 * t * std::cos(t * 60), 400 + 360 * t * std::sin(t * 60), 0.5});
  }
  const BoardController::Elements elements{strokeAlong(std::move(spiral))};
  BoardFixture f(QSizeF(1200, 800), 2);
  await(f.board.restore(elements));
  QImage first(2400, 1600, QImage::Format_ARGB32_Premultiplied);
  first.setDevicePixelRatio(2);
  {
    QPainter painter(&first);
    f.board.paint(painter, QSizeF(1200, 800));
  }
  EXPECT_TRUE(f.board.isMakingTiles());
  const QImage shown = f.frame(2);
  EXPECT_FALSE(f.board.isMakingTiles());
  EXPECT_TRUE(shown == serialFrame(elements, 2, QSizeF(1200, 800), QImage()));

  // A stroke of a thousand points drawn by the pupil shows in the very next frame: its tiles are
  // drawn by it.
  BoardFixture drawn(QSizeF(1200, 800), 2);
  (void)drawn.frame(2);
  drawn.board.setTool(BoardTool::freehand);
  const auto& points = elements.front().as<StrokeElement>()->points.items();
  drawn.board.onPointerDown(BoardFixture::at(points.front().x, points.front().y));
  for (std::size_t i = 0; i < points.size(); i += 4) {
    drawn.board.onPointerMove(BoardFixture::at(points[i].x, points[i].y));
  }
  drawn.board.onPointerUp(BoardFixture::at(points.back().x, points.back().y));
  QImage next(2400, 1600, QImage::Format_ARGB32_Premultiplied);
  next.setDevicePixelRatio(2);
  {
    QPainter painter(&next);
    drawn.board.paint(painter, QSizeF(1200, 800));
  }
  EXPECT_FALSE(drawn.board.isMakingTiles());
  int ink = 0;
  for (int y = 0; y < next.height(); y += 2) {
    for (int x = 0; x < next.width(); x += 2) ink += isInk(next.pixel(x, y)) ? 1 : 0;
  }
  EXPECT_GT(ink, 1000);
}

TEST(BoardRestore, BakesOnWorkersTheSamePixelsAsOneElementAtATime) {
  const QColor pictureColor(20, 120, 220);
  struct Case {
    const char* name;
    BoardController::Elements elements;
  };
  const std::vector<Case> cases = {
      {"strokes",
       {zigzag(30, 200, 12), zigzag(200, 480, 9), strokeAlong({{10, 10, 1}, {700, 700, 1}}),
        strokeAlong({{255, 255, 0.5}, {258, 258, 0.5}})}},
      {"strokes and erasers",
       {zigzag(30, 200, 12), eraserAlong({{100, 100}, {300, 400}, {600, 200}}), zigzag(40, 300, 12),
        eraserAlong({{500, 50}, {520, 700}}, 80), zigzag(300, 600, 8)}},
      {"lines",
       {line({10, 10}, {1100, 700}), LineElement{true, true, 3, {20, 700}, {1100, 30}},
        LineElement{true, false, 600, {-200, 400}, {1400, 500}},
        LineElement{true, true, 900, {300, -300}, {600, 1200}},
        eraserAlong({{50, 50}, {1000, 600}}, 60)}},
      {"rings",
       {ring({300, 300}, 120, 4), ring({600, 400}, 500, 600), eraserAlong({{0, 400}, {1200, 400}}),
        ring({900, 200}, 60, 30)}},
      {"grids between ink",
       {zigzag(30, 200, 12), grid({100, 100}, {700, 500}), zigzag(60, 260, 12),
        eraserAlong({{200, 50}, {200, 700}, {600, 700}}, 50), line({0, 300}, {1200, 320}),
        grid({500, 400}, {1100, 780}), eraserAlong({{0, 310}, {1200, 310}})}},
      {"pictures",
       {zigzag(30, 200, 12), picture({150, 150, 190, 180}, "shown.png"), zigzag(80, 160, 10),
        eraserAlong({{100, 170}, {400, 170}}), picture({600, 300, 640, 330}, "shown.png")}},
  };
  for (const double ratio : {1.0, 2.0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << " at ratio " << ratio);
      BoardFixture f(QSizeF(1200, 800), ratio);
      storePicture(f, QStringLiteral("shown.png"), pictureColor);
      // A hang guard: wide lines and rings take seconds in the instrumented build.
      await(f.board.restore(c.elements), std::chrono::seconds(120));
      ASSERT_FALSE(f.board.isRestoring());
      ASSERT_EQ(f.board.savedElements().size(), c.elements.size());
      // The picture is shown from a decode at its size in device pixels; one colour decodes to
      // that colour at any size.
      QImage shown(int(40 * ratio), int(32 * ratio), QImage::Format_RGB32);
      shown.fill(pictureColor);
      const QImage expected = serialFrame(c.elements, ratio, QSizeF(1200, 800), shown);
      const QImage actual = f.frame(ratio);
      ASSERT_EQ(actual.size(), expected.size());
      int differing = 0;
      for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
          if (actual.pixel(x, y) != expected.pixel(x, y)) ++differing;
        }
      }
      EXPECT_EQ(differing, 0);
      // Ink is there at all: the comparison is not between two empty views.
      int ink = 0;
      for (int y = 0; y < actual.height(); y += 4) {
        for (int x = 0; x < actual.width(); x += 4) ink += isInk(actual.pixel(x, y)) ? 1 : 0;
      }
      EXPECT_GT(ink, 0);
    }
  }
}

}  // namespace
}  // namespace solvane::whiteboard
