/*
 * Plays a user's session on a whole board and checks what the board then saves, shows and reports.
 * Most cases build a BoardFixture, choose a tool, send pointer events or a drag, and read the
 * result from savedElements(), layers() or topElement(). Two signals are counted apart: listeners
 * hear of tool and feature changes, while the change callback tells of finished content and of
 * clearing. Picture cases write an image file to a temporary directory and await insertPicture,
 * which leaves the picture open on the board until something else finishes it.
 */
#include "app/whiteboard/board_controller.h"
#include "app/whiteboard/image_runtime.h"
#include "app/whiteboard/stroke_runtime.h"

#include "tests/support/wait.h"
#include "tests/whiteboard/board_test_support.h"
#include "tests/whiteboard/printers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace solvane::whiteboard {
namespace {

using solvane::testing::await;
using testing::BoardFixture;

TEST(BoardTools, SetToolKeepsThePreviousOne) {
  BoardFixture f;
  int notified = 0;
  f.board.addListener([&] { ++notified; });
  // The board starts with freehand, so choosing it again is no change and no listener runs.
  f.board.setTool(BoardTool::freehand);
  EXPECT_EQ(notified, 0);
  f.board.setTool(BoardTool::circle);
  f.board.setTool(BoardTool::eraser);
  EXPECT_EQ(f.board.tool(), BoardTool::eraser);
  EXPECT_EQ(f.board.previousTool(), BoardTool::circle);
  EXPECT_EQ(notified, 2);
}

TEST(BoardTools, FeaturesNotifyOnlyWhenTheyChange) {
  BoardFixture f;
  int notified = 0;
  f.board.addListener([&] { ++notified; });
  f.board.setFeatures(BoardFeatures{false});
  EXPECT_EQ(notified, 0);
  f.board.setFeatures(BoardFeatures{true});
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(f.board.features().imageSupported);
}

TEST(BoardView, ScrollIsClampedAndMovesTheView) {
  BoardFixture f(QSizeF(800, 600));
  // NaN fails every ordered comparison, so plain range checks would let it through; it has to come
  // out as 0, the top of the board.
  const std::pair<double, double> cases[] = {{1.7, 1}, {-0.2, 0}, {0.5, 0.5}, {std::nan(""), 0}};
  for (const auto& [given, expected] : cases) {
    f.board.setScroll(given);
    EXPECT_EQ(f.board.scroll(), expected) << given;
  }
  f.board.setScroll(0.5);
  f.board.onPointerDown(BoardFixture::at(10, 20));
  ASSERT_NE(f.board.topElement(), nullptr);
  const auto stroke = static_cast<StrokeRuntime*>(f.board.topElement())->points();
  // The view travels seven times its height: 0.5 * 600 * 7 = 2100, so a press at y 20 lands at
  // 2120 on the board. x is not shifted.
  EXPECT_EQ(stroke.front().toOffset(), (Offset{10, 2120}));
}

// Each row: which pointer events reach the board, and what the stroke holds afterwards.
TEST(BoardPointer, StrokesFollowOnePointerAndItsPressure) {
  struct Case {
    const char* name;
    double pressure;
    double min;
    double max;
    std::vector<double> expected;  // pressures of the saved points
  };
  // A stroke's first point has pressure 1.0 even for the pen that reports 0.3; later points take
  // the reported value, limited to the range. With an empty range (min equal to max) or a NaN
  // reading, they are 1.0 as well.
  const Case cases[] = {
      {"mouse", 0.3, 0, 0, {1.0, 1.0, 1.0}},
      {"pen", 0.3, 0, 1, {1.0, 0.3, 0.3}},
      {"pen beyond its range", 4.0, 0, 1, {1.0, 1.0, 1.0}},
      {"pen reporting nonsense", std::nan(""), 0, 1, {1.0, 1.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardFixture f;
    auto event = [&](double x, std::int64_t pointer = 1) {
      BoardPointerEvent e = BoardFixture::at(x, 50, pointer);
      e.pressure = c.pressure;
      e.pressureMin = c.min;
      e.pressureMax = c.max;
      return e;
    };
    f.board.onPointerDown(event(10));
    f.board.onPointerMove(event(20));
    f.board.onPointerDown(event(300, 2));  // a second pointer is ignored
    f.board.onPointerMove(event(310, 2));
    f.board.onPointerMove(event(20.5));  // under one unit from the last point
    f.board.onPointerMove(event(30));
    f.board.onPointerUp(event(30, 2));  // not the tracked pointer
    f.board.onPointerUp(event(30));
    const auto saved = f.board.savedElements();
    ASSERT_EQ(saved.size(), 1u);
    const auto* stroke = saved[0].as<StrokeElement>();
    ASSERT_NE(stroke, nullptr);
    EXPECT_TRUE(stroke->simulatePressure);
    std::vector<double> pressures;
    // -1 stands for a point saved without a pressure; no row expects it, so such a point fails the
    // comparison.
    for (const PointVector& p : stroke->points) pressures.push_back(p.pressure.value_or(-1));
    EXPECT_EQ(pressures, c.expected);
  }
}

TEST(BoardPointer, ASmallMoveChangesNothing) {
  BoardFixture f;
  f.board.onPointerDown(BoardFixture::at(10, 10));
  const auto version = f.board.version();
  // This is about 0.85 from the press, under the one unit a new point needs; the next move is
  // about 1.12 from it and is kept.
  f.board.onPointerMove(BoardFixture::at(10.6, 10.6));
  EXPECT_EQ(f.board.version(), version);
  f.board.onPointerMove(BoardFixture::at(11, 10.5));
  EXPECT_EQ(f.board.version(), version + 1);
}

TEST(BoardPointer, InputWaitsForEnablingAndASize) {
  BoardFixture f;
  f.board.setEnabled(false);
  f.drag({{10, 10}, {50, 50}});
  EXPECT_TRUE(f.board.isEmpty());
  QTemporaryDir dir;
  WhiteboardStore store(WhiteboardStore::Options{dir.path(), {}});
  // Enabled but never given a canvas size, so a press has no view to be placed in and is dropped.
  BoardController unsized(store);
  unsized.setEnabled(true);
  unsized.onPointerDown(BoardFixture::at(10, 10));
  EXPECT_TRUE(unsized.isEmpty());
}

TEST(BoardPointer, PositionsBeyondTheBoardAreKeptWithinWhatASaveHolds) {
  BoardFixture f;
  const double inf = std::numeric_limits<double>::infinity();
  f.board.onPointerDown(BoardFixture::at(inf, 10));  // refused outright
  EXPECT_TRUE(f.board.isEmpty());
  f.board.setTool(BoardTool::solidLine);
  // Finite positions are accepted and pulled in to kMaxCoordinate, unlike the infinite one above,
  // which starts no element.
  f.drag({{10, 10}, {5e9, -5e9}});
  const auto saved = f.board.savedElements();
  ASSERT_EQ(saved.size(), 1u);
  const Rect bounds = sketchElementBounds(saved[0]);
  EXPECT_LE(bounds.right, kMaxCoordinate);
  EXPECT_GE(bounds.top, -kMaxCoordinate);
  // What the board saves, the reader takes back.
  const auto decoded = decodeSketchElements(encodeSketchElements(saved));
  ASSERT_TRUE(decoded.isOk());
  EXPECT_EQ(decoded.value(), saved);
}

TEST(BoardPointer, AnEraserOnAnEmptyBoardIsKeptNowhere) {
  BoardFixture f;
  f.draw(BoardTool::eraser, {{10, 10}, {50, 50}});
  EXPECT_TRUE(f.board.layers().empty());
  EXPECT_TRUE(f.board.isEmpty());
}

TEST(BoardInput, SwitchingInputOffFinishesTheOpenElementAndReportsIt) {
  BoardFixture f;
  int changes = 0;
  f.board.setChangeCallback([&] { ++changes; });
  f.board.onPointerDown(BoardFixture::at(10, 10));
  f.board.onPointerMove(BoardFixture::at(40, 40));
  // No pointer-up has come, so switching off has to close the stroke itself; otherwise the ink
  // would stay open and be missing from the saved elements.
  f.board.setEnabled(false);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(f.board.changedSinceLastTurn());
  EXPECT_EQ(f.board.savedElements().size(), 1u);
  EXPECT_TRUE(f.board.topElement()->closed());
  f.board.setEnabled(true);
  EXPECT_EQ(changes, 1);
  // The pointer was forgotten: a new press starts a new stroke.
  f.drag({{100, 100}, {140, 140}});
  EXPECT_EQ(f.board.savedElements().size(), 2u);
  EXPECT_EQ(changes, 2);
}

TEST(BoardInput, ClearEmptiesScrollsUpAndReportsWhenInputIsOn) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    BoardFixture f;
    int changes = 0;
    f.board.setChangeCallback([&] { ++changes; });
    f.drag({{10, 10}, {40, 40}});
    // The drag has already reported its own stroke. That stroke is closed by now, so
    // setEnabled(false) below finishes nothing and the count is for clear() alone.
    changes = 0;
    f.board.setScroll(0.6);
    f.board.setEnabled(enabled);
    f.board.clear();
    EXPECT_TRUE(f.board.isEmpty());
    EXPECT_TRUE(f.board.layers().empty());
    EXPECT_EQ(f.board.scroll(), 0);
    EXPECT_EQ(changes, enabled ? 1 : 0);
  }
}

// --- Pictures ----------------------------------------------------------------------------------

QString writePicture(const QTemporaryDir& dir, int width, int height, const QString& name) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(20, 120, 220));
  const QString path = dir.filePath(name);
  image.save(path);
  return path;
}

