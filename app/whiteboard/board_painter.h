#pragma once

#include "app/whiteboard/board_layer.h"

#include <QColor>
#include <QSizeF>

#include <memory>
#include <vector>

class QPainter;

namespace solvane::whiteboard {

using BoardLayers = std::vector<std::unique_ptr<BoardLayer>>;

// Draws the board as a canvas of `size` shows it, scrolled by `panOffset`: the background, each
// layer that meets the part in view, and the element being drawn on top.
void paintBoard(QPainter& painter, BoardLayers& layers, const Offset& panOffset,
                const QColor& background, const QSizeF& size);

// The open element on top of the board, if any.
ElementRuntime* openTopElement(const BoardLayers& layers);

}  // namespace solvane::whiteboard
