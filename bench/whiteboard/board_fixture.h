#pragma once

#include "app/whiteboard/sketch_element.h"

#include <cstdint>
#include <vector>

namespace solvane::whiteboard::bench {

// The shape of a generated board.
struct BoardShape {
  int strokes = 2000;
  int pointsPerStroke = 150;
  int erasers = 100;
  int grids = 30;
  int pictures = 5;
};

// A handwriting-like board: strokes are random walks of 2 to 3 unit steps inside 150 x 150
// cells laid out over a 1080-wide board, with full-precision coordinates and pressures.
std::vector<SketchElement> makeBoard(std::uint32_t seed, const BoardShape& shape);

// One stroke of the same kind.
std::vector<PointVector> makeStrokePoints(std::uint32_t seed, int points);

}  // namespace solvane::whiteboard::bench
