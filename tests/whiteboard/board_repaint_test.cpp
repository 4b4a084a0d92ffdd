/*
 * Checks that partial repaints of a whiteboard during a stroke leave the same pixels as painting
 * the whole view. The path builders feed pointer positions to a parameterised test, which asks
 * LiveRepaint for a changed area after each move, paints only that area into a retained image and
 * compares the image with a fresh frame. An answer without an area means the whole view must be
 * repainted. A second test covers the cases that must give that answer.
 */
#include "app/whiteboard/board_repaint.h"

#include "tests/whiteboard/board_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <string>
#include <vector>

namespace solvane::whiteboard {
namespace {

using testing::BoardFixture;

constexpr QSizeF kCanvas(600, 400);

int differingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  }
  return count;
}

// Where two frames differ: how many pixels, and the first of them.
std::string difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  int count = 0;
  std::string first;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) == b.pixel(x, y)) continue;
      // The post-increment makes this true for the first mismatch only; the scan runs row by row,
      // so that is the leftmost one in the topmost differing row.
      if (count++ == 0) first = " first at " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  return std::to_string(count) + " pixels differ" + first;
}

// Ink, a writing grid and a picture under what the pointer does.
void underlay(BoardFixture& f) {
  f.draw(BoardTool::hanziGrid, {{20, 20}, {560, 380}});
  // The lines slope 30 down across the canvas; the last, k = 5, runs from y 330 to 360, still
  // inside the height of 400.
  for (int k = 0; k < 6; ++k) {
    f.draw(BoardTool::solidLine, {{10, 30.0 + 60 * k}, {590, 60.0 + 60 * k}});
  }
  f.draw(BoardTool::freehand, {{100, 300}, {140, 260}, {180, 310}, {240, 250}});
}

// The phase advances 0.3 radians a point, so a full wave takes about 21 points; step sets only how
// far apart they lie, which makes a stroke slow (1.5) or fast (14).
std::vector<QPointF> wave(QPointF from, int steps, double step, double amplitude) {
  std::vector<QPointF> points;
  for (int i = 0; i < steps; ++i) {
    points.emplace_back(from.x() + i * step, from.y() + amplitude * std::sin(i * 0.3));
  }
  return points;
}

std::vector<QPointF> spiral(QPointF center, int steps) {
  std::vector<QPointF> points;
  for (int i = 0; i < steps; ++i) {
    const double a = i * 0.25;
    // A turn takes about 25 points, in which the radius grows by about 30, so successive turns
    // pass near earlier ink without retracing it.
    points.emplace_back(center.x() + (5 + 1.2 * i) * std::cos(a),
                        center.y() + (5 + 1.2 * i) * std::sin(a));
  }
  return points;
}

std::vector<QPointF> zigzag(QPointF from, int steps, double width, double height) {
  std::vector<QPointF> points;
  for (int i = 0; i < steps; ++i) {
    // Odd points drop by height. With width 560 and 60 steps, x advances about 9.3 a point while y
    // jumps 200, giving long, steep segments.
    points.emplace_back(from.x() + i * width / steps, from.y() + (i % 2 ? height : 0));
  }
  return points;
}

// A tight scribble in one spot, then away from it.
std::vector<QPointF> dotThenLine(QPointF from) {
  std::vector<QPointF> points;
  for (int i = 0; i < 30; ++i) {
    // Cycles through six positions, three across and two down, five times over; i = 4 gives an
    // offset of (1, 1.5).
    points.emplace_back(from.x() + (i % 3), from.y() + ((i / 3) % 2) * 1.5);
  }
  for (int i = 1; i < 40; ++i) points.emplace_back(from.x() + 6 * i, from.y() + 2 * i);
  return points;
}

// The path's first point is the press and the rest are moves, so it must not be empty. The name
// becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct LiveCase {
  const char* name;
  BoardTool tool;
  double ratio;
  double scroll;
  std::vector<QPointF> path;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }

class LiveRepaintTest : public ::testing::TestWithParam<LiveCase> {};

