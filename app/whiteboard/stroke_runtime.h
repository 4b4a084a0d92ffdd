#pragma once

#include "app/whiteboard/element_runtime.h"
#include "app/whiteboard/freehand_outline.h"

#include <QColor>
#include <QPainterPath>

#include <memory>
#include <vector>

class QPainter;

namespace solvane::whiteboard {

// A pen stroke. While open the element keeps only the first point; the runtime's own points
// hold the whole stroke drawn so far.
class StrokeRuntime final : public ElementRuntime {
 public:
  static std::unique_ptr<StrokeRuntime> create(const std::vector<PointVector>& samples,
                                               bool simulatePressure);
  explicit StrokeRuntime(StrokeElement element);

  RuntimeKind kind() const override { return RuntimeKind::stroke; }
  SketchElement element() const override { return element_; }
  const StrokeElement& stroke() const { return element_; }
  Result<bool> overlaps(const Rect& rect) const override;
  void finish() override;

  void addPoints(const std::vector<PointVector>& samples);
  const std::vector<PointVector>& points() const { return points_; }
  const FreehandOptions& options() const { return options_; }
  const QPainterPath& path() const { return path_; }
  void paint(QPainter& painter, const QColor& color) const;

 private:
  void buildPath();

  StrokeElement element_;
  std::vector<PointVector> points_;
  FreehandOptions options_;
  FreehandWorkspace workspace_;
  std::vector<PointVector> outline_;
  QPainterPath path_;
};

// The path of a filled outline polygon: quadratic curves through the midpoints, non-zero fill.
QPainterPath outlinePath(const std::vector<PointVector>& outline);

}  // namespace solvane::whiteboard
