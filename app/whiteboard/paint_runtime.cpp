/*
 * Draws a runtime by casting it to the class its kind() stands for and calling that class's paint,
 * and makes path copies that own their data.
 */
#include "app/whiteboard/paint_runtime.h"

#include "app/whiteboard/circle_runtime.h"
#include "app/whiteboard/image_runtime.h"
#include "app/whiteboard/line_runtime.h"
#include "app/whiteboard/rect_bounds_shape_runtime.h"
#include "app/whiteboard/stroke_runtime.h"

#include <QPainter>
#include <QPainterPath>

namespace solvane::whiteboard {

void paintRuntime(QPainter& painter, const ElementRuntime& runtime) {
  // The paint methods called below may set pens of their own; save and restore keep those, and the
  // hint, from the caller.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  switch (runtime.kind()) {
    // The casts are unchecked, so kind() must match the real class of the runtime.
    case RuntimeKind::stroke:
      static_cast<const StrokeRuntime&>(runtime).paint(painter, Qt::black);
      break;
    case RuntimeKind::line: {
      const auto& line = static_cast<const LineRuntime&>(runtime);
      line.paint(painter, QPen(Qt::black, line.line().strokeWidth, Qt::SolidLine, Qt::RoundCap));
      break;
    }
    case RuntimeKind::circle:
      static_cast<const CircleRuntime&>(runtime).paint(painter, Qt::black);
      break;
    case RuntimeKind::rectBoundsShape:
      static_cast<const RectBoundsShapeRuntime&>(runtime).paint(painter);
      break;
    case RuntimeKind::image: static_cast<const ImageRuntime&>(runtime).paint(painter); break;
    case RuntimeKind::eraser: break;
  }
  painter.restore();
}

QPainterPath unsharedPath(const QPainterPath& path) {
  QPainterPath copy = path;
  // An empty path has no element 0 to move, so a fresh one is returned.
  if (copy.elementCount() == 0) return QPainterPath();
  // Moving an element where it already is detaches the copy.
  const QPainterPath::Element first = copy.elementAt(0);
  copy.setElementPositionAt(0, first.x, first.y);
  return copy;
}

}  // namespace solvane::whiteboard