// The view the canvas keeps, repainted only where each move changed it, is the full frame after
// every move.
TEST_P(LiveRepaintTest, RepaintingWhatAMoveChangedGivesTheFullFrame) {
  const LiveCase& c = GetParam();
  BoardFixture f(kCanvas, c.ratio);
  underlay(f);
  f.board.setScroll(c.scroll);
  f.board.setTool(c.tool);
  LiveRepaint live;
  ASSERT_FALSE(live.changed(f.board, false));
  QImage screen = f.frame(c.ratio);
  f.board.onPointerDown(BoardFixture::at(c.path.front().x(), c.path.front().y()));
  // A press yields no area, so the full frame taken next is the base that later partial repaints
  // build on.
  ASSERT_FALSE(live.changed(f.board, false));
  screen = f.frame(c.ratio);
  // A path of n points has n - 1 moves, and the final check lets one of them repaint everything:
  // 120 points need at least 118 partial repaints.
  int partial = 0;
  for (std::size_t i = 1; i < c.path.size(); ++i) {
    f.board.onPointerMove(BoardFixture::at(c.path[i].x(), c.path[i].y()));
    if (const auto area = live.changed(f.board, true)) {
      ++partial;
      QPainter painter(&screen);
      // The board is asked to paint the entire canvas, but the clip keeps pixels outside the area
      // as they were. An area that is too small therefore leaves stale pixels for the comparison
      // to find.
      painter.setClipRect(*area);
      f.board.paint(painter, kCanvas);
    } else {
      screen = f.frame(c.ratio);
    }
    // Full frames are compared on every third move and the last. Stale pixels from a move in
    // between stay on screen until something repaints them.
    if (i % 3 == 0 || i + 1 == c.path.size()) {
      const QImage full = f.frame(c.ratio);
      ASSERT_EQ(differingPixels(screen, full), 0)
          << "after move " << i << ": " << difference(screen, full);
    }
  }
  // Only the first moves of a stroke, if any, repaint the whole view.
  EXPECT_GE(partial, static_cast<int>(c.path.size()) - 2);
}

INSTANTIATE_TEST_SUITE_P(
    Board, LiveRepaintTest,
    ::testing::Values(
        LiveCase{"slow_wave_r1", BoardTool::freehand, 1, 0, wave({40, 200}, 120, 1.5, 20)},
        LiveCase{"slow_wave_r2", BoardTool::freehand, 2, 0, wave({40, 200}, 120, 1.5, 20)},
        LiveCase{"fast_wave_r2", BoardTool::freehand, 2, 0, wave({10, 150}, 40, 14, 60)},
        LiveCase{"spiral_r2", BoardTool::freehand, 2, 0, spiral({300, 200}, 120)},
        LiveCase{"zigzag_r2", BoardTool::freehand, 2, 0, zigzag({20, 100}, 60, 560, 200)},
        LiveCase{"dot_then_line_r2", BoardTool::freehand, 2, 0, dotThenLine({100, 100})},
        LiveCase{"scrolled_r2", BoardTool::freehand, 2, 0.05, wave({40, 200}, 60, 6, 40)},
        LiveCase{"eraser_r1", BoardTool::eraser, 1, 0, zigzag({20, 40}, 50, 560, 300)},
        LiveCase{"eraser_r2", BoardTool::eraser, 2, 0, zigzag({20, 40}, 50, 560, 300)},
        LiveCase{"slow_eraser_r2", BoardTool::eraser, 2, 0, wave({40, 200}, 80, 2, 30)}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LiveRepaint, OtherToolsAndChangesRepaintTheWholeView) {
  BoardFixture f(kCanvas);
  LiveRepaint live;
  f.board.setTool(BoardTool::solidLine);
  f.board.onPointerDown(BoardFixture::at(10, 10));
  EXPECT_FALSE(live.changed(f.board, false));
  f.board.onPointerMove(BoardFixture::at(100, 100));
  EXPECT_FALSE(live.changed(f.board, true));
  f.board.onPointerUp(BoardFixture::at(100, 100));
  EXPECT_FALSE(live.changed(f.board, false));

  f.board.setTool(BoardTool::freehand);
  f.board.onPointerDown(BoardFixture::at(10, 10));
  EXPECT_FALSE(live.changed(f.board, false));
  f.board.onPointerMove(BoardFixture::at(20, 10));
  const auto area = live.changed(f.board, true);
  ASSERT_TRUE(area);
  // The area must cover the segment just drawn, x 10 to 19 at y 10, yet stay far narrower than the
  // 600 wide canvas.
  EXPECT_TRUE(area->contains(QRect(10, 10, 10, 1)));
  EXPECT_LT(area->width(), 100);
  // A scroll in between: the whole view.
  f.board.setScroll(0.5);
  // Scrolling shifts everything on screen, so the area around the new segment alone would leave
  // the rest at its old position.
  f.board.onPointerMove(BoardFixture::at(30, 10));
  EXPECT_FALSE(live.changed(f.board, true));
}

}  // namespace
}  // namespace solvane::whiteboard
