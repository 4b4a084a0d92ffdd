#pragma once

#include "app/whiteboard/board_types.h"
#include "app/whiteboard/geometry.h"
#include "app/whiteboard/point_vector.h"
#include "app/whiteboard/shared_list.h"
#include "toolkit/core/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <variant>

namespace solvane::whiteboard {

// A freehand pen line; with simulatePressure the outline derives pressure from the speed.
struct StrokeElement {
  static constexpr const char* kRuntimeType = "stroke";
  bool closed = false;
  bool simulatePressure = false;
  SharedList<PointVector> points;
  friend bool operator==(const StrokeElement&, const StrokeElement&) = default;
};

// An eraser path of width `size` through the points.
struct EraserElement {
  static constexpr const char* kRuntimeType = "eraser";
  static constexpr double kDefaultSize = 30;
  bool closed = false;
  double size = kDefaultSize;
  SharedList<Offset> points;
  friend bool operator==(const EraserElement&, const EraserElement&) = default;
};

// A straight line, solid or dashed.
struct LineElement {
  static constexpr const char* kRuntimeType = "line";
  static constexpr double kDefaultStrokeWidth = 2;
  bool closed = false;
  bool dashed = false;
  double strokeWidth = kDefaultStrokeWidth;
  Offset start;
  Offset end;
  friend bool operator==(const LineElement&, const LineElement&) = default;
};

// A ring around `center` through `end`.
struct CircleElement {
  static constexpr const char* kRuntimeType = "circle";
  static constexpr double kDefaultStrokeWidth = 2;
  bool closed = false;
  double strokeWidth = kDefaultStrokeWidth;
  Offset center;
  Offset end;
  double radius() const { return (end - center).distance(); }
  friend bool operator==(const CircleElement&, const CircleElement&) = default;
};

// A writing grid filling the rectangle spanned by the two corners.
struct RectBoundsShapeElement {
  static constexpr const char* kRuntimeType = "rectBoundsShape";
  bool closed = false;
  FillStyle fillStyle = FillStyle::hanziGrid;
  Offset leftTop;
  Offset rightBottom;
  friend bool operator==(const RectBoundsShapeElement&, const RectBoundsShapeElement&) = default;
};

// A picture drawn into dstRect; fileName is a bare name in the pictures directory.
struct ImageElement {
  static constexpr const char* kRuntimeType = "image";
  bool closed = false;
  Rect dstRect;
  std::string fileName;
  friend bool operator==(const ImageElement&, const ImageElement&) = default;
};

// One thing on the board: an immutable value of one of six variants. An edit makes a new value.
class SketchElement {
 public:
  static constexpr const char* kTypeName = "SketchElement";
  using Variant = std::variant<StrokeElement, EraserElement, LineElement, CircleElement,
                               RectBoundsShapeElement, ImageElement>;

  SketchElement(StrokeElement e) : value_(std::move(e)) {}  // NOLINT: each variant is an element.
  SketchElement(EraserElement e) : value_(std::move(e)) {}  // NOLINT
  SketchElement(LineElement e) : value_(e) {}               // NOLINT
  SketchElement(CircleElement e) : value_(e) {}             // NOLINT
  SketchElement(RectBoundsShapeElement e) : value_(e) {}    // NOLINT
  SketchElement(ImageElement e) : value_(std::move(e)) {}   // NOLINT

  const Variant& value() const { return value_; }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value_);
  }

  bool closed() const;
  // The variant's name, as written to files; it never takes part in equality.
  std::string runtimeType() const;
  // Whether the element has nothing to show.
  bool isEmpty() const;

  // The JSON form (keys in their fixed order) and its reader; see sketch_element_json.h.
  nlohmann::ordered_json toJson() const;
  static Result<SketchElement> fromJson(const nlohmann::ordered_json& json);

  friend bool operator==(const SketchElement&, const SketchElement&) = default;
  std::size_t hash() const;
  std::string toString() const;

 private:
  Variant value_;
};

// The rectangle that an element covers.
Rect sketchElementBounds(const SketchElement& element);
// A stroke of more than kMaxStrokePoints points as strokes of at most that many, each starting
// at the last point of the one before; a shorter stroke as it is.
std::vector<StrokeElement> splitStroke(const StrokeElement& stroke);
// An eraser of more than kMaxEraserPoints points as erasers of at most that many, each starting
// at the last point of the one before, so together they hold the same capsules in the same
// order; a shorter eraser as it is.
std::vector<EraserElement> splitEraser(const EraserElement& eraser);
// What a stroke through these points covers (its element's bounds).
Rect strokeBounds(const std::vector<PointVector>& points);

}  // namespace solvane::whiteboard

template <>
struct std::hash<solvane::whiteboard::SketchElement> {
  std::size_t operator()(const solvane::whiteboard::SketchElement& e) const { return e.hash(); }
};
