/*
 * Turns the JSON text of a board into sketch elements while the parser's events arrive. The
 * handler follows the nesting depth and records the values of one element's keys in a field set
 * that is reused for the next element. Because "runtimeType" may come last, a value is kept with
 * its kind and judged when the element's object closes, by the reading method for the named
 * variant; "points" entries are judged on arrival, both as stroke points and as eraser offsets. An
 * entry that fails drops the elements gathered so far, yet scanning goes on, since a later fault
 * of the text outranks it. The caller gets either the whole list or one error.
 */
#include "app/whiteboard/snapshot_reader.h"

#include "app/whiteboard/element_limits.h"
#include "app/whiteboard/element_read_error.h"
#include "app/whiteboard/plain_json_scanner.h"
#include "app/whiteboard/sketch_element_json.h"
#include "toolkit/core/json_reader.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace solvane::whiteboard {

namespace {

// The keys an element is read from; every other key is skipped.
enum class Key : std::uint8_t {
  closed,
  simulatePressure,
  points,
  size,
  dashed,
  strokeWidth,
  start,
  end,
  center,
  fillStyle,
  leftTop,
  rightBottom,
  dstRect,
  fileName,
  runtimeType,
  other,
};
// Key::other stands last, so its value is the number of named keys: closed is 0, runtimeType is
// 14, and the count is 15. Neither kKeyNames nor the field array has a slot for Key::other, so it
// must be ruled out before either is indexed.
constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::other);

// In the order of Key: keyNamed turns an index into a Key by a cast, and fail turns a Key back
// into its name. A key added to one list must be added at the same place in the other.
constexpr std::array<const char*, kKeyCount> kKeyNames = {
    "closed",  "simulatePressure", "points",      "size",
    "dashed",  "strokeWidth",      "start",       "end",
    "center",  "fillStyle",        "leftTop",     "rightBottom",
    "dstRect", "fileName",         "runtimeType",
};

// The comparison is exact, so a name in another case counts as Key::other and its value is
// ignored.
Key keyNamed(const std::string& name) {
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    if (name == kKeyNames[i]) return static_cast<Key>(i);
  }
  return Key::other;
}

// A key that did not appear is kept apart from one that holds null: optional values accept both,
// while required ones report an absent key as "missing" and null as the wrong kind.
enum class Kind : std::uint8_t { missing, null, boolean, number, string, array, object };

// A JSON value as far as the element's checks look at it: its kind, and a boolean's or
// number's value.
struct Scalar {
  Kind kind = Kind::missing;
  bool boolean = false;
  double number = 0;
};

// The last value of one key: a scalar, or an array with its length and first entries.
struct Field {
  Scalar value;
  // Counts all entries of the array, including those past the fourth that are not stored, so
  // length checks see the true length. Four slots are enough because the longest array read from a
  // field is dstRect.
  std::size_t size = 0;
  std::array<Scalar, 4> entries;
};

// Why a point entry cannot be read, as a stroke's point or as an eraser's offset.
enum class PointFault : std::uint8_t {
  none,
  notArray,
  tooFewEntries,
  notNumber,
  outOfRange,
  badPressure,
};

// The kind is tested first because a Scalar that is no number still carries number 0, which would
// pass the range test. The limit itself is accepted on both sides of zero.
PointFault numberFault(const Scalar& value) {
  if (value.kind != Kind::number) return PointFault::notNumber;
  if (!std::isfinite(value.number) || std::fabs(value.number) > kMaxCoordinate) {
    return PointFault::outOfRange;
  }
  return PointFault::none;
}

// Meant for notNumber and outOfRange alone; any other fault would get the range text, so callers
// sort those out first.
const char* numberFaultText(PointFault fault) {
  return fault == PointFault::notNumber ? "expected a number" : "number out of range";
}

// Raised while one element's fields are checked, and turned into an error at the boundary.
struct TypeFailure {
  std::string message;
};

