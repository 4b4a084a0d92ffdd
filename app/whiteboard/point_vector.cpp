/*
 * Arithmetic on stroke points that may lack a pressure. Sums, differences and lerp fall back to
 * whichever pressure is there, rotation keeps the point's own, and perpendicular, unit and
 * addScaled drop it, their results being plain vectors.
 */
#include "app/whiteboard/point_vector.h"

#include "app/whiteboard/number_text.h"

#include <cmath>

namespace solvane::whiteboard {

namespace {

bool isUsable(double v) { return std::isfinite(v); }

double mix(double u, double v, double t) { return u == v ? u : u * (1 - t) + v * t; }

}  // namespace

PointVector PointVector::operator+(const PointVector& b) const {
  return {x + b.x, y + b.y, pressure ? pressure : b.pressure};
}

PointVector PointVector::operator-(const PointVector& b) const {
  // The order is the reverse of operator+: here b's pressure comes first.
  return {x - b.x, y - b.y, b.pressure ? b.pressure : pressure};
}

double PointVector::length() const { return std::hypot(x, y); }

std::string PointVector::toString() const {
  return "PointVector(" + doubleText(x) + ", " + doubleText(y) + ", " +
         (pressure ? doubleText(*pressure) : std::string("null")) + ")";
}

PointVector perpendicular(const PointVector& a) { return {a.y, -a.x, std::nullopt}; }

PointVector unit(const PointVector& a) {
  const double len = a.length();
  // A zero vector has no direction; dividing by its length would give NaN.
  if (len == 0) return {0, 0, std::nullopt};
  return {a.x / len, a.y / len, std::nullopt};
}

PointVector rotatedAbout(const PointVector& a, const PointVector& center, double angle) {
  const double s = std::sin(angle);
  const double c = std::cos(angle);
  // The point is moved so that center is the origin, turned, and moved back.
  const double px = a.x - center.x;
  const double py = a.y - center.y;
  return {px * c - py * s + center.x, px * s + py * c + center.y, a.pressure};
}

PointVector addScaled(const PointVector& a, const PointVector& b, double k) {
  return {a.x + b.x * k, a.y + b.y * k, std::nullopt};
}

PointVector lerp(const PointVector& a, const PointVector& b, double t) {
  std::optional<double> pressure;
  // With one pressure missing, the other serves for both ends and the result is constant over t.
  if (a.pressure || b.pressure) {
    const double pa = a.pressure ? *a.pressure : *b.pressure;
    const double pb = b.pressure ? *b.pressure : *a.pressure;
    pressure = mix(pa, pb, t);
  }
  // A point with a non-finite coordinate is replaced whole by the other one, while the pressure
  // stays mixed; if both are unusable, b is returned.
  if (!isUsable(a.x) || !isUsable(a.y)) return {b.x, b.y, pressure};
  if (!isUsable(b.x) || !isUsable(b.y)) return {a.x, a.y, pressure};
  return {mix(a.x, b.x, t), mix(a.y, b.y, t), pressure};
}

PointVector withPressure(const PointVector& a, std::optional<double> pressure) {
  return {a.x, a.y, pressure};
}

double dot(const PointVector& a, const PointVector& b) { return a.x * b.x + a.y * b.y; }

}  // namespace solvane::whiteboard