TEST(BoardPictures, AreScaledToAtMost680WideInTheView) {
  struct Case {
    int width;
    int height;
    double scroll;
    Rect expected;
  };
  // Placement starts at (100, 100) in the view. 2000 x 1000 shrinks by 680 / 2000 = 0.34 to 680 x
  // 340, giving right 780 and bottom 440; 300 x 600 is narrower than the limit and keeps its size,
  // however tall. At scroll 0.5 the top of the view is at 0.5 * 800 * 7 = 2800, which is added to
  // both y values.
  const Case cases[] = {{2000, 1000, 0, {100, 100, 780, 440}},
                        {300, 600, 0, {100, 100, 400, 700}},
                        {2000, 1000, 0.5, {100, 100 + 0.5 * 800 * 7, 780, 440 + 0.5 * 800 * 7}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    BoardFixture f;
    f.board.setScroll(c.scroll);
    const QString path = writePicture(f.dir, c.width, c.height, "picked.png");
    ASSERT_TRUE(await(f.board.insertPicture(path)).isOk());
    auto* picture = dynamic_cast<ImageRuntime*>(f.board.topElement());
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->closed());
    EXPECT_EQ(picture->picture().dstRect, c.expected);
    EXPECT_EQ(f.board.layers().back()->kind(), BoardLayer::Kind::eraserImmune);
  }
}

