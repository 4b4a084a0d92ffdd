/*
 * Turns elements into the runtimes that show them, and runtimes back into data for drawing.
 * runtimeShowing picks the runtime class by the element's variant, closedRuntimeFor builds on it
 * and then finishes the result, and shownElement goes the other way, taking the element and its
 * picture out of a runtime.
 */
#include "app/whiteboard/saved_runtime.h"

#include "app/whiteboard/circle_runtime.h"
#include "app/whiteboard/eraser_runtime.h"
#include "app/whiteboard/image_runtime.h"
#include "app/whiteboard/line_runtime.h"
#include "app/whiteboard/rect_bounds_shape_runtime.h"
#include "app/whiteboard/stroke_runtime.h"

#include <type_traits>
#include <variant>

namespace solvane::whiteboard {

std::unique_ptr<ElementRuntime> runtimeShowing(const SketchElement& element,
                                               const QImage& picture) {
  std::unique_ptr<ElementRuntime> runtime;
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, StrokeElement>) {
          runtime = std::make_unique<StrokeRuntime>(e);
        } else if constexpr (std::is_same_v<T, EraserElement>) {
          runtime = std::make_unique<EraserRuntime>(e);
        } else if constexpr (std::is_same_v<T, LineElement>) {
          runtime = std::make_unique<LineRuntime>(e);
        } else if constexpr (std::is_same_v<T, CircleElement>) {
          runtime = std::make_unique<CircleRuntime>(e);
        } else if constexpr (std::is_same_v<T, RectBoundsShapeElement>) {
          runtime = std::make_unique<RectBoundsShapeRuntime>(e);
        } else if (!picture.isNull()) {
          // The last branch is left with ImageElement alone. With a null picture nothing is
          // assigned, so the caller gets a null pointer and has to check for it.
          runtime = std::make_unique<ImageRuntime>(e, picture);
        }
      },
      element.value());
  return runtime;
}

std::unique_ptr<ElementRuntime> closedRuntimeFor(const SketchElement& element,
                                                 const QImage& picture) {
  std::unique_ptr<ElementRuntime> runtime = runtimeShowing(element, picture);
  // A save made by the board only holds closed elements, and an open one from elsewhere would
  // never be baked.
  if (runtime) runtime->finish();
  return runtime;
}

ShownElement shownElement(const ElementRuntime& runtime) {
  ShownElement shown{runtime.element(), {}};
  // The cast is unchecked, so it relies on kind() answering image for ImageRuntime and no other
  // class. For other kinds the picture stays a null QImage.
  if (runtime.kind() == RuntimeKind::image) {
    shown.picture = static_cast<const ImageRuntime&>(runtime).image();
  }
  return shown;
}

}  // namespace solvane::whiteboard
