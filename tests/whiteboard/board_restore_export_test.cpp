#include "app/whiteboard/board_controller.h"
#include "app/whiteboard/image_runtime.h"

#include "tests/support/wait.h"
#include "tests/whiteboard/board_test_support.h"
#include "tests/whiteboard/printers.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace solvane::whiteboard {
namespace {

using solvane::testing::await;
using testing::BoardFixture;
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

}  // namespace
}  // namespace solvane::whiteboard