// One element's keys, gathered while its object is scanned and checked once it is complete,
// in the same order as the reader of a JSON value checks them.
class ElementFields {
 public:
  // Runs when an element's object opens. Setting each field back to missing keeps a key of the
  // previous element from standing in for one this element lacks. The variant name is left alone,
  // as finishElement sets it before a reader runs.
  void clear() {
    for (Field& field : fields_) field = Field{};
    fileName_.clear();
    typeName_.clear();
    clearPoints();
  }

  // The key must not be Key::other, which would index one past the end of the array.
  Field& field(Key key) { return fields_[static_cast<std::size_t>(key)]; }
  const Field& field(Key key) const { return fields_[static_cast<std::size_t>(key)]; }
  std::string& fileName() { return fileName_; }
  std::string& typeName() { return typeName_; }

  // Also runs whenever a new value for "points" begins, so that a repeated key counts with its
  // last value: points and faults of the earlier one are forgotten together.
  void clearPoints() {
    points_.clear();
    strokeFault_ = PointFault::none;
    eraserFault_ = PointFault::none;
  }

  // One entry of "points": whether it is an array, its length and first entries.
  void addPoint(bool isArray, std::size_t size, const std::array<Scalar, 4>& entries) {
    // Once both readings have failed, further entries can change neither the result nor the
    // reported fault, which is the first of each reading.
    if (strokeFault_ != PointFault::none && eraserFault_ != PointFault::none) return;
    PointFault asStroke = PointFault::none;
    PointFault asEraser = PointFault::none;
    if (!isArray) {
      asStroke = asEraser = PointFault::notArray;
    } else {
      // With fewer than two entries the second test is skipped as well, because asEraser is
      // already set. The unused slots are therefore not mistaken for entries that are no numbers.
      asEraser = size < 2 ? PointFault::tooFewEntries : numberFault(entries[0]);
      if (asEraser == PointFault::none) asEraser = numberFault(entries[1]);
      // A stroke point needs what an offset needs and a third entry. So [1, 2] is a good offset
      // but has too few entries for a stroke, and ["a", 2, 0.5] fails both readings as not a
      // number.
      asStroke = size < 3 ? PointFault::tooFewEntries : asEraser;
    }
    std::optional<double> pressure;
    // The pressure matters to the stroke reading alone: [1, 2, "x"] is a bad stroke point and
    // still a good offset. For [1, 2, -0.5] the pressure becomes 0, and for [1, 2, null] it stays
    // empty.
    if (asStroke == PointFault::none) {
      const Scalar& p = entries[2];
      if (p.kind == Kind::number) {
        // A pressure that is not a number reads as none; a negative one as no pressure (0).
        if (std::isfinite(p.number)) pressure = p.number < 0 ? 0.0 : p.number;
      } else if (p.kind != Kind::null) {
        asStroke = PointFault::badPressure;
      }
    }
    if (strokeFault_ == PointFault::none) strokeFault_ = asStroke;
    if (eraserFault_ == PointFault::none) eraserFault_ = asEraser;
    // A point is kept while at least one reading is still without fault. After [1, 2] the stroke
    // reading has failed, but the points go on being gathered in case the element turns out to be
    // an eraser.
    if (strokeFault_ == PointFault::none || eraserFault_ == PointFault::none) {
      points_.push_back({entries[0].number, entries[1].number, pressure});
    }
  }

  // As in the other readers, the order of the checks decides which fault is reported when an
  // element has several.
  SketchElement readStroke() const {
    StrokeElement e;
    e.closed = closed();
    e.simulatePressure = requiredBool(Key::simulatePressure);
    // Must come before the fault is looked at: when "points" is absent or no array, nothing was
    // recorded and the fault is still none.
    requiredArray(Key::points, 0);
    if (strokeFault_ != PointFault::none) {
      static constexpr const char* kTexts[] = {"",
                                               "expected a point array",
                                               "a point needs three entries",
                                               "",
                                               "",
                                               "expected a number or null for the pressure"};
      // The index is the value of PointFault, so the texts follow its order. The blanks at 3 and 4
      // are notNumber and outOfRange, whose text comes from numberFaultText.
      const auto index = static_cast<std::size_t>(strokeFault_);
      fail(Key::points, index == 3 || index == 4 ? numberFaultText(strokeFault_) : kTexts[index]);
    }
    e.points = std::vector<PointVector>(points_.begin(), points_.end());
    return e;
  }

