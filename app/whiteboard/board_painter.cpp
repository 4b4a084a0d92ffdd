/*
 * Paints one frame of the board: background first, then the layers bottom to top, then the element
 * still being drawn. Finished content comes from the layers' own paint or, for grids and pictures,
 * from the cached images. The open element is in neither, so it is drawn directly on each paint.
 */
#include "app/whiteboard/board_painter.h"

#include "app/whiteboard/immune_tile_cache.h"
#include "app/whiteboard/paint_runtime.h"

#include <QPainter>

#include <algorithm>

namespace solvane::whiteboard {

namespace {

const QColor kEraserCursor(0, 0, 0, 50);

}  // namespace

void paintOpenElement(QPainter& painter, const ElementRuntime& open) {
  if (open.kind() != RuntimeKind::eraser) {
    paintRuntime(painter, open);
    return;
  }
  const auto& eraser = static_cast<const EraserRuntime&>(open);
  // Without a segment there is no position to centre the cursor on.
  if (eraser.segments().empty()) return;
  const double size = eraser.eraser().size;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kEraserCursor);
  painter.drawEllipse(Rect::centeredSquare(eraser.segments().back().to(), size).toQRectF());
  painter.restore();
}

ElementRuntime* openTopElement(const BoardLayers& layers) {
  if (layers.empty()) return nullptr;
  ElementRuntime* top = layers.back()->last();
  return top && !top->closed() ? top : nullptr;
}

void paintBoard(QPainter& painter, BoardLayers& layers, const Offset& panOffset,
                const QColor& background, const QSizeF& size, bool cached,
                const TilesLater* later) {
  const QRectF canvas(QPointF(0, 0), size);
  painter.fillRect(canvas, background);
  painter.save();
  // Intersecting keeps the caller's clip, which the culling below reads back.
  painter.setClipRect(canvas, Qt::IntersectClip);
  painter.translate(panOffset.toQPointF());
  // The view in board coordinates: a pan of (0, -300) on an 800 x 600 canvas gives x 0 to 800, y
  // 300 to 900.
  Rect visible{-panOffset.dx, -panOffset.dy, -panOffset.dx + size.width(),
               -panOffset.dy + size.height()};
  // A partial repaint (a clip smaller than the canvas) looks only at what meets the clip; a
  // unit more covers the antialiasing of edges that touch it.
  const QRectF clip = painter.clipBoundingRect().adjusted(-1, -1, 1, 1);
  visible = {std::max(visible.left, clip.left()), std::max(visible.top, clip.top()),
             std::min(visible.right, clip.right()), std::min(visible.bottom, clip.bottom())};
  if (visible.isEmpty()) {
    painter.restore();
    return;
  }
  for (const auto& layer : layers) {
    if (!layer->bounds().overlaps(visible)) continue;
    // When the cache answers false, the layer falls through to its own paint.
    if (cached && layer->kind() == BoardLayer::Kind::eraserImmune &&
        immuneTileCache().paint(painter, static_cast<const EraserImmuneLayer&>(*layer), visible,
                                later)) {
      continue;
    }
    layer->paint(painter, visible);
  }
  // Outside the loop because a layer's bounds leave out its open element, so culling could skip
  // it.
  if (ElementRuntime* open = openTopElement(layers)) paintOpenElement(painter, *open);
  painter.restore();
}

}  // namespace solvane::whiteboard