TEST(BoardPictures, StayOpenUntilAnotherToolTouchesTheBoard) {
  BoardFixture f;
  int changes = 0;
  f.board.setChangeCallback([&] { ++changes; });
  // The image tool has to be the current one for the drag to move the picture; the freehand touch
  // further down finishes it instead.
  f.board.setTool(BoardTool::image);
  ASSERT_TRUE(await(f.board.insertPicture(writePicture(f.dir, 400, 300, "p.png"))).isOk());
  // A drag inside moves it and leaves it open.
  f.drag({{200, 200}, {230, 220}, {260, 240}});
  auto* picture = static_cast<ImageRuntime*>(f.board.topElement());
  // 400 x 300 is placed at (100, 100, 500, 400). The drag runs from (200, 200) to (260, 240), so x
  // moves by 60 and y by 40.
  EXPECT_EQ(picture->picture().dstRect, (Rect{160, 140, 560, 440}));
  EXPECT_FALSE(picture->closed());
  EXPECT_EQ(changes, 0);
  // An open picture is on the board but not yet among the elements to save.
  EXPECT_TRUE(f.board.savedElements().empty());
  // Another tool's touch finishes it.
  f.draw(BoardTool::freehand, {{700, 700}, {720, 720}});
  EXPECT_TRUE(picture->closed());
  EXPECT_EQ(f.board.savedElements().size(), 2u);
  // One report for the picture when the touch closed it, one for the finished stroke.
  EXPECT_EQ(changes, 2);
}

TEST(BoardPictures, SwitchingInputOffFinishesAPictureAndReturnsToTheToolBefore) {
  BoardFixture f;
  f.board.setTool(BoardTool::circle);
  f.board.setTool(BoardTool::image);
  ASSERT_TRUE(await(f.board.insertPicture(writePicture(f.dir, 400, 300, "p.png"))).isOk());
  f.board.setEnabled(false);
  EXPECT_EQ(f.board.tool(), BoardTool::circle);
  EXPECT_TRUE(f.board.topElement()->closed());
}