  SketchElement readEraser() const {
    EraserElement e;
    e.closed = closed();
    e.size = optionalWidth(Key::size, EraserElement::kDefaultSize);
    requiredArray(Key::points, 0);
    // No case falls through, because fail throws and does not return.
    switch (eraserFault_) {
      case PointFault::none: break;
      case PointFault::notArray: fail(Key::points, "expected an offset array");
      case PointFault::tooFewEntries: fail(Key::points, "an offset needs two entries");
      default: fail(Key::points, numberFaultText(eraserFault_));
    }
    std::vector<Offset> offsets;
    offsets.reserve(points_.size());
    for (const PointVector& p : points_) offsets.push_back({p.x, p.y});
    e.points = std::move(offsets);
    return e;
  }

  SketchElement readLine() const {
    LineElement e;
    e.closed = closed();
    e.dashed = optionalBool(Key::dashed, false);
    e.strokeWidth = optionalWidth(Key::strokeWidth, LineElement::kDefaultStrokeWidth);
    e.start = requiredOffset(Key::start);
    e.end = requiredOffset(Key::end);
    return e;
  }

  SketchElement readCircle() const {
    CircleElement e;
    e.closed = closed();
    e.strokeWidth = optionalWidth(Key::strokeWidth, CircleElement::kDefaultStrokeWidth);
    e.center = requiredOffset(Key::center);
    e.end = requiredOffset(Key::end);
    return e;
  }

  SketchElement readRectBoundsShape() const {
    RectBoundsShapeElement e;
    e.closed = closed();
    // Truncated toward zero, so 2.7 is looked up as code 2. requiredNumber has already refused
    // infinities and NaN, which could not be cast to an integer.
    const double code = std::trunc(requiredNumber(Key::fillStyle));
    const auto style = fillStyleFromCode(static_cast<long long>(code));
    if (!style) fail(Key::fillStyle, "no fill style has the code " + std::to_string(code));
    e.fillStyle = *style;
    e.leftTop = requiredOffset(Key::leftTop);
    e.rightBottom = requiredOffset(Key::rightBottom);
    const Rect area = Rect::spanning(e.leftTop, e.rightBottom);
    // Two corners that are each within the coordinate range can still lie too far apart, so the
    // span is checked on its own. A side of exactly kMaxGridSide passes.
    if (area.width() > kMaxGridSide || area.height() > kMaxGridSide) {
      fail(Key::rightBottom, "a grid is at most " + std::to_string(kMaxGridSide) + " on each side");
    }
    return e;
  }

  SketchElement readImage() const {
    ImageElement e;
    e.closed = closed();
    const Field& rect = requiredArray(Key::dstRect, 4);
    const double left = number(rect.entries[0], Key::dstRect);
    const double top = number(rect.entries[1], Key::dstRect);
    const double width = number(rect.entries[2], Key::dstRect);
    const double height = number(rect.entries[3], Key::dstRect);
    // A picture without area cannot be drawn, nor resized in proportion.
    if (width <= 0 || height <= 0) {
      fail(Key::dstRect, "a picture needs a positive width and height");
    }
    // The JSON holds left, top, width and height, while the element holds the four edges: [10, 20,
    // 30, 40] becomes left 10, top 20, right 40, bottom 60.
    e.dstRect = {left, top, left + width, top + height};
    // The kind is checked before the text is used, since fileName_ may still hold the string of an
    // earlier "fileName" that a later value of another kind replaced.
    const Kind name = field(Key::fileName).value.kind;
    if (name == Kind::missing) fail(Key::fileName, "missing");
    if (name != Kind::string) fail(Key::fileName, "expected a string");
    e.fileName = fileName_;
    if (!isBareFileName(e.fileName)) fail(Key::fileName, "not a bare file name");
    return e;
  }

  // Has to be called before a reader, as fail puts the name into its message. The pointer is kept,
  // not the text, so it must outlive the reading.
  void setVariant(const char* variant) { variant_ = variant; }

