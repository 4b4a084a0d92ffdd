#pragma once

#include "app/whiteboard/board_layer.h"

#include <QCoreApplication>
#include <QtConcurrent>

#include <utility>

namespace solvane::whiteboard {

// Runs `draw` on the board's drawing threads and hands what it answers to `take` on the UI
// thread; nothing is taken once the application is gone. `draw` must need nothing of the board.
template <class Draw, class Take>
void drawThenTake(Draw draw, Take take) {
  QtConcurrent::run(&boardDrawingPool(), std::move(draw))
      .then(QCoreApplication::instance(), std::move(take));
}

}  // namespace solvane::whiteboard
