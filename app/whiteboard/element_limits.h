#pragma once

#include "app/whiteboard/geometry.h"

#include <cstddef>
#include <optional>

class QPainter;

namespace solvane::whiteboard {

// Bounds that every element keeps, whether it was drawn on the board or read from a file. The
// reader refuses what lies beyond them and the edits clamp or refuse, so nothing a pupil can
// draw is refused when the board is loaded again. A board is a few thousand units across.

// Coordinates and sizes beyond this magnitude are refused: absurd values would make tiles and
// exports explode.
inline constexpr double kMaxCoordinate = 1e6;

// A resize never takes a side of a picture below this (below it, its handles overlap); a picture
// placed smaller, as a small or thin one is, keeps its size and is grabbed within a hit area of
// at least this size. No side of a picture is larger than the largest side.
inline constexpr double kMinPictureSide = 50;
inline constexpr double kMaxPictureSide = 20000;

// The widest line or circle ring and the largest eraser: the board draws them 2 and 30 wide.
inline constexpr double kMaxStrokeWidth = 1000;

// The most points one stroke holds: about a minute and a half of unbroken writing. A longer
// stroke, drawn or read, goes on as a new stroke from its last point, so that no stroke costs
// more than this to outline and bake.
inline constexpr std::size_t kMaxStrokePoints = 10000;

// The most points one eraser read from a file holds: the board takes a point at most once per
// move of a unit or more, so this is about a minute of rubbing out without lifting the pen. A
// longer eraser goes on as a new eraser from its last point; together they erase with the very
// capsules of the whole one, in its order, so the board looks the same, and no one element
// costs more than this to restore or draw into the picture.
inline constexpr std::size_t kMaxEraserPoints = 5000;

// The longest side of a writing grid, so that a grid holds at most about 24,000 cells.
inline constexpr double kMaxGridSide = 10000;

// Whether every edge of the rectangle is finite and within kMaxCoordinate.
bool isWithinBoard(const Rect& rect);

// A picture's rectangle from its top-left corner and size: a side longer than the largest is
// scaled down together with the other one, keeping the picture's proportions. None when the
// size is not finite and positive, or when the result is not a picture rectangle.
std::optional<Rect> fitPictureRect(double left, double top, double width, double height);

// Whether the rectangle can hold a picture: within the board, each side positive and at most the
// largest side.
bool isPictureRect(const Rect& rect);

// The part of the board that painting can reach: the painter's clip and its device, mapped to
// board coordinates. A recording device without a clip (a QPicture) reaches everywhere.
Rect paintedArea(const QPainter& painter);

}  // namespace solvane::whiteboard
