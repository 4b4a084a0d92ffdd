/*
 * Turns the board's enums and feature flags into text, integer codes, a hash and JSON. The fill
 * style codes are mapped in both directions, while the text forms go one way only.
 */
#include "app/whiteboard/board_types.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace solvane::whiteboard {

// The toolbar uses these strings as object names, so changing one renames its button. The last
// return is reached only by a value outside the enum.
std::string toString(BoardTool tool) {
  switch (tool) {
    case BoardTool::trash: return "BoardTool.trash";
    case BoardTool::freehand: return "BoardTool.freehand";
    case BoardTool::eraser: return "BoardTool.eraser";
    case BoardTool::solidLine: return "BoardTool.solidLine";
    case BoardTool::dashedLine: return "BoardTool.dashedLine";
    case BoardTool::circle: return "BoardTool.circle";
    case BoardTool::fourlines: return "BoardTool.fourlines";
    case BoardTool::hanziGrid: return "BoardTool.hanziGrid";
    case BoardTool::image: return "BoardTool.image";
  }
  return "BoardTool.unknown";
}

std::string toString(FillStyle style) {
  switch (style) {
    case FillStyle::hanziGrid: return "FillStyle.hanziGrid";
    case FillStyle::fourlines: return "FillStyle.fourlines";
  }
  return "FillStyle.unknown";
}

std::string toString(ImageControlType control) {
  switch (control) {
    case ImageControlType::none: return "ImageControlType.none";
    case ImageControlType::drag: return "ImageControlType.drag";
    case ImageControlType::topResize: return "ImageControlType.topResize";
    case ImageControlType::rightResize: return "ImageControlType.rightResize";
    case ImageControlType::bottomResize: return "ImageControlType.bottomResize";
    case ImageControlType::leftResize: return "ImageControlType.leftResize";
  }
  return "ImageControlType.unknown";
}

namespace {
// Kept apart from the enum's own values, so reordering FillStyle does not change the codes.
constexpr int kHanziGridCode = 0;
constexpr int kFourlinesCode = 1;
}  // namespace

// Every style but hanziGrid gets code 1, so a further style needs its own branch here and in
// fillStyleFromCode().
int fillStyleCode(FillStyle style) {
  return style == FillStyle::hanziGrid ? kHanziGridCode : kFourlinesCode;
}

// Compares the full long long, so 4294967296 gives none instead of being cut down to 0; so do -1
// and 2.
std::optional<FillStyle> fillStyleFromCode(long long code) {
  if (code == kHanziGridCode) return FillStyle::hanziGrid;
  if (code == kFourlinesCode) return FillStyle::fourlines;
  return std::nullopt;
}

// Equality is defaulted and picks up new fields by itself; this hash, toString() and toJsonText()
// name each field by hand.
std::size_t BoardFeatures::hash() const {
  return std::hash<std::string>{}(kTypeName)*31 + std::hash<bool>{}(imageSupported);
}

std::string BoardFeatures::toString() const {
  return std::string("BoardFeatures(imageSupported: ") + (imageSupported ? "true" : "false") + ")";
}

std::string BoardFeatures::toJsonText() const {
  // The ordered variant writes keys in the order they are inserted, not sorted.
  nlohmann::ordered_json json;
  json["imageSupported"] = imageSupported;
  return json.dump();
}

}  // namespace solvane::whiteboard
