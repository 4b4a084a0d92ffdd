#pragma once

#include "app/whiteboard/element_runtime.h"

#include <QColor>
#include <QPainterPath>

#include <memory>

class QPainter;

namespace solvane::whiteboard {

// A circle ring; the element follows the pointer on every move.
class CircleRuntime final : public ElementRuntime {
 public:
  static std::unique_ptr<CircleRuntime> create(const Offset& p);
  explicit CircleRuntime(CircleElement element);

  RuntimeKind kind() const override { return RuntimeKind::circle; }
  SketchElement element() const override { return element_; }
  const CircleElement& circle() const { return element_; }
  Result<bool> overlaps(const Rect& rect) const override;
  void finish() override;

  void moveEnd(const Offset& p);
  const QPainterPath& path() const { return path_; }
  void paint(QPainter& painter, const QColor& color) const;

 private:
  void buildPath();

  CircleElement element_;
  QPainterPath path_;
};

// Whether `rect` touches a ring of this radius and width (with a margin of 1): false when it
// lies wholly outside the ring or wholly inside its hole.
bool ringOverlaps(const Offset& center, double radius, double width, const Rect& rect);

}  // namespace solvane::whiteboard