 private:
  [[noreturn]] void fail(Key key, const std::string& what) const {
    throw TypeFailure{std::string("SketchElement.") + variant_ + " \"" +
                      kKeyNames[static_cast<std::size_t>(key)] + "\": " + what};
  }

  bool closed() const {
    const Scalar& value = field(Key::closed).value;
    if (value.kind == Kind::missing || value.kind == Kind::null) return false;
    if (value.kind != Kind::boolean) fail(Key::closed, "expected a boolean or null");
    return value.boolean;
  }

  bool requiredBool(Key key) const {
    const Scalar& value = field(key).value;
    if (value.kind == Kind::missing) fail(key, "missing");
    if (value.kind != Kind::boolean) fail(key, "expected a boolean");
    return value.boolean;
  }

  bool optionalBool(Key key, bool fallback) const {
    const Scalar& value = field(key).value;
    if (value.kind == Kind::missing || value.kind == Kind::null) return fallback;
    if (value.kind != Kind::boolean) fail(key, "expected a boolean");
    return value.boolean;
  }

  double number(const Scalar& value, Key key) const {
    const PointFault fault = numberFault(value);
    if (fault != PointFault::none) fail(key, numberFaultText(fault));
    return value.number;
  }

  double requiredNumber(Key key) const {
    const Scalar& value = field(key).value;
    if (value.kind == Kind::missing) fail(key, "missing");
    return number(value, key);
  }

  double optionalNumber(Key key, double fallback) const {
    const Scalar& value = field(key).value;
    if (value.kind == Kind::missing || value.kind == Kind::null) return fallback;
    return number(value, key);
  }

  // A line's or ring's width or an eraser's size: painting one wider than kMaxStrokeWidth would
  // take Qt's stroker minutes.
  double optionalWidth(Key key, double fallback) const {
    // The fallback passes through the same range check as a value from the text. Zero and
    // kMaxStrokeWidth itself are accepted.
    const double width = optionalNumber(key, fallback);
    if (width < 0 || width > kMaxStrokeWidth) fail(key, "width out of range");
    return width;
  }

  // Callers may index the stored entries below minEntries, so minEntries must not exceed the four
  // that a Field stores.
  const Field& requiredArray(Key key, std::size_t minEntries) const {
    const Field& value = field(key);
    if (value.value.kind == Kind::missing) fail(key, "missing");
    if (value.value.kind != Kind::array) fail(key, "expected an array");
    if (value.size < minEntries) fail(key, "too few entries");
    return value;
  }

  // Entries after the second are ignored: [3, 4, 9] reads as (3, 4).
  Offset requiredOffset(Key key) const {
    const Field& value = field(key);
    if (value.value.kind == Kind::missing) fail(key, "missing");
    if (value.value.kind != Kind::array) fail(key, "expected an offset array");
    if (value.size < 2) fail(key, "an offset needs two entries");
    return {number(value.entries[0], key), number(value.entries[1], key)};
  }

  std::array<Field, kKeyCount> fields_;
  std::string fileName_;
  std::string typeName_;
  // The entries of "points" that can still be read, as a stroke's points (an eraser uses x, y).
  std::vector<PointVector> points_;
  PointFault strokeFault_ = PointFault::none;
  PointFault eraserFault_ = PointFault::none;
  const char* variant_ = "";
};

