#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace solvane::whiteboard {

// The toolbar's buttons and the controller's current tool; trash is a command.
enum class BoardTool {
  trash,
  freehand,
  eraser,
  solidLine,
  dashedLine,
  circle,
  fourlines,
  hanziGrid,
  image
};

// Kind of writing grid: square character cells or four-line writing rows.
enum class FillStyle { hanziGrid, fourlines };

// What a pointer-down on an open picture grabbed.
enum class ImageControlType { none, drag, topResize, rightResize, bottomResize, leftResize };

std::string toString(BoardTool tool);
std::string toString(FillStyle style);
std::string toString(ImageControlType control);

// The fixed integer code of a fill style in the board's files, and back.
int fillStyleCode(FillStyle style);
std::optional<FillStyle> fillStyleFromCode(long long code);

// The board's capability flags.
struct BoardFeatures {
  static constexpr const char* kTypeName = "BoardFeatures";

  bool imageSupported = false;

  friend bool operator==(const BoardFeatures&, const BoardFeatures&) = default;
  std::size_t hash() const;
  std::string toString() const;
  std::string toJsonText() const;
};

}  // namespace solvane::whiteboard
