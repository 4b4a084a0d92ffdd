#pragma once

#include <QPointF>
#include <QRectF>

#include <string>

namespace solvane::whiteboard {

// A pair of doubles in board coordinates (logical units, y downwards). Equality is exact.
struct Offset {
  double dx = 0;
  double dy = 0;

  friend bool operator==(const Offset&, const Offset&) = default;
  Offset operator+(const Offset& o) const { return {dx + o.dx, dy + o.dy}; }
  Offset operator-(const Offset& o) const { return {dx - o.dx, dy - o.dy}; }
  Offset operator*(double k) const { return {dx * k, dy * k}; }
  Offset operator/(double k) const { return {dx / k, dy / k}; }
  double distance() const;
  double distanceSquared() const { return dx * dx + dy * dy; }
  QPointF toQPointF() const { return {dx, dy}; }
  std::string toString() const;
};

// A rectangle by its four edges. Equality is exact.
struct Rect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  friend bool operator==(const Rect&, const Rect&) = default;

  static Rect spanning(const Offset& a, const Offset& b);
  static Rect centeredSquare(const Offset& center, double side);

  double width() const { return right - left; }
  double height() const { return bottom - top; }
  bool isEmpty() const { return left >= right || top >= bottom; }
  Rect inflated(double delta) const {
    return {left - delta, top - delta, right + delta, bottom + delta};
  }
  Offset topCenter() const { return {(left + right) / 2, top}; }
  Offset centerRight() const { return {right, (top + bottom) / 2}; }
  Offset bottomCenter() const { return {(left + right) / 2, bottom}; }
  Offset centerLeft() const { return {left, (top + bottom) / 2}; }
  // Half-open containment: the left and top edges are inside, the right and bottom are not.
  bool contains(const Offset& p) const {
    return p.dx >= left && p.dx < right && p.dy >= top && p.dy < bottom;
  }
  // Strict overlap: rectangles that only touch do not overlap.
  bool overlaps(const Rect& r) const {
    return left < r.right && right > r.left && top < r.bottom && bottom > r.top;
  }
  QRectF toQRectF() const { return QRectF(QPointF(left, top), QPointF(right, bottom)); }
  std::string toString() const;
};

}  // namespace solvane::whiteboard
