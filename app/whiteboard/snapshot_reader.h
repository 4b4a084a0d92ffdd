#pragma once

#include "app/whiteboard/sketch_element.h"
#include "toolkit/core/result.h"

#include <string_view>
#include <vector>

namespace solvane::whiteboard {

// Reads a board's snapshot, a JSON array of elements, straight into elements as the text is
// scanned, without building a JSON value of the whole board first. It accepts and refuses
// exactly what reading the text as JSON and then each entry as an element does, with the same
// failures and texts:
// - text that is not one JSON value, or nests deeper than kMaxJsonNesting, is an
//   ElementFormatError, wherever in the text the fault lies;
// - otherwise the first entry (in order) that cannot be read decides: an unknown or missing
//   "runtimeType" is an ElementFormatError, anything else an ElementTypeError; a top-level value
//   that is not an array is an ElementTypeError.
// A key given twice counts with its last value. A stroke of more than kMaxStrokePoints points
// goes on as further strokes (see splitStroke), an eraser of more than kMaxEraserPoints as
// further erasers (see splitEraser).
Result<std::vector<SketchElement>> readSnapshotElements(std::string_view text);

}  // namespace solvane::whiteboard