// The parser's events, turned into elements as they come. Containers are tracked by depth:
// 1 is inside the top-level array, 2 inside an element, 3 inside the value of one of its keys,
// 4 inside an entry of "points". Nothing deeper is looked at, only counted.
class SnapshotHandler {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return scalar({Kind::null, false, 0}); }
  bool boolean(bool v) { return scalar({Kind::boolean, v, 0}); }
  // Integers become doubles like all other numbers here, so one beyond 2^53 may be rounded.
  bool number_integer(number_integer_t v) {
    return scalar({Kind::number, false, static_cast<double>(v)});
  }
  bool number_unsigned(number_unsigned_t v) {
    return scalar({Kind::number, false, static_cast<double>(v)});
  }
  bool number_float(number_float_t v, const string_t& /*text*/) {
    return scalar({Kind::number, false, v});
  }
  bool string(string_t& v) {
    // The text is stored apart from the Field, which holds the kind alone. At depth 2 the string
    // is the direct value of the current key; strings nested deeper must not overwrite the names.
    if (depth_ == 2 && inElement_) {
      if (key_ == Key::fileName) fields_.fileName() = std::move(v);
      if (key_ == Key::runtimeType) fields_.typeName() = std::move(v);
    }
    return scalar({Kind::string, false, 0});
  }
  // JSON text has no binary values; the parser's handler interface asks for the method all the
  // same.
  bool binary(binary_t& /*v*/) { return scalar({Kind::object, false, 0}); }

  bool start_object(std::size_t /*size*/) { return open(Kind::object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*size*/) { return open(Kind::array); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    // Names inside a nested object are passed over, so key_ keeps naming the element's key whose
    // value is being read.
    if (depth_ == 2 && inElement_) key_ = keyNamed(name);
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& error) {
    // Answering false ends the parse as failed, and the kept text becomes the reported message.
    message_ = error.what();
    return false;
  }

  const std::string& message() const { return message_; }
  bool rootIsArray() const { return rootIsArray_; }
  std::vector<SketchElement>& elements() { return elements_; }

  // The first entry that could not be read, if any: its error, or its index when the error
  // quotes a "runtimeType" that is not a string.
  const AppErrorPtr& failure() const { return failure_; }
  std::optional<std::size_t> unionTypeEntry() const { return unionTypeEntry_; }

 private:
  bool failed() const { return failure_ != nullptr || unionTypeEntry_.has_value(); }

  void failEntry(AppErrorPtr error) {
    // The first failing entry is the one reported. Clearing inElement_ makes the remaining events
    // of this entry count for depth alone, and failed() keeps later entries from being read.
    if (!failed()) failure_ = std::move(error);
    elements_.clear();
    inElement_ = false;
  }

  bool scalar(const Scalar& value) {
    switch (depth_) {
      // A text that is a lone scalar ends up here; rootIsArray_ stays false and the caller reports
      // the type failure.
      case 0: break;
      case 1:
        if (rootIsArray_ && !failed()) {
          failEntry(makeAppError<ElementTypeError>("SketchElement: expected a JSON object"));
        }
        ++entries_;
        break;
      case 2:
        if (inElement_ && key_ != Key::other) {
          Field& field = fields_.field(key_);
          // The whole field is reset, not just its value, so that the size and entries of an
          // earlier array under the same key do not survive.
          field = Field{};
          field.value = value;
          if (key_ == Key::points) fields_.clearPoints();
        }
        break;
      case 3:
        if (inElement_ && key_ != Key::other) {
          if (key_ == Key::points) {
            // A bare value among the points, as in [[1, 2, null], 5], is a fault of both readings.
            // If "points" holds an object instead, its members are ignored and requiredArray
            // reports the kind.
            if (keyValue_ == Kind::array) fields_.addPoint(false, 0, {});
          } else {
            entry(fields_.field(key_), value);
          }
        }
        break;
      case 4:
        if (inPoint_) pointEntry(value);
        break;
      default: break;
    }
    return true;
  }

  bool open(Kind kind) {
    // depth_ counts the containers already open, so exactly kMaxJsonNesting of them may be nested
    // and the next one stops the parse.
    if (depth_ >= kMaxJsonNesting) {
      message_ = "the JSON text nests deeper than " + std::to_string(kMaxJsonNesting) + " levels";
      return false;
    }
    // depth_ is still that of the surrounding container here; it is raised after the switch. close
    // lowers it first, so both see the same number for the same container.
    switch (depth_) {
      case 0: rootIsArray_ = kind == Kind::array; break;
      case 1:
        if (rootIsArray_ && !failed()) {
          if (kind == Kind::object) {
            inElement_ = true;
            // Until the element's first key arrives, no key of the previous element may be
            // current.
            key_ = Key::other;
            fields_.clear();
          } else {
            failEntry(makeAppError<ElementTypeError>("SketchElement: expected a JSON object"));
          }
        }
        break;
      case 2:
        if (inElement_) {
          keyValue_ = kind;
          if (key_ != Key::other) {
            Field& field = fields_.field(key_);
            field = Field{};
            field.value.kind = kind;
            if (key_ == Key::points) fields_.clearPoints();
          }
        }
        break;
      case 3:
        if (inElement_ && key_ != Key::other) {
          if (key_ == Key::points) {
            if (keyValue_ == Kind::array) {
              if (kind == Kind::array) {
                // The entry is gathered in pointEntries_ and handed to addPoint when its array
                // closes, since its length is not known before.
                inPoint_ = true;
                pointSize_ = 0;
                pointEntries_ = {};
              } else {
                fields_.addPoint(false, 0, {});
              }
            }
          } else {
            entry(fields_.field(key_), {kind, false, 0});
          }
        }
        break;
      case 4:
        if (inPoint_) pointEntry({kind, false, 0});
        break;
      default: break;
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    switch (depth_) {
      case 1:
        // finishElement runs before the count is raised, because it uses entries_ as the index of
        // this very entry.
        if (inElement_) finishElement();
        ++entries_;
        break;
      case 3:
        // For [{"points": [[1, 2, null]]}] the depth rises to 4 inside the point and returns to 3
        // at its end, which is when the point is complete. Containers under other keys also return
        // to 3, so the flag is needed.
        if (inPoint_) {
          fields_.addPoint(true, pointSize_, pointEntries_);
          inPoint_ = false;
        }
        break;
      default: break;
    }
    return true;
  }

  // An entry of an array that is the value of one of the element's keys.
  void entry(Field& field, const Scalar& value) const {
    // The members of an object are no entries; without this test their values would be stored as
    // if the object were an array.
    if (keyValue_ != Kind::array) return;
    if (field.size < field.entries.size()) field.entries[field.size] = value;
    ++field.size;
  }

  void pointEntry(const Scalar& value) {
    if (pointSize_ < pointEntries_.size()) pointEntries_[pointSize_] = value;
    ++pointSize_;
  }

  void finishElement() {
    inElement_ = false;
    using Reader = SketchElement (ElementFields::*)() const;
    // Pairs each variant's name with its reading method. A variant without a row here is refused
    // as an invalid union type.
    static const std::pair<const char*, Reader> kReaders[] = {
        {StrokeElement::kRuntimeType, &ElementFields::readStroke},
        {EraserElement::kRuntimeType, &ElementFields::readEraser},
        {LineElement::kRuntimeType, &ElementFields::readLine},
        {CircleElement::kRuntimeType, &ElementFields::readCircle},
        {RectBoundsShapeElement::kRuntimeType, &ElementFields::readRectBoundsShape},
        {ImageElement::kRuntimeType, &ElementFields::readImage},
    };
    const Kind type = fields_.field(Key::runtimeType).value.kind;
    if (type == Kind::string) {
      const std::string& name = fields_.typeName();
      for (const auto& [variant, read] : kReaders) {
        if (name != variant) continue;
        fields_.setVariant(variant);
        try {
          SketchElement element = (fields_.*read)();
          const auto* stroke = element.as<StrokeElement>();
          const auto* eraser = element.as<EraserElement>();
          // A stroke or an eraser with more points than its limit is stored as several elements,
          // in the order the split gives them. The result can therefore be longer than the JSON
          // array, which is why entries are counted in entries_ and not by the size of elements_.
          if (stroke && stroke->points.size() > kMaxStrokePoints) {
            for (StrokeElement& piece : splitStroke(*stroke))
              elements_.emplace_back(std::move(piece));
          } else if (eraser && eraser->points.size() > kMaxEraserPoints) {
            for (EraserElement& piece : splitEraser(*eraser))
              elements_.emplace_back(std::move(piece));
          } else {
            elements_.push_back(std::move(element));
          }
        } catch (const TypeFailure& failure) {
          failEntry(makeAppError<ElementTypeError>(failure.message));
        }
        return;
      }
    }
    // An absent "runtimeType" is quoted as null, an unknown one by its own text. Other kinds go on
    // below, because their value was not kept.
    if (type == Kind::missing || type == Kind::string) {
      const std::string text = type == Kind::missing ? "null" : fields_.typeName();
      failEntry(makeAppError<ElementFormatError>("runtimeType", SketchElement::kTypeName,
                                                 "Invalid union type \"" + text + "\"!"));
      return;
    }
    // The error quotes the value as JSON, which is written out once the whole text is read.
    unionTypeEntry_ = entries_;
    elements_.clear();
  }

  int depth_ = 0;
  bool rootIsArray_ = false;
  bool inElement_ = false;
  Key key_ = Key::other;
  // The kind of the value of the element's current key.
  Kind keyValue_ = Kind::missing;
  // The "points" entry being read.
  bool inPoint_ = false;
  std::size_t pointSize_ = 0;
  std::array<Scalar, 4> pointEntries_;
  // Index in the top-level array of the entry being read. It goes on counting after a failure, but
  // the index saved in unionTypeEntry_ stays.
  std::size_t entries_ = 0;
  ElementFields fields_;
  std::vector<SketchElement> elements_;
  AppErrorPtr failure_;
  std::optional<std::size_t> unionTypeEntry_;
  std::string message_;
};

// The error for the entry at `index` whose "runtimeType" is not a string, quoting that value
// as JSON text. Only reached for a text that has been read whole without fault.
AppErrorPtr unionTypeError(std::string_view text, std::size_t index) {
  // The text is parsed a second time, now into a JSON value, to get at the one that was not kept.
  // A number 7 is quoted as "7", an array as "[1,2]"; if the value cannot be found, null is
  // quoted.
  auto json = readJson(text, kMaxJsonNesting);
  std::string quoted = "null";
  if (json.isOk() && json.value().is_array() && index < json.value().size()) {
    const auto& element = json.value()[index];
    const auto it = element.find("runtimeType");
    if (it != element.end()) {
      // Written without whitespace. Bytes that are not UTF-8 are replaced, since dump would
      // otherwise throw on them.
      quoted = it->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
  }
  return makeAppError<ElementFormatError>("runtimeType", SketchElement::kTypeName,
                                          "Invalid union type \"" + quoted + "\"!");
}

}  // namespace

Result<std::vector<SketchElement>> readSnapshotElements(std::string_view text) {
  using R = Result<std::vector<SketchElement>>;
  // A snapshot the store wrote is plain JSON, which the fast scanner reads; anything else (a
  // fault of the text above all) is read again by the full parser, whose faults and texts are
  // the ones reported.
  auto handler = std::make_unique<SnapshotHandler>();
  const PlainScan scan = PlainJsonScanner(text, *handler).scan();
  bool complete = scan == PlainScan::complete;
  std::string message = handler->message();
  if (scan == PlainScan::notPlain) {
    // A fresh handler is needed: the first may already hold elements, an open depth or a failure
    // from the part it was shown.
    handler = std::make_unique<SnapshotHandler>();
    try {
      // Strict parsing also refuses anything but whitespace after the top-level value. If the
      // parser throws, complete keeps the false it got from the scan.
      complete = nlohmann::json::sax_parse(text.begin(), text.end(), handler.get(),
                                           nlohmann::json::input_format_t::json, /*strict=*/true);
      message = handler->message();
    } catch (const nlohmann::json::exception& error) {
      message = error.what();
    }
  }
  // The order of these checks is the order of precedence: a fault of the text, then a top-level
  // value that is no array, then the first entry that failed.
  if (!complete) {
    return R::error(
        makeAppError<ElementFormatError>("", "", message.empty() ? "not a JSON text" : message));
  }
  if (!handler->rootIsArray()) {
    return R::error(makeAppError<ElementTypeError>("the board's elements: expected a JSON array"));
  }
  if (handler->failure()) return R::error(handler->failure());
  if (const auto index = handler->unionTypeEntry()) return R::error(unionTypeError(text, *index));
  return R::ok(std::move(handler->elements()));
}

}  // namespace solvane::whiteboard
