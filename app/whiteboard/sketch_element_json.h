#pragma once

#include "app/whiteboard/element_limits.h"
#include "app/whiteboard/sketch_element.h"
#include "toolkit/core/json_reader.h"
#include "toolkit/core/result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace solvane::whiteboard {

using Json = nlohmann::ordered_json;

// Texts whose arrays and objects nest deeper than this are refused as not readable JSON.
inline constexpr int kMaxNesting = kMaxJsonNesting;

// The JSON form of one element, keys in their fixed order with "runtimeType" last.
Json sketchElementToJson(const SketchElement& element);

// Reads one element. Failures are an ElementFormatError (unknown "runtimeType") or an
// ElementTypeError (everything else).
Result<SketchElement> sketchElementFromJson(const Json& json);

// Reads a JSON array of elements, in order, with the streaming reader (readSnapshotElements):
// no JSON value of the whole text is built. Text that is not JSON, or nests deeper than
// kMaxNesting, is a format failure; a top-level value that is not an array, or an entry that is
// not an object, a type failure; otherwise the first entry that cannot be read fails as
// sketchElementFromJson fails on it.
Result<std::vector<SketchElement>> decodeSketchElements(std::string_view text);

// Compact JSON text (no whitespace) of the elements, in order.
std::string encodeSketchElements(const std::vector<SketchElement>& elements);

// Whether a picture name is a bare file name inside the pictures directory: not empty, no path
// separator, no "..", not ".".
bool isBareFileName(std::string_view name);

}  // namespace solvane::whiteboard
