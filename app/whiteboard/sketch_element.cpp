/*
 * Answers questions about an element by visiting its variant: whether it is closed or empty, its
 * hash, its text and the rectangle it covers. It also cuts long strokes and erasers into shorter
 * ones. Point lists are read through shared helpers, so strokes and erasers follow the same rules
 * for bounds and splitting. Nothing here changes an element in place; splitting builds new values
 * that carry the original's other fields.
 */
#include "app/whiteboard/sketch_element.h"

#include "app/whiteboard/element_limits.h"
#include "app/whiteboard/number_text.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>

namespace solvane::whiteboard {

namespace {

// Merges several lambdas into one visitor whose call operators overload by variant type. There is
// no catch-all lambda in the visitors below, so a new variant fails to compile until each of them
// handles it.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Combines hashes in the manner of boost::hash_combine.
class Hasher {
 public:
  // The old seed is mixed in, so the order of the add calls matters: swapping two fields gives a
  // different sequence and, as a rule, another hash.
  Hasher& add(std::size_t h) {
    seed_ ^= h + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2);
    return *this;
  }
  // Since -0.0 == 0.0, both zeros are hashed as 0.0; otherwise two equal elements could get
  // different hashes and break lookups in hashed containers.
  Hasher& add(double v) { return add(std::hash<double>{}(v == 0 ? 0.0 : v)); }
  Hasher& add(bool v) { return add(static_cast<std::size_t>(v ? 1 : 2)); }
  Hasher& add(const Offset& o) { return add(o.dx).add(o.dy); }
  Hasher& add(const Rect& r) { return add(r.left).add(r.top).add(r.right).add(r.bottom); }
  Hasher& add(const PointVector& p) {
    add(p.x).add(p.y);
    // A missing pressure adds a fixed marker instead of nothing, so each point feeds three values
    // into the hash whether or not it has a pressure.
    return p.pressure ? add(*p.pressure) : add(static_cast<std::size_t>(0x5eed));
  }
  template <class T>
  Hasher& addList(const SharedList<T>& list) {
    // The length goes in first, so an empty list still leaves its mark on the seed.
    add(list.size());
    for (const T& item : list) add(item);
    return *this;
  }
  std::size_t value() const { return seed_; }

 private:
  std::size_t seed_ = 0;
};

std::string boolText(bool v) { return v ? "true" : "false"; }

template <class T>
std::string listText(const SharedList<T>& list) {
  std::string out = "[";
  bool first = true;
  for (const T& item : list) {
    if (!first) out += ", ";
    first = false;
    out += item.toString();
  }
  return out + "]";
}

// These two overloads let pointsBounds walk stroke points and eraser points with the same loop.
Offset asOffset(const PointVector& p) { return p.toOffset(); }
Offset asOffset(const Offset& o) { return o; }

template <class Points>
Rect pointsBounds(const Points& points, double grow) {
  // Without points the infinities below would never be replaced, so an empty list gets a default
  // Rect, without the margin.
  if (points.empty()) return {};
  double left = std::numeric_limits<double>::infinity();
  double top = left;
  double right = -left;
  double bottom = -left;
  // The limits start inverted, so the first point sets all four. For points (0, 0) and (100, 40)
  // they end as 0, 0, 100, 40 before the margin is added. A NaN coordinate compares false and
  // leaves the limit as it was.
  for (const auto& p : points) {
    const Offset o = asOffset(p);
    left = std::min(left, o.dx);
    top = std::min(top, o.dy);
    right = std::max(right, o.dx);
    bottom = std::max(bottom, o.dy);
  }
  return Rect{left, top, right, bottom}.inflated(grow);
}

// A distance that is not a number does not count as empty.
bool isTiny(double distance) { return distance < 1e-9; }

}  // namespace

// The generic lambda needs a field named closed in every variant struct.
bool SketchElement::closed() const {
  return std::visit([](const auto& e) { return e.closed; }, value_);
}

std::string SketchElement::runtimeType() const {
  return std::visit([](const auto& e) { return std::string(e.kRuntimeType); }, value_);
}

bool SketchElement::isEmpty() const {
  return std::visit(Overloaded{
                        [](const StrokeElement& e) { return e.points.empty(); },
                        [](const EraserElement& e) { return e.points.empty(); },
                        [](const LineElement& e) { return isTiny((e.end - e.start).distance()); },
                        [](const CircleElement& e) { return isTiny(e.radius()); },
                        [](const RectBoundsShapeElement& e) {
                          // The diagonal is measured, not the area: a grid 0 wide and 50 high has
                          // a distance of 50 and so is not empty.
                          return isTiny((e.rightBottom - e.leftTop).distance());
                        },
                        [](const ImageElement& e) { return e.dstRect.isEmpty(); },
                    },
                    value_);
}

