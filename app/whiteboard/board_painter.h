#pragma once

#include "app/whiteboard/board_layer.h"
#include "app/whiteboard/immune_tile_cache.h"

#include <QColor>
#include <QSizeF>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace solvane::whiteboard {

using BoardLayers = std::vector<std::unique_ptr<BoardLayer>>;

// Draws the board as a canvas of `size` shows it, scrolled by `panOffset`: the background, each
// layer that meets the part in view, and the element being drawn on top. Only what meets the
// painter's clip is looked at. With `cached`, grids and pictures are blitted from images kept
// for the view (see ImmuneTileCache); a one-off picture of the board paints them itself. With
// `later`, those images are made on the board's drawing threads where they take long (see
// `TilesLater`).
void paintBoard(QPainter& painter, BoardLayers& layers, const Offset& panOffset,
                const QColor& background, const QSizeF& size, bool cached = true,
                const TilesLater* later = nullptr);

// Draws the element being drawn as the board shows it on top: an eraser as its cursor, anything
// else in its own look.
void paintOpenElement(QPainter& painter, const ElementRuntime& open);

// The open element on top of the board, if any.
ElementRuntime* openTopElement(const BoardLayers& layers);

}  // namespace solvane::whiteboard
