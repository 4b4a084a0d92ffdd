#pragma once

#include "app/whiteboard/element_runtime.h"

#include <memory>

class QPainter;

namespace solvane::whiteboard {

// A writing grid. While open the element keeps both corners at the pointer-down point and the
// runtime's rect holds the dragged rectangle; finishing snaps it to whole rows or cells. The
// dragged rectangle is at most kMaxGridSide on each side; painting draws only the rows and cells
// that meet the painter's clip or device.
class RectBoundsShapeRuntime final : public ElementRuntime {
 public:
  static constexpr double kRowHeight = 64;
  static constexpr double kRowGap = 30;
  static constexpr double kCellSize = 64;

  static std::unique_ptr<RectBoundsShapeRuntime> create(FillStyle style, const Offset& p);
  explicit RectBoundsShapeRuntime(RectBoundsShapeElement element);

  RuntimeKind kind() const override { return RuntimeKind::rectBoundsShape; }
  SketchElement element() const override { return element_; }
  const RectBoundsShapeElement& grid() const { return element_; }
  Rect bounds() const override;
  Result<bool> overlaps(const Rect& rect) const override;
  void finish() override;

  void moveCorner(const Offset& p);
  const Rect& rect() const { return rect_; }
  long long rowCount() const { return rowCount_; }
  long long cellRows() const { return cellRows_; }
  long long cellColumns() const { return cellColumns_; }
  void paint(QPainter& painter) const;

 private:
  void setRect(const Rect& rect);
  void paintFourlines(QPainter& painter, const Rect& area) const;
  void paintHanziGrid(QPainter& painter, const Rect& area) const;

  RectBoundsShapeElement element_;
  Rect rect_;
  long long rowCount_ = 0;
  long long cellRows_ = 0;
  long long cellColumns_ = 0;
};

}  // namespace solvane::whiteboard