std::size_t SketchElement::hash() const {
  Hasher h;
  // The variant's index separates kinds with like fields, such as a closed line and a closed ring.
  // The visitor then feeds in the fields that equality compares; a field left out would only cause
  // more collisions, but one that equality ignores would break the hash.
  h.add(value_.index());
  std::visit(Overloaded{
                 [&](const StrokeElement& e) {
                   h.add(e.closed).add(e.simulatePressure).addList(e.points);
                 },
                 [&](const EraserElement& e) { h.add(e.closed).add(e.size).addList(e.points); },
                 [&](const LineElement& e) {
                   h.add(e.closed).add(e.dashed).add(e.strokeWidth).add(e.start).add(e.end);
                 },
                 [&](const CircleElement& e) {
                   h.add(e.closed).add(e.strokeWidth).add(e.center).add(e.end);
                 },
                 [&](const RectBoundsShapeElement& e) {
                   h.add(e.closed)
                       .add(static_cast<std::size_t>(e.fillStyle))
                       .add(e.leftTop)
                       .add(e.rightBottom);
                 },
                 [&](const ImageElement& e) {
                   h.add(e.closed).add(e.dstRect).add(std::hash<std::string>{}(e.fileName));
                 },
             },
             value_);
  return h.value();
}

std::string SketchElement::toString() const {
  return std::visit(
      Overloaded{
          [](const StrokeElement& e) {
            return "SketchElement.stroke(closed: " + boolText(e.closed) +
                   ", simulatePressure: " + boolText(e.simulatePressure) +
                   ", points: " + listText(e.points) + ")";
          },
          [](const EraserElement& e) {
            return "SketchElement.eraser(closed: " + boolText(e.closed) +
                   ", size: " + doubleText(e.size) + ", points: " + listText(e.points) + ")";
          },
          [](const LineElement& e) {
            return "SketchElement.line(closed: " + boolText(e.closed) +
                   ", dashed: " + boolText(e.dashed) +
                   ", strokeWidth: " + doubleText(e.strokeWidth) +
                   ", start: " + e.start.toString() + ", end: " + e.end.toString() + ")";
          },
          [](const CircleElement& e) {
            return "SketchElement.circle(closed: " + boolText(e.closed) +
                   ", strokeWidth: " + doubleText(e.strokeWidth) +
                   ", center: " + e.center.toString() + ", end: " + e.end.toString() + ")";
          },
          [](const RectBoundsShapeElement& e) {
            // The namespace must be spelled out, because inside this member function a plain
            // toString finds the member and hides the free function for fill styles.
            return "SketchElement.rectBoundsShape(closed: " + boolText(e.closed) +
                   ", fillStyle: " + whiteboard::toString(e.fillStyle) +
                   ", leftTop: " + e.leftTop.toString() +
                   ", rightBottom: " + e.rightBottom.toString() + ")";
          },
          [](const ImageElement& e) {
            return "SketchElement.image(closed: " + boolText(e.closed) +
                   ", dstRect: " + e.dstRect.toString() + ", fileName: " + e.fileName + ")";
          },
      },
      value_);
}

namespace {

// Cuts an element into pieces of at most `maxPoints` points, each starting at the last point of
// the one before, with the element's other fields.
template <class Element>
std::vector<Element> splitByPoints(const Element& element, std::size_t maxPoints) {
  const std::size_t count = element.points.size();
  // An empty list also takes this way out, so the result holds at least one piece.
  if (count <= maxPoints) return {element};
  using Point = std::decay_t<decltype(*element.points.begin())>;
  std::vector<Element> pieces;
  // Stepping by maxPoints - 1 makes neighbours share a point, which keeps the path joined. With 10
  // points and a limit of 4 the pieces are 0-3, 3-6 and 6-9; the next start, 9, fails the test, so
  // no piece repeats just the last point. The limit must be at least 2, or the step would be 0 and
  // the loop would not end.
  for (std::size_t first = 0; first + 1 < count; first += maxPoints - 1) {
    const std::size_t end = std::min(count, first + maxPoints);
    Element piece = element;  // the points are shared, not copied
    piece.points = std::vector<Point>(element.points.begin() + static_cast<std::ptrdiff_t>(first),
                                      element.points.begin() + static_cast<std::ptrdiff_t>(end));
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

}  // namespace

std::vector<StrokeElement> splitStroke(const StrokeElement& stroke) {
  return splitByPoints(stroke, kMaxStrokePoints);
}

std::vector<EraserElement> splitEraser(const EraserElement& eraser) {
  return splitByPoints(eraser, kMaxEraserPoints);
}

// StrokeElement has no width field, so the margin is the same for every stroke, whereas erasers,
// lines and rings grow by half their own width.
Rect strokeBounds(const std::vector<PointVector>& points) { return pointsBounds(points, 10); }

Rect sketchElementBounds(const SketchElement& element) {
  return std::visit(
      Overloaded{
          [](const StrokeElement& e) { return strokeBounds(e.points.items()); },
          [](const EraserElement& e) { return pointsBounds(e.points, e.size / 2); },
          [](const LineElement& e) {
            return Rect::spanning(e.start, e.end).inflated(e.strokeWidth / 2);
          },
          [](const CircleElement& e) {
            // The square's side is twice the outer radius, as half the ring's width lies outside
            // its centre line: radius 50 and width 2 give 2 * (50 + 1) = 102.
            return Rect::centeredSquare(e.center, 2 * (e.radius() + e.strokeWidth / 2));
          },
          [](const RectBoundsShapeElement& e) { return Rect::spanning(e.leftTop, e.rightBottom); },
          [](const ImageElement& e) { return e.dstRect; },
      },
      element.value());
}

}  // namespace solvane::whiteboard
