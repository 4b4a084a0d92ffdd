/*
 * Converts elements to and from JSON and checks what it reads. Writing visits the variant and adds
 * its keys in a fixed order. Reading looks up runtimeType in a table of reader functions, and each
 * of these pulls its fields through an ElementReader, which checks type and range. A bad field
 * throws a TypeFailure that sketchElementFromJson catches and turns into an error Result, so a
 * reader function must be called from inside that try block.
 */
#include "app/whiteboard/sketch_element_json.h"

#include "app/whiteboard/element_read_error.h"
#include "app/whiteboard/snapshot_reader.h"

#include <cmath>
#include <optional>

namespace solvane::whiteboard {

namespace {

constexpr const char* kRuntimeTypeKey = "runtimeType";

// Raised inside this file only, and turned into an error Result at its boundary.
struct TypeFailure {
  // Holds the full text shown in the error, already naming the variant and the key.
  std::string message;
};

Json offsetToJson(const Offset& o) { return Json::array({o.dx, o.dy}); }

Json pointToJson(const PointVector& p) {
  Json point = Json::array({p.x, p.y});
  // A missing pressure is written as null, so a point has three entries in every case, which is
  // the least that the point reader accepts.
  point.push_back(p.pressure ? Json(*p.pressure) : Json(nullptr));
  return point;
}

// Reads the fields of one element object; every failure names the variant and the key.
class ElementReader {
 public:
  ElementReader(const Json& object, const char* variant) : object_(object), variant_(variant) {}

