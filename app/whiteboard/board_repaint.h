#pragma once

#include "app/whiteboard/geometry.h"

#include <QRect>

#include <optional>

namespace solvane::whiteboard {

class BoardController;
class ElementRuntime;

// The board area a pen stroke or an eraser being drawn changes when a point is added: around
// the stroke's last points (its whole extent while it is short, when its start still changes)
// or the eraser's last segment and its cursor. None for any other element.
std::optional<Rect> liveChangeArea(const ElementRuntime& open);

// Tells the canvas which part of the view a pointer move changed, so that only that part is
// repainted. Fed with every change of the board: after a pointer move it answers the area of
// the view (logical pixels) that differs from the frame before, the old and the new end of the
// element being drawn; after anything else, and whenever the element drawn or the scroll
// position is not the one of the last change, it answers none: the whole view.
class LiveRepaint {
 public:
  std::optional<QRect> changed(const BoardController& board, bool pointerMove);

 private:
  const ElementRuntime* open_ = nullptr;
  std::optional<Rect> area_;
  Offset pan_;
};

}  // namespace solvane::whiteboard
