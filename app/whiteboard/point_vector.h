#pragma once

#include "app/whiteboard/geometry.h"

#include <optional>
#include <string>

namespace solvane::whiteboard {

// A point of a pen stroke with its optional input pressure. It is also an offset (dx = x,
// dy = y): against a plain Offset only x and y are compared; against another PointVector the
// pressures must match too.
struct PointVector {
  static constexpr const char* kTypeName = "PointVector";

  double x = 0;
  double y = 0;
  std::optional<double> pressure;

  friend bool operator==(const PointVector&, const PointVector&) = default;
  friend bool operator==(const PointVector& a, const Offset& b) {
    return a.x == b.dx && a.y == b.dy;
  }

  Offset toOffset() const { return {x, y}; }
  static PointVector fromOffset(const Offset& o) { return {o.dx, o.dy, std::nullopt}; }

  PointVector operator-() const { return {-x, -y, pressure}; }
  // Sum: x and y added; the pressure is this point's, or the other's when this has none.
  PointVector operator+(const PointVector& b) const;
  PointVector operator+(const Offset& b) const { return {x + b.dx, y + b.dy, pressure}; }
  // Difference: x and y subtracted; the pressure is the other's, or this one's when it has none.
  PointVector operator-(const PointVector& b) const;
  PointVector operator-(const Offset& b) const { return {x - b.dx, y - b.dy, pressure}; }
  // Scaling by a number keeps the pressure.
  PointVector operator*(double k) const { return {x * k, y * k, pressure}; }

  double length() const;
  double lengthSquared() const { return x * x + y * y; }

  std::string toString() const;
};

// The vector arithmetic of the freehand outline.
PointVector perpendicular(const PointVector& a);
PointVector unit(const PointVector& a);
PointVector rotatedAbout(const PointVector& a, const PointVector& center, double angle);
PointVector addScaled(const PointVector& a, const PointVector& b, double k);
PointVector lerp(const PointVector& a, const PointVector& b, double t);
PointVector withPressure(const PointVector& a, std::optional<double> pressure);
double dot(const PointVector& a, const PointVector& b);

}  // namespace solvane::whiteboard