  // Answers null only for an absent key. A key holding JSON null gives a valid pointer, which lets
  // callers tell the two apart. The pointer leads into object_ and must not outlive it.
  const Json* find(const char* key) const {
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  // Being noreturn, this ends the caller's path, so the checks below can use the pointer right
  // after testing it.
  [[noreturn]] void fail(const std::string& key, const std::string& what) const {
    throw TypeFailure{std::string("SketchElement.") + variant_ + " \"" + key + "\": " + what};
  }

  // Absent and null both read as open; any other type than a boolean is an error.
  bool closed() const {
    const Json* value = find("closed");
    if (!value || value->is_null()) return false;
    if (!value->is_boolean()) fail("closed", "expected a boolean or null");
    return value->get<bool>();
  }

  // Unlike closed and optionalBool, this rejects null as well, since null is not a boolean.
  bool requiredBool(const char* key) const {
    const Json* value = find(key);
    if (!value) fail(key, "missing");
    if (!value->is_boolean()) fail(key, "expected a boolean");
    return value->get<bool>();
  }

  bool optionalBool(const char* key, bool fallback) const {
    const Json* value = find(key);
    if (!value || value->is_null()) return fallback;
    if (!value->is_boolean()) fail(key, "expected a boolean");
    return value->get<bool>();
  }

  // Integers pass too and are converted. The limit is inclusive and applies to the absolute value,
  // so every number read through here is finite and bounded, which later casts and sums rely on.
  double number(const Json& value, const std::string& key) const {
    if (!value.is_number()) fail(key, "expected a number");
    const double v = value.get<double>();
    if (!std::isfinite(v) || std::fabs(v) > kMaxCoordinate) fail(key, "number out of range");
    return v;
  }

  double requiredNumber(const char* key) const {
    const Json* value = find(key);
    if (!value) fail(key, "missing");
    return number(*value, key);
  }

  // The fallback is returned as it is, without the range check that a stored number goes through.
  double optionalNumber(const char* key, double fallback) const {
    const Json* value = find(key);
    if (!value || value->is_null()) return fallback;
    return number(*value, key);
  }

  // A line's or ring's width or an eraser's size: painting one wider than kMaxStrokeWidth would
  // take Qt's stroker minutes.
  double optionalWidth(const char* key, double fallback) const {
    // Zero and exactly kMaxStrokeWidth are both allowed. The fallback passes the same test, so a
    // default must lie within the range too.
    const double width = optionalNumber(key, fallback);
    if (width < 0 || width > kMaxStrokeWidth) fail(key, "width out of range");
    return width;
  }

  // Checks only the least number of entries. Callers that read fixed positions, such as dstRect
  // with four, may index up to minEntries - 1; further entries are ignored.
  const Json& requiredArray(const char* key, std::size_t minEntries) const {
    const Json* value = find(key);
    if (!value) fail(key, "missing");
    if (!value->is_array()) fail(key, "expected an array");
    if (value->size() < minEntries) fail(key, "too few entries");
    return *value;
  }

  Offset offset(const Json& value, const std::string& key) const {
    if (!value.is_array()) fail(key, "expected an offset array");
    // Entries after the second are ignored rather than rejected.
    if (value.size() < 2) fail(key, "an offset needs two entries");
    return {number(value[0], key), number(value[1], key)};
  }

  Offset requiredOffset(const char* key) const {
    const Json* value = find(key);
    if (!value) fail(key, "missing");
    return offset(*value, key);
  }

  PointVector point(const Json& value, const std::string& key) const {
    if (!value.is_array()) fail(key, "expected a point array");
    if (value.size() < 3) fail(key, "a point needs three entries");
    PointVector p{number(value[0], key), number(value[1], key), std::nullopt};
    // The pressure skips number(), so it has no upper limit here, and a value that is not finite
    // does not fail the whole element as a coordinate would.
    const Json& pressure = value[2];
    if (pressure.is_null()) return p;
    if (!pressure.is_number()) fail(key, "expected a number or null for the pressure");
    const double v = pressure.get<double>();
    // A pressure that is not a number reads as none; a negative one as no pressure at all (0).
    if (std::isfinite(v)) p.pressure = v < 0 ? 0.0 : v;
    return p;
  }

 private:
  // A reference, not a copy: the JSON object must outlive the reader.
  const Json& object_;
  const char* variant_;
};

SketchElement readStroke(const ElementReader& r) {
  StrokeElement e;
  e.closed = r.closed();
  e.simulatePressure = r.requiredBool("simulatePressure");
  const Json& array = r.requiredArray("points", 0);
  std::vector<PointVector> points;
  points.reserve(array.size());
  for (const Json& entry : array) points.push_back(r.point(entry, "points"));
  // The finished vector is moved into a new shared list. It has to be complete by now, because the
  // list cannot change afterwards.
  e.points = std::move(points);
  return e;
}

SketchElement readEraser(const ElementReader& r) {
  EraserElement e;
  e.closed = r.closed();
  // Older or shorter input without a size, or with a null one, gets the default size.
  e.size = r.optionalWidth("size", EraserElement::kDefaultSize);
  const Json& array = r.requiredArray("points", 0);
  std::vector<Offset> points;
  points.reserve(array.size());
  for (const Json& entry : array) points.push_back(r.offset(entry, "points"));
  e.points = std::move(points);
  return e;
}

SketchElement readLine(const ElementReader& r) {
  LineElement e;
  e.closed = r.closed();
  // Only the two end points are required of a line; closed, dashed and strokeWidth fall back when
  // absent or null.
  e.dashed = r.optionalBool("dashed", false);
  e.strokeWidth = r.optionalWidth("strokeWidth", LineElement::kDefaultStrokeWidth);
  e.start = r.requiredOffset("start");
  e.end = r.requiredOffset("end");
  return e;
}

SketchElement readCircle(const ElementReader& r) {
  CircleElement e;
  e.closed = r.closed();
  e.strokeWidth = r.optionalWidth("strokeWidth", CircleElement::kDefaultStrokeWidth);
  e.center = r.requiredOffset("center");
  e.end = r.requiredOffset("end");
  return e;
}

SketchElement readRectBoundsShape(const ElementReader& r) {
  RectBoundsShapeElement e;
  e.closed = r.closed();
  // Fractions are cut off toward zero, so 1.9 reads as code 1. The cast to an integer comes after
  // requiredNumber has bounded the value; an unknown code then fails instead of falling back to a
  // style.
  const double code = std::trunc(r.requiredNumber("fillStyle"));
  const auto style = fillStyleFromCode(static_cast<long long>(code));
  if (!style) r.fail("fillStyle", "no fill style has the code " + std::to_string(code));
  e.fillStyle = *style;
  e.leftTop = r.requiredOffset("leftTop");
  e.rightBottom = r.requiredOffset("rightBottom");
  // The size is checked on the rectangle spanned by both corners, so neither corner alone decides
  // it. A side of exactly kMaxGridSide passes.
  const Rect area = Rect::spanning(e.leftTop, e.rightBottom);
  if (area.width() > kMaxGridSide || area.height() > kMaxGridSide) {
    r.fail("rightBottom", "a grid is at most " + std::to_string(kMaxGridSide) + " on each side");
  }
  return e;
}

SketchElement readImage(const ElementReader& r) {
  ImageElement e;
  e.closed = r.closed();
  const Json& rect = r.requiredArray("dstRect", 4);
  const double left = r.number(rect[0], "dstRect");
  const double top = r.number(rect[1], "dstRect");
  const double width = r.number(rect[2], "dstRect");
  const double height = r.number(rect[3], "dstRect");
  // A picture without area cannot be drawn, nor resized in proportion.
  if (width <= 0 || height <= 0) r.fail("dstRect", "a picture needs a positive width and height");
  // The file holds left, top, width and height, while Rect holds edges: [10, 20, 100, 50] becomes
  // left 10, top 20, right 110, bottom 70. Writing turns the edges back into a size.
  e.dstRect = {left, top, left + width, top + height};
  const Json* name = r.find("fileName");
  if (!name) r.fail("fileName", "missing");
  if (!name->is_string()) r.fail("fileName", "expected a string");
  e.fileName = name->get<std::string>();
  if (!isBareFileName(e.fileName)) r.fail("fileName", "not a bare file name");
  return e;
}

AppErrorPtr unionTypeError(const Json* runtimeType) {
  // The offending value is quoted in the message: a missing key as null, a string as its text,
  // anything else as compact JSON. The replace handler keeps dump from throwing on invalid UTF-8.
  const std::string text = runtimeType == nullptr ? "null"
                           : runtimeType->is_string()
                               ? runtimeType->get<std::string>()
                               : runtimeType->dump(-1, ' ', false, Json::error_handler_t::replace);
  return makeAppError<ElementFormatError>(kRuntimeTypeKey, SketchElement::kTypeName,
                                          "Invalid union type \"" + text + "\"!");
}

}  // namespace

// Refuses separators of both kinds, a null character and two dots anywhere, so "a.png" passes
// while "x/a.png" and "a..png" do not. The single dot is refused only as the whole name.
bool isBareFileName(std::string_view name) {
  return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

Json sketchElementToJson(const SketchElement& element) {
  Json json = Json::object();
  std::visit(
      [&json](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        // Json keeps keys in the order they are inserted, so the order of these assignments is the
        // order in the file: closed first, the variant's own fields next and runtimeType last.
        json["closed"] = e.closed;
        if constexpr (std::is_same_v<T, StrokeElement>) {
          json["simulatePressure"] = e.simulatePressure;
          Json points = Json::array();
          // Reserves in the underlying array, so a long stroke does not make it grow again and
          // again.
          points.get_ref<Json::array_t&>().reserve(e.points.size());
          for (const PointVector& p : e.points) points.push_back(pointToJson(p));
          json["points"] = std::move(points);
        } else if constexpr (std::is_same_v<T, EraserElement>) {
          json["size"] = e.size;
          Json points = Json::array();
          for (const Offset& p : e.points) points.push_back(offsetToJson(p));
          json["points"] = std::move(points);
        } else if constexpr (std::is_same_v<T, LineElement>) {
          json["dashed"] = e.dashed;
          json["strokeWidth"] = e.strokeWidth;
          json["start"] = offsetToJson(e.start);
          json["end"] = offsetToJson(e.end);
        } else if constexpr (std::is_same_v<T, CircleElement>) {
          json["strokeWidth"] = e.strokeWidth;
          json["center"] = offsetToJson(e.center);
          json["end"] = offsetToJson(e.end);
        } else if constexpr (std::is_same_v<T, RectBoundsShapeElement>) {
          json["fillStyle"] = fillStyleCode(e.fillStyle);
          json["leftTop"] = offsetToJson(e.leftTop);
          json["rightBottom"] = offsetToJson(e.rightBottom);
        } else {
          json["dstRect"] =
              Json::array({e.dstRect.left, e.dstRect.top, e.dstRect.width(), e.dstRect.height()});
          json["fileName"] = e.fileName;
        }
        json[kRuntimeTypeKey] = T::kRuntimeType;
      },
      element.value());
  return json;
}

Result<SketchElement> sketchElementFromJson(const Json& json) {
  if (!json.is_object()) {
    return Result<SketchElement>::error(
        makeAppError<ElementTypeError>("SketchElement: expected a JSON object"));
  }
  const auto typeIt = json.find(kRuntimeTypeKey);
  const Json* runtimeType = typeIt == json.end() ? nullptr : &*typeIt;
  using Reader = SketchElement (*)(const ElementReader&);
  // A variant missing from this table can be written but not read back; its name would end in the
  // union type error below.
  static const std::pair<const char*, Reader> kReaders[] = {
      {StrokeElement::kRuntimeType, &readStroke},
      {EraserElement::kRuntimeType, &readEraser},
      {LineElement::kRuntimeType, &readLine},
      {CircleElement::kRuntimeType, &readCircle},
      {RectBoundsShapeElement::kRuntimeType, &readRectBoundsShape},
      {ImageElement::kRuntimeType, &readImage},
  };
  if (runtimeType && runtimeType->is_string()) {
    // The reference points into json and stays valid for the search, as nothing changes json
    // meanwhile.
    const auto& name = runtimeType->get_ref<const std::string&>();
    for (const auto& [variant, read] : kReaders) {
      if (name != variant) continue;
      // Only TypeFailure is caught, so other exceptions, such as a failed allocation, pass through
      // to the caller.
      try {
        return Result<SketchElement>::ok(read(ElementReader(json, variant)));
      } catch (const TypeFailure& failure) {
        return Result<SketchElement>::error(makeAppError<ElementTypeError>(failure.message));
      }
    }
  }
  // Reached when runtimeType is absent, is not a string or matches no name in the table.
  return Result<SketchElement>::error(unionTypeError(runtimeType));
}

Json SketchElement::toJson() const { return sketchElementToJson(*this); }

Result<SketchElement> SketchElement::fromJson(const Json& json) {
  return sketchElementFromJson(json);
}

Result<std::vector<SketchElement>> decodeSketchElements(std::string_view text) {
  return readSnapshotElements(text);
}

std::string encodeSketchElements(const std::vector<SketchElement>& elements) {
  Json array = Json::array();
  array.get_ref<Json::array_t&>().reserve(elements.size());
  for (const SketchElement& element : elements) array.push_back(sketchElementToJson(element));
  // An indent of -1 gives one line without extra spaces. Invalid UTF-8, say in a file name, is
  // replaced instead of making dump throw, so one bad string does not stop the whole list from
  // being encoded.
  return array.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace solvane::whiteboard