TEST(BoardPictures, AMissingFileFailsTheInsertionAndLeavesTheBoard) {
  BoardFixture f;
  const auto result = await(f.board.insertPicture(f.dir.filePath("nothing-here.png")));
  EXPECT_TRUE(result.isError());
  EXPECT_TRUE(f.board.isEmpty());
}

// A phone photo far above the decoder's own allocation limit is decoded at the size it is placed
// at, in device pixels, and its copy stays for the board.
TEST(BoardPictures, ALargePhotoIsDecodedAtTheSizeShown) {
  struct Case {
    const char* name;
    QSize size;
    double ratio;
    QSize decoded;
  };
  // The photo is placed at 680 x 510 units, which at ratio 2 is 1360 x 1020 pixels. The small
  // picture would need 600 x 400 pixels at ratio 2 but has only 300 x 200, so its own size is
  // kept.
  const Case cases[] = {
      {"8000 x 6000 photo at ratio 2", {8000, 6000}, 2.0, {1360, 1020}},
      {"8000 x 6000 photo at ratio 1", {8000, 6000}, 1.0, {680, 510}},
      {"small picture at ratio 2 is not enlarged", {300, 200}, 2.0, {300, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardFixture f(QSizeF(1200, 800), c.ratio);
    QImage photo(c.size, QImage::Format_RGB888);
    photo.fill(QColor(200, 120, 40));
    const QString path = f.dir.filePath("photo.jpg");
    ASSERT_TRUE(photo.save(path, "JPEG", 60));
    photo = QImage();
    const auto result = await(f.board.insertPicture(path), std::chrono::seconds(30));
    ASSERT_TRUE(result.isOk()) << result.error()->toString();
    auto* picture = dynamic_cast<ImageRuntime*>(f.board.topElement());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->image().size(), c.decoded);
    // Held as a double so that the height below is not cut by integer division.
    const double width = std::min(c.size.width(), 680);
    EXPECT_EQ(picture->picture().dstRect,
              (Rect{100, 100, 100 + width, 100 + c.size.height() * width / c.size.width()}));
    EXPECT_EQ(QDir(f.store.imagesDirectory().value()).entryList(QDir::Files).size(), 1);
  }
}

TEST(BoardPictures, ACopyThatCannotBePlacedIsRemovedAtOnce) {
  BoardFixture f;
  QFile broken(f.dir.filePath("broken.png"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a picture");
  broken.close();
  // (A picture too large to decode is refused the same way: BoardPictureDecoding.)
  const QString paths[] = {broken.fileName()};
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    // The copy must be gone from the images directory by the time the error arrives, or each
    // refused file would leave an orphan behind.
    EXPECT_TRUE(await(f.board.insertPicture(path)).isError());
    EXPECT_TRUE(f.board.isEmpty());
    EXPECT_TRUE(QDir(f.store.imagesDirectory().value()).entryList(QDir::Files).isEmpty());
  }
}

// Quitting, a logout or a forced sign-out may take the board down while a picked picture is
// still copied in or decoded: the insertion then ends as closed and touches nothing of the board.
TEST(BoardPictures, ABoardDestroyedWhileAPictureIsPlacedIsLeftAlone) {
  for (const bool decoding : {false, true}) {
    SCOPED_TRACE(decoding ? "while decoding" : "while copying");
    QTemporaryDir dir;
    WhiteboardStore store(WhiteboardStore::Options{dir.path(), {}});
    auto board = std::make_unique<BoardController>(store);
    board->setCanvasSize(QSizeF(1200, 800));
    board->setEnabled(true);
    QImage photo(QSize(6000, 4000), QImage::Format_RGB888);
    photo.fill(QColor(200, 120, 40));
    const QString path = dir.filePath("photo.jpg");
    ASSERT_TRUE(photo.save(path, "JPEG", 60));
    const QDir images(store.imagesDirectory().value());
    auto inserting = board->insertPicture(path);
    // A file showing up in the store's images directory is the sign that the copying has reached
    // the disk; without this wait the board is destroyed straight after the call.
    if (decoding) {
      ASSERT_TRUE(solvane::testing::waitUntil(
          [&] { return !images.entryList(QDir::Files).isEmpty(); }, std::chrono::seconds(30)));
    }
    board.reset();
    // The insertion outlives the board here: it must still finish, with an error rather than a
    // hang, and without using the destroyed board to do so.
    const auto result = await(std::move(inserting), std::chrono::seconds(30));
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.error()->toString(), "StateError: The board was closed.");
  }
}

}  // namespace
}  // namespace solvane::whiteboard
