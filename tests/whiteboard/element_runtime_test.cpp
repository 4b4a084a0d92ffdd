/*
 * Checks the geometry and editing rules of single whiteboard elements, with no controller or
 * window. An element being drawn is created at the pointer-down point, changed by moves and then
 * finished, after which further edits must have no effect. Elements built straight from saved data
 * skip those steps and serve for paths, bounds and hit tests. Where a test runs a table,
 * SCOPED_TRACE names the failing row. Some tests also encode and decode a finished element, which
 * ties the limits on editing to what the reader accepts.
 */
#include "app/whiteboard/circle_runtime.h"
#include "app/whiteboard/eraser_runtime.h"
#include "app/whiteboard/image_runtime.h"
#include "app/whiteboard/line_runtime.h"
#include "app/whiteboard/rect_bounds_shape_runtime.h"
#include "app/whiteboard/sketch_element_json.h"
#include "app/whiteboard/stroke_runtime.h"

#include <QPainterPath>

#include "tests/whiteboard/printers.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace solvane::whiteboard {
namespace {

// The number of drawn pieces of a path: its line-to elements after a move-to.
int drawnSegments(const QPainterPath& path) {
  int segments = 0;
  for (int i = 0; i < path.elementCount(); ++i) {
    if (path.elementAt(i).isLineTo()) ++segments;
  }
  return segments;
}

// Each move-to begins a separate figure, so this tells how many figures make up an outline.
int subpaths(const QPainterPath& path) {
  int count = 0;
  for (int i = 0; i < path.elementCount(); ++i) {
    if (path.elementAt(i).isMoveTo()) ++count;
  }
  return count;
}

TEST(ElementRuntime, IdsAreUniqueAndIncreasing) {
  const auto a = LineRuntime::create(false, {0, 0});
  const auto b = CircleRuntime::create({0, 0});
  // The two elements are of different types, so the ids must come from one shared sequence.
  EXPECT_EQ(b->id(), a->id() + 1);
}

TEST(StrokeRuntime, KeepsTheLiveStrokeOutsideTheElementUntilFinished) {
  auto stroke = StrokeRuntime::create({{10, 10, 1.0}}, true);
  EXPECT_FALSE(stroke->closed());
  EXPECT_EQ(stroke->options().size(), 3);
  stroke->addPoints({{20, 10, 1.0}, {30, 12, 1.0}});
  // Added points are held beside the element: it still has its first point only, while points()
  // gives all three.
  EXPECT_EQ(stroke->stroke().points.size(), 1u);
  EXPECT_EQ(stroke->points().size(), 3u);
  // The bounds also wait for finish(). They cover just the first point with 10 on each side, 10 -
  // 10 = 0 to 10 + 10 = 20, although the live points already reach x = 30.
  EXPECT_EQ(stroke->bounds(), (Rect{0, 0, 20, 20}));

  stroke->finish();
  EXPECT_TRUE(stroke->closed());
  EXPECT_TRUE(stroke->options().complete());
  EXPECT_EQ(stroke->stroke().points.size(), 3u);
  EXPECT_EQ(stroke->path().fillRule(), Qt::WindingFill);

  // A finished stroke ignores further points, so the count stays at 3.
  stroke->addPoints({{40, 40, 1.0}});
  EXPECT_EQ(stroke->points().size(), 3u);
}

TEST(StrokeRuntime, FromASavedElementAndItsPath) {
  const StrokeRuntime plain(StrokeElement{true, false, {{5, 5, 0.5}}});
  // With the flag false there are two options, against three for the stroke above that was created
  // with true.
  EXPECT_EQ(plain.options().size(), 2);
  EXPECT_TRUE(plain.options().complete());
  // A single-point stroke keeps its point and has an outline.
  EXPECT_FALSE(plain.path().isEmpty());
  EXPECT_EQ(plain.stroke().points.size(), 1u);

  // A stroke without points must give an empty path rather than fail.
  const StrokeRuntime none(StrokeElement{true, false, {}});
  EXPECT_TRUE(none.path().isEmpty());
}

TEST(StrokeRuntime, HitTestUsesTheBoundsGrownByOne) {
  const StrokeRuntime stroke(StrokeElement{true, true, {{100, 100, 1.0}}});
  // Bounds (90, 90, 110, 110), grown by 1: up to 111.
  EXPECT_TRUE(stroke.overlaps({110.5, 100, 120, 101}).value());
  // Touching the grown edge at 111 is not an overlap.
  EXPECT_FALSE(stroke.overlaps({111, 100, 120, 101}).value());
}

TEST(LineRuntime, MovesItsEndUntilFinished) {
  auto line = LineRuntime::create(false, {5, 5});
  // Until the pointer moves, start and end coincide and the line counts as empty.
  EXPECT_TRUE(line->element().isEmpty());
  line->moveEnd({50, 5});
  EXPECT_EQ(line->line().end, (Offset{50, 5}));
  EXPECT_EQ(line->line().strokeWidth, 2);
  line->finish();
  // This move comes after finish(), so the end has to stay at 50.
  line->moveEnd({70, 5});
  EXPECT_EQ(line->line().end, (Offset{50, 5}));
  EXPECT_TRUE(line->closed());
}

TEST(LineRuntime, DashesStartAndEndDrawn) {
  struct Row {
    const char* name;
    double length;
    int drawn;
  };
  const Row rows[] = {
      {"50 long: 11 steps, 6 dashes", 50, 6},
      {"under 10 long: solid", 9.9, 1},
      {"exactly 10 long: 3 steps", 10, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const LineRuntime line(LineElement{true, true, 2, {0, 0}, {row.length, 0}});
    EXPECT_EQ(drawnSegments(line.path()), row.drawn);
    // The path must finish exactly at the line's end, so the last step is a dash and not a gap.
    const QPointF end = line.path().currentPosition();
    EXPECT_DOUBLE_EQ(end.x(), row.length);
  }
  // Dashes and gaps alternate, so only an odd number of steps has a dash at both ends. 50 / 5 = 10
  // is even and becomes 11: 6 dashes and 5 gaps. 64 / 4 = 16 becomes 17 in the same way.
  EXPECT_EQ(dashSteps(50, 5), 11);
  EXPECT_EQ(dashSteps(64, 4), 17);
  const LineRuntime solid(LineElement{true, false, 2, {0, 0}, {50, 0}});
  EXPECT_EQ(drawnSegments(solid.path()), 1);
}

TEST(LineRuntime, HitTestClipsTheSegmentWithAMarginOfOne) {
  struct Row {
    const char* name;
    Offset start;
    Offset end;
    Rect rect;
    bool hit;
  };
  // Growing the rectangle by 1 decides the close rows: a top of 0.5 becomes -0.5 and takes in the
  // line at y = 0, while 1.5 becomes 0.5 and misses it. The diagonal beside row lies inside the
  // line's bounding box, so comparing boxes alone would wrongly report a hit. The last row has no
  // length, and so no direction to calculate with.
  const Row rows[] = {
      {"within the margin", {0, 0}, {100, 0}, {10, 0.5, 20, 5}, true},
      {"beyond the margin", {0, 0}, {100, 0}, {10, 1.5, 20, 5}, false},
      {"past the end", {0, 0}, {100, 0}, {102, -5, 110, 5}, false},
      {"diagonal through", {0, 0}, {100, 100}, {40, 40, 60, 60}, true},
      {"diagonal beside", {0, 0}, {100, 100}, {60, 10, 80, 30}, false},
      {"vertical line", {5, 0}, {5, 100}, {0, 50, 4.5, 60}, true},
      {"a point", {5, 5}, {5, 5}, {0, 0, 10, 10}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The width of 20 plays no part in the hit test: a rectangle 1.5 away is missed although half
    // the width is 10.
    const LineRuntime line(LineElement{true, false, 20, row.start, row.end});
    EXPECT_EQ(line.overlaps(row.rect).value(), row.hit);
  }
}

TEST(CircleRuntime, RingHitTest) {
  const CircleRuntime circle(CircleElement{true, 2, {0, 0}, {50, 0}});
  struct Row {
    const char* name;
    Rect rect;
    bool hit;
  };
  // A ring is hit only if the rectangle's nearest point is not beyond it and its farthest is not
  // short of it. The small square has its corners about 2.8 from the centre and stays in the hole;
  // the large one contains the centre but has corners about 85 away, so it crosses the ring.
  const Row rows[] = {
      {"inside the hole", {-2, -2, 2, 2}, false},
      {"straddling the radius", {48, -2, 52, 2}, true},
      {"nearest point 53 away", {53, -2, 60, 2}, false},
      {"covering the whole ring", {-60, -60, 60, 60}, true},
      {"just within the outer margin", {51.5, -2, 60, 2}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(circle.overlaps(row.rect).value(), row.hit);
  }
  // The radius of 50 plus half the line width of 2.
  EXPECT_EQ(circle.bounds(), (Rect{-51, -51, 51, 51}));
  // Odd-even filling leaves the area within two nested outlines empty, which keeps the hole open.
  EXPECT_EQ(circle.path().fillRule(), Qt::OddEvenFill);
}

TEST(CircleRuntime, EditsFollowThePointer) {
  auto circle = CircleRuntime::create({10, 10});
  EXPECT_TRUE(circle->element().isEmpty());
  circle->moveEnd({13, 14});
  // The down point is the centre and the pointer lies on the circle: 3 across and 4 down give a
  // radius of 5.
  EXPECT_DOUBLE_EQ(circle->circle().radius(), 5);
  circle->finish();
  circle->moveEnd({30, 30});
  EXPECT_DOUBLE_EQ(circle->circle().radius(), 5);
}

TEST(RectBoundsShapeRuntime, SnapsToWholeRowsAndCells) {
  struct Row {
    const char* name;
    FillStyle style;
    Offset down;
    Offset up;
    // Rows are 64 high with 30 between them, so 150 holds one, as two would need 158. A height of
    // 300 holds three in 252, as four would need 346.
    long long rows;
    // Cells are 64 square with no gap: 150 / 64 gives 2 rows of them and 200 / 64 gives 3 columns.
    long long cellRows;
    long long cellColumns;
    // Fourlines keeps the dragged width and cuts only the height; hanziGrid cuts both. What
    // remains is measured from the upper left of the drag, wherever it began: the drag from (300,
    // 300) to (100, 150) ends at 100 + 192 = 292 and 150 + 128 = 278.
    RectBoundsShapeElement finished;
  };
  const Row rows[] = {
      {"fourlines 200 x 150",
       FillStyle::fourlines,
       {0, 0},
       {200, 150},
       1,
       2,
       3,
       {true, FillStyle::fourlines, {0, 0}, {200, 64}}},
      {"fourlines 300 high",
       FillStyle::fourlines,
       {10, 10},
       {210, 310},
       3,
       4,
       3,
       {true, FillStyle::fourlines, {10, 10}, {210, 262}}},
      {"hanziGrid 200 x 150",
       FillStyle::hanziGrid,
       {0, 0},
       {200, 150},
       1,
       2,
       3,
       {true, FillStyle::hanziGrid, {0, 0}, {192, 128}}},
      {"hanziGrid dragged up and left",
       FillStyle::hanziGrid,
       {300, 300},
       {100, 150},
       1,
       2,
       3,
       {true, FillStyle::hanziGrid, {100, 150}, {292, 278}}},
      {"fourlines 63 high is dropped",
       FillStyle::fourlines,
       {5, 5},
       {200, 68},
       0,
       0,
       3,
       {true, FillStyle::fourlines, {5, 5}, {5, 5}}},
      {"hanziGrid narrower than a cell is dropped",
       FillStyle::hanziGrid,
       {5, 5},
       {68, 200},
       2,
       3,
       0,
       {true, FillStyle::hanziGrid, {5, 5}, {5, 5}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto grid = RectBoundsShapeRuntime::create(row.style, row.down);
    grid->moveCorner(row.up);
    EXPECT_EQ(grid->grid().rightBottom, row.down);  // the element waits at the down point
    EXPECT_EQ(grid->rowCount(), row.rows);
    EXPECT_EQ(grid->cellRows(), row.cellRows);
    EXPECT_EQ(grid->cellColumns(), row.cellColumns);
    grid->finish();
    EXPECT_EQ(grid->grid(), row.finished);
    // A drag too small for one row or one cell collapses to a single point, and such an element
    // counts as empty.
    EXPECT_EQ(grid->element().isEmpty(), row.finished.leftTop == row.finished.rightBottom);
  }
}

TEST(RectBoundsShapeRuntime, ADragFarOffStopsAtTheLongestGridTheReaderTakes) {
  auto grid = RectBoundsShapeRuntime::create(FillStyle::hanziGrid, {100, 100});
  grid->moveCorner({1e6, -1e6});
  // Each axis is limited separately and keeps its direction, so the grid grows to the right and
  // upwards from the down point.
  EXPECT_EQ(grid->rect(), (Rect{100, 100 - kMaxGridSide, 100 + kMaxGridSide, 100}));
  grid->finish();
  const std::vector<SketchElement> board = {grid->element()};
  // Writing and reading the grid back proves that the longest one a drag can make is still
  // accepted when the board is loaded.
  const auto back = decodeSketchElements(encodeSketchElements(board));
  ASSERT_TRUE(back.isOk()) << back.toString();
  EXPECT_EQ(back.value(), board);
}

TEST(RectBoundsShapeRuntime, BoundsAndHitTestGrowTwice) {
  const RectBoundsShapeRuntime grid(
      RectBoundsShapeElement{true, FillStyle::hanziGrid, {0, 0}, {128, 64}});
  EXPECT_EQ(grid.rowCount(), 1);
  EXPECT_EQ(grid.cellColumns(), 2);
  EXPECT_EQ(grid.bounds(), (Rect{-1, -1, 129, 65}));
  // The bounds end at 129 and the hit test adds 1 more, so 129.5 is a hit, while 130 only touches
  // the edge.
  EXPECT_TRUE(grid.overlaps({129.5, 0, 140, 10}).value());
  EXPECT_FALSE(grid.overlaps({130, 0, 140, 10}).value());
}

TEST(ImageRuntime, GrabsHandlesBeforeTheInside) {
  const Rect d{100, 100, 400, 250};
  struct Row {
    const char* name;
    Offset p;
    ImageControlType control;
  };
  // The handles sit at the middle of each side and reach less than 20 in every direction, also
  // outside the picture, which is why (405, 175) grabs the right one. The inside takes in its left
  // and top edges but not its right and bottom ones, so the two corners differ.
  const Row rows[] = {
      {"19 below the top midpoint", {250, 119}, ImageControlType::topResize},
      {"exactly 20 below the top midpoint", {250, 120}, ImageControlType::drag},
      {"right handle", {405, 175}, ImageControlType::rightResize},
      {"bottom handle", {250, 260}, ImageControlType::bottomResize},
      {"left handle", {95, 175}, ImageControlType::leftResize},
      {"top-left corner is inside", {100, 100}, ImageControlType::drag},
      {"bottom-right corner is outside", {400, 250}, ImageControlType::none},
      {"far away", {0, 0}, ImageControlType::none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty QImage will do, as only the rectangle matters here. Each row gets a new picture, so
    // no grab carries over to the next.
    auto image = ImageRuntime::create(d, "a.png", QImage()).value();
    image->grab(row.p);
    EXPECT_EQ(image->control(), row.control);
  }
}

TEST(ImageRuntime, ResizesKeepTheAspectRatioAndAMinimumSize) {
  const Rect d{100, 100, 400, 250};
  struct Row {
    const char* name;
    Offset grab;
    // Dragging goes by the movement and resizing by the pointer position, so the resize rows leave
    // the movement empty.
    Offset movement;
    Offset p;
    Rect expected;
  };
  // The picture is twice as wide as high. Pulling the right handle to 250 makes it 150 wide and so
  // 75 high; pulling the bottom one to 400 makes it 300 high and so 600 wide. At 140 it would be
  // 40 x 20, which is too small, and the rectangle stays as it was.
  const Row rows[] = {
      {"right handle to 250", {400, 175}, {}, {250, 175}, {100, 100, 250, 175}},
      {"right handle to 140 is refused", {400, 175}, {}, {140, 175}, d},
      {"top handle keeps bottom and left", {250, 100}, {}, {250, 175}, {100, 175, 250, 250}},
      {"bottom handle", {250, 250}, {}, {250, 400}, {100, 100, 700, 400}},
      {"left handle keeps right and top", {100, 175}, {}, {250, 175}, {250, 100, 400, 175}},
      {"drag by the movement", {200, 200}, {10, -5}, {210, 195}, {110, 95, 410, 245}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto image = ImageRuntime::create(d, "a.png", QImage()).value();
    image->grab(row.grab);
    image->dragOrResize(row.movement, row.p);
    EXPECT_EQ(image->picture().dstRect, row.expected);
  }
}

TEST(ImageRuntime, PlacingKeepsTheSizeAskedForAndRefusesWhatCannotBeAPicture) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    Rect asked;
    // Empty where create() has to return an error instead of a picture.
    std::optional<Rect> placed;
  };
  // Placing sets no smallest size, so thin strips and small icons stay as asked. The longest side
  // is 20000: a height of 30000 is scaled by two thirds, and the width of 100 shrinks with it to
  // about 66.7.
  const Row rows[] = {
      {"as asked", {100, 100, 400, 250}, Rect{100, 100, 400, 250}},
      {"a wide strip stays thin", {0, 0, 680, 13.6}, Rect{0, 0, 680, 13.6}},
      {"a small icon stays small", {100, 100, 130, 120}, Rect{100, 100, 130, 120}},
      {"a picture 10000 times wider than high",
       {100, 100, 780, 100.068},
       Rect{100, 100, 780, 100.068}},
      {"beyond the longest side it is scaled down",
       {0, 0, 100, 30000},
       Rect{0, 0, 100 * (20000.0 / 30000), 20000}},
      {"no height", {0, 0, 680, 0}, std::nullopt},
      {"upside down", {0, 10, 680, 0}, std::nullopt},
      {"not a number", {0, 0, nan, 50}, std::nullopt},
      {"off the board", {2e6, 0, 2e6 + 100, 100}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto image = ImageRuntime::create(row.asked, "a.png", QImage());
    // This must stop the test on a mismatch, as value() is read next.
    ASSERT_EQ(image.isOk(), row.placed.has_value());
    if (row.placed) {
      EXPECT_EQ(image.value()->picture().dstRect, *row.placed);
    }
  }
}

TEST(ImageRuntime, NoEditMakesARectangleTheReaderRefuses) {
  // A picture 80 times wider than high, placed 640 × 8: stretching it by its top handle grows
  // it 80 times as wide as high.
  auto image = ImageRuntime::create({100, 100, 740, 108}, "thin.png", QImage()).value();
  ASSERT_EQ(image->picture().dstRect, (Rect{100, 100, 740, 108}));
  struct Row {
    const char* name;
    Offset grab;
    Offset movement;
    Offset p;
    Rect expected;
  };
  // In the second row the height would become 408 and the width 408 * 80 = 32640, over the limit
  // of 20000, so the edit is dropped as a whole rather than cut to fit.
  const Row rows[] = {
      {"up to 108 high and 8,640 wide", {420, 100}, {}, {420, 0}, {100, 0, 8740, 108}},
      {"beyond the longest side is refused", {4420, 0}, {}, {4420, -300}, {100, 0, 8740, 108}},
      {"a drag off the board is refused", {500, 50}, {2e6, 0}, {2e6, 50}, {100, 0, 8740, 108}},
      {"a drag on the board moves it", {500, 50}, {-50, 10}, {450, 60}, {50, 10, 8690, 118}},
  };
  // One picture goes through all the rows, so each grab is aimed at the rectangle the row before
  // left. After the first, the top handle is at (100 + 8740) / 2 = 4420.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    image->grab(row.grab);
    image->dragOrResize(row.movement, row.p);
    EXPECT_EQ(image->picture().dstRect, row.expected);
  }
  image->finish();
  const std::vector<SketchElement> board = {image->element()};
  const auto back = decodeSketchElements(encodeSketchElements(board));
  ASSERT_TRUE(back.isOk()) << back.toString();
  EXPECT_EQ(back.value(), board);
}

TEST(ImageRuntime, ATinyPictureFromAFileStaysFiniteAndCanBeMoved) {
  // An edit that would need to divide by its tiny height is refused instead of making a
  // rectangle beyond the board; one that keeps it finite is taken, and its hit area lets it be
  // dragged.
  ImageRuntime image(ImageElement{false, {0, 0, 680, 0.001}, "strip.png"}, QImage());
  image.grab({340, 0});
  ASSERT_EQ(image.control(), ImageControlType::topResize);
  // The width is 680000 times the height, so a height of 10.001 would ask for a width of about 6.8
  // million.
  image.dragOrResize({}, {340, -10});
  EXPECT_EQ(image.picture().dstRect, (Rect{0, 0, 680, 0.001}));
  // 40 away from the top handle at x = 340 and so out of its reach, which leaves the hit area to
  // take the grab.
  image.grab({300, 0});
  ASSERT_EQ(image.control(), ImageControlType::drag);
  image.dragOrResize({20, 30}, {320, 30});
  EXPECT_EQ(image.picture().dstRect, (Rect{20, 30, 700, 30 + 0.001}));
}

TEST(ImageRuntime, ASmallPictureIsDraggedFromItsHitArea) {
  auto image = ImageRuntime::create({0, 0, 30, 30}, "icon.png", QImage()).value();
  ASSERT_EQ(image->picture().dstRect, (Rect{0, 0, 30, 30}));
  // The hit area reaches 10 beyond this picture on each side, giving a small one more room to be
  // grabbed.
  EXPECT_EQ(image->hitArea(), (Rect{-10, -10, 40, 40}));
  // Beyond the picture, within its hit area and away from the handles.
  image->grab({38, 38});
  // The nearest handles, at (30, 15) and (15, 30), are both about 24 away and so out of reach.
  ASSERT_EQ(image->control(), ImageControlType::drag);
  image->dragOrResize({20, 30}, {58, 68});
  EXPECT_EQ(image->picture().dstRect, (Rect{20, 30, 50, 60}));
  image->grab({100, 100});
  EXPECT_EQ(image->control(), ImageControlType::none);
  // Its handle enlarges it; shrinking it further is refused.
  image->grab({50, 45});
  ASSERT_EQ(image->control(), ImageControlType::rightResize);
  // The right handle makes the picture 60 wide, and as it is square the height follows: 30 + 60 =
  // 90.
  image->dragOrResize({}, {80, 45});
  EXPECT_EQ(image->picture().dstRect, (Rect{20, 30, 80, 90}));
  image->grab({80, 60});
  // This would make it 40 wide. It is refused although the picture was placed at 30, because the
  // smallest size binds edits and not placing.
  image->dragOrResize({}, {60, 60});
  EXPECT_EQ(image->picture().dstRect, (Rect{20, 30, 80, 90}));
}

TEST(ImageRuntime, ClosedPicturesIgnoreEdits) {
  auto image = ImageRuntime::create({100, 100, 400, 250}, "a.png", QImage()).value();
  image->finish();
  image->grab({200, 200});
  // Grabbing a closed picture takes no control, so the drag that follows has nothing to act on.
  EXPECT_EQ(image->control(), ImageControlType::none);
  image->dragOrResize({10, 10}, {210, 210});
  EXPECT_EQ(image->picture().dstRect, (Rect{100, 100, 400, 250}));
  // The hit test adds 1 around the picture: 400.5 lies within the edge at 401, while a rectangle
  // starting at 401 only touches it.
  EXPECT_TRUE(image->overlaps({400.5, 100, 410, 110}).value());
  EXPECT_FALSE(image->overlaps({401, 100, 410, 110}).value());
}

TEST(EraserRuntime, ATapIsOneSegmentAndFinishesWithTwoPoints) {
  auto eraser = EraserRuntime::create({50, 50});
  ASSERT_EQ(eraser->segments().size(), 1u);
  const EraserSegment& tap = eraser->segments()[0];
  EXPECT_EQ(tap.from(), tap.to());
  EXPECT_EQ(subpaths(tap.path()), 1);
  // The eraser reaches 15 around the point, so a tap at 50 covers 35 to 65.
  EXPECT_EQ(tap.path().boundingRect(), QRectF(35, 35, 30, 30));
  eraser->finish();
  // A tap is a segment whose two ends are equal, and finishing writes out both of them.
  EXPECT_EQ(eraser->eraser().points.items(), (std::vector<Offset>{{50, 50}, {50, 50}}));
  EXPECT_TRUE(eraser->closed());
}

TEST(EraserRuntime, AddsSegmentsWhileOpen) {
  auto eraser = EraserRuntime::create({0, 0});
  const auto segment = eraser->addPoint({100, 0});
  ASSERT_TRUE(segment.has_value());
  EXPECT_EQ(segment->from(), (Offset{0, 0}));
  // The ends at 0 and 100 are each extended by 15. The hit test adds no further margin, so 114 is
  // a hit and 115 is not.
  EXPECT_EQ(segment->bounds(), (Rect{-15, -15, 115, 15}));
  // Winding fill keeps the places where the three figures overlap filled.
  EXPECT_EQ(segment->path().fillRule(), Qt::WindingFill);
  EXPECT_EQ(subpaths(segment->path()), 3);
  EXPECT_TRUE(segment->overlaps({114, 0, 120, 5}));
  EXPECT_FALSE(segment->overlaps({115, 0, 120, 5}));
  eraser->addPoint({100, 100});
  eraser->finish();
  // The first segment is the pointer-down tap, so the first point appears twice.
  EXPECT_EQ(eraser->eraser().points.items(),
            (std::vector<Offset>{{0, 0}, {0, 0}, {100, 0}, {100, 100}}));
  // Once finished, the eraser hands back no segment for a new point.
  EXPECT_FALSE(eraser->addPoint({5, 5}).has_value());

  const EraserRuntime restored(EraserElement{true, 30, {{0, 0}, {10, 0}, {20, 0}}});
  // A saved eraser gets no extra tap segment: three points make two segments, and no points make
  // none.
  EXPECT_EQ(restored.segments().size(), 2u);
  const EraserRuntime empty(EraserElement{false, 30, {}});
  EXPECT_TRUE(empty.segments().empty());
}

TEST(EraserRuntime, RefusesDirectHitTests) {
  const auto eraser = EraserRuntime::create({0, 0});
  const auto result = eraser->overlaps({0, 0, 10, 10});
  ASSERT_TRUE(result.isError());
  // The call reports an error rather than a plain false, so a caller cannot take it for a miss.
  // Searching for the text leaves room for whatever toString() puts around it.
  EXPECT_NE(result.error()->toString().find(
                "EraserRuntime does not support overlaps directly. Use EraserSegment.overlaps "
                "instead."),
            std::string::npos);
}

}  // namespace
}  // namespace solvane::whiteboard
