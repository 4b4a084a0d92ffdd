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
// hold the whole stroke drawn so far, with the outline and path rebuilt on every move. Once
// finished it keeps only its element (the points): the outline and its path are made when they
// are asked for, and dropped by whoever asked.
class StrokeRuntime final : public ElementRuntime {
 public:
  static std::unique_ptr<StrokeRuntime> create(const std::vector<PointVector>& samples,
                                               bool simulatePressure);
  explicit StrokeRuntime(StrokeElement element);

  RuntimeKind kind() const override { return RuntimeKind::stroke; }
  SketchElement element() const override { return element_; }
  const StrokeElement& stroke() const { return element_; }
  Rect bounds() const override;
  Result<bool> overlaps(const Rect& rect) const override;
  void finish() override;

  void addPoints(const std::vector<PointVector>& samples);
  const std::vector<PointVector>& points() const {
    return live_ ? live_->points : element_.points.items();
  }
  const FreehandOptions& options() const { return options_; }
  // The filled outline polygon.
  std::vector<PointVector> outline() const;
  // The outline's path: the live one while open, a new one once finished.
  QPainterPath path() const;
  void paint(QPainter& painter, const QColor& color) const;

 private:
  // What only the stroke being drawn needs.
  struct Live {
    std::vector<PointVector> points;
    FreehandWorkspace workspace;
    std::vector<PointVector> outline;
    QPainterPath path;
  };
  void buildLivePath();

  StrokeElement element_;
  FreehandOptions options_;
  std::unique_ptr<Live> live_;
};

// The path of a filled outline polygon: quadratic curves through the midpoints, non-zero fill.
QPainterPath outlinePath(const std::vector<PointVector>& outline);

}  // namespace solvane::whiteboard
