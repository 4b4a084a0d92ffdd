#pragma once

#include "toolkit/core/result.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace solvane {

// Arrays and objects nested deeper than this are refused: a value is copied, compared and
// printed by recursion, so thousands of levels would exhaust the stack, and every level costs
// memory before the text is even complete. Our own JSON nests at most four levels.
inline constexpr int kMaxJsonNesting = 64;

// Reads a JSON text into a value that keeps its objects' keys in text order, in time linear in
// the text's length (parsing straight into `ordered_json` searches every earlier key of an
// object for each new key, which takes seconds for an object of tens of thousands of keys).
// A key given twice keeps its first position and its last value. Text that is not one JSON
// value (trailing content, invalid UTF-8, a number beyond the double range included) or that
// nests deeper than `maxNesting` gives a "FormatException".
Result<nlohmann::ordered_json> readJson(std::string_view text, int maxNesting = kMaxJsonNesting);

// The same into a value whose objects keep their keys sorted (`nlohmann::json`).
Result<nlohmann::json> readSortedJson(std::string_view text, int maxNesting = kMaxJsonNesting);

// Whether the value holds arrays and objects no deeper than `maxNesting` levels (a scalar is 0
// levels, `[]` is 1). Looked at without recursion, so it is safe on a value of any depth: ask it
// before copying or printing a value that did not come from `readJson`.
bool nestsWithin(const nlohmann::ordered_json& value, int maxNesting = kMaxJsonNesting);

}  // namespace solvane
