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

}  // namespace solvane::whiteboard
