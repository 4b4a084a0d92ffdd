#pragma once

#include "app/whiteboard/element_runtime.h"

#include <QImage>

#include <memory>

namespace solvane::whiteboard {

// The runtime that shows an element as it is, open or closed; a picture shows `picture`, its
// decoded image. None for a picture without an image.
std::unique_ptr<ElementRuntime> runtimeShowing(const SketchElement& element,
                                               const QImage& picture = {});

// The same, closed: what shows a saved element.
std::unique_ptr<ElementRuntime> closedRuntimeFor(const SketchElement& element,
                                                 const QImage& picture = {});

// What a drawing thread needs to draw a runtime again: its element and, for a picture, the
// decoded image it shows (shared, not copied).
struct ShownElement {
  SketchElement element;
  QImage picture;
};
ShownElement shownElement(const ElementRuntime& runtime);

}  // namespace solvane::whiteboard
