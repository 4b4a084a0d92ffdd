/*
 * Builds rectangles from points and writes offsets and rectangles as text.
 */
#include "app/whiteboard/geometry.h"

#include "app/whiteboard/number_text.h"

#include <algorithm>
#include <cmath>

namespace solvane::whiteboard {

double Offset::distance() const { return std::hypot(dx, dy); }

std::string Offset::toString() const {
  return "Offset(" + doubleText(dx) + ", " + doubleText(dy) + ")";
}

// Takes the corners in any order: (5, 1) and (2, 7) give left 2, top 1, right 5, bottom 7. Equal
// coordinates give a side of zero.
Rect Rect::spanning(const Offset& a, const Offset& b) {
  return {std::min(a.dx, b.dx), std::min(a.dy, b.dy), std::max(a.dx, b.dx), std::max(a.dy, b.dy)};
}

Rect Rect::centeredSquare(const Offset& center, double side) {
  const double half = side / 2;
  return {center.dx - half, center.dy - half, center.dx + half, center.dy + half};
}

std::string Rect::toString() const {
  return "Rect(" + doubleText(left) + ", " + doubleText(top) + ", " + doubleText(right) + ", " +
         doubleText(bottom) + ")";
}

}  // namespace solvane::whiteboard
