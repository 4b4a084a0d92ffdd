/*
 * Generates repeatable synthetic boards for the benchmarks from a seeded random generator. One
 * random walk, confined to a single cell, supplies the points of strokes and erasers alike, while
 * grids and pictures are placed by arithmetic alone. The generator's state runs on through the
 * whole board, so adding an eraser changes every stroke after it, but changing the grids or
 * pictures does not.
 */
#include "bench/whiteboard/board_fixture.h"

#include <cmath>
#include <random>
#include <string>

namespace solvane::whiteboard::bench {

namespace {

constexpr double kCell = 150;
constexpr int kCellsPerRow = 7;

std::vector<PointVector> walk(std::mt19937& random, double left, double top, int count) {
  std::uniform_real_distribution<double> step(2, 3);
  std::uniform_real_distribution<double> turn(-0.6, 0.6);
  std::uniform_real_distribution<double> pressure(0.3, 1.0);
  std::vector<PointVector> points;
  points.reserve(count);
  double x = left + kCell / 2;
  double y = top + kCell / 2;
  double heading = 0;
  for (int i = 0; i < count; ++i) {
    points.push_back({x, y, pressure(random)});
    heading += turn(random);
    const double s = step(random);
    // At a cell edge the clamp shortens the step, possibly to nothing, so neighbouring points can
    // coincide.
    x = std::clamp(x + std::cos(heading) * s, left, left + kCell);
    y = std::clamp(y + std::sin(heading) * s, top, top + kCell);
  }
  return points;
}

}  // namespace

std::vector<PointVector> makeStrokePoints(std::uint32_t seed, int points) {
  std::mt19937 random(seed);
  return walk(random, 0, 0, points);
}

std::vector<SketchElement> makeBoard(std::uint32_t seed, const BoardShape& shape) {
  std::mt19937 random(seed);
  std::vector<SketchElement> board;
  board.reserve(shape.strokes + shape.erasers + shape.grids + shape.pictures);
  auto cellOrigin = [](int index) {
    // Rows wrap after 40, so cells repeat every 280 indices: index 300 is column 6, row 42 % 40 =
    // 2, at (900, 300).
    return Offset{(index % kCellsPerRow) * kCell, (index / kCellsPerRow % 40) * kCell};
  };
  // Grids must stay first: strokesAndGrids inserts its underlay at index shape.grids.
  for (int g = 0; g < shape.grids; ++g) {
    const Offset o = cellOrigin(g * 3);
    RectBoundsShapeElement grid;
    grid.closed = true;
    grid.fillStyle = g % 2 ? FillStyle::fourlines : FillStyle::hanziGrid;
    grid.leftTop = o;
    grid.rightBottom = o + Offset{640, 256};
    board.emplace_back(grid);
  }
  for (int p = 0; p < shape.pictures; ++p) {
    const Offset o = cellOrigin(p * 11);
    ImageElement picture;
    picture.closed = true;
    picture.dstRect = {o.dx, o.dy, o.dx + 680, o.dy + 510};
    picture.fileName =
        "1700000000" + std::to_string(100 + p) + "_12345" + std::to_string(p) + ".png";
    board.emplace_back(std::move(picture));
  }
  for (int s = 0; s < shape.strokes; ++s) {
    const Offset o = cellOrigin(s);
    StrokeElement stroke;
    stroke.closed = true;
    stroke.simulatePressure = true;
    stroke.points = walk(random, o.dx, o.dy, shape.pointsPerStroke);
    board.emplace_back(std::move(stroke));
    // With 2000 strokes and 100 erasers one follows strokes 19, 39 and so on; max keeps the
    // divisor above zero when erasers outnumber strokes.
    const int eraserEvery = shape.erasers > 0 ? std::max(1, shape.strokes / shape.erasers) : 0;
    if (eraserEvery > 0 && s % eraserEvery == eraserEvery - 1) {
      std::vector<Offset> points;
      // Starts at the centre of the stroke's own cell, so it meets that stroke's ink.
      for (const PointVector& p : walk(random, o.dx, o.dy, 20)) points.push_back(p.toOffset());
      EraserElement eraser;
      eraser.closed = true;
      eraser.points = std::move(points);
      board.emplace_back(std::move(eraser));
    }
  }
  return board;
}

}  // namespace solvane::whiteboard::bench
