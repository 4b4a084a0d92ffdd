#include "app/whiteboard/board_painter.h"

#include "app/whiteboard/paint_runtime.h"

#include <QPainter>

namespace solvane::whiteboard {

namespace {

const QColor kEraserCursor(0, 0, 0, 50);

void paintOpenElement(QPainter& painter, const ElementRuntime& open) {
  if (open.kind() != RuntimeKind::eraser) {
    paintRuntime(painter, open);
    return;
  }
  const auto& eraser = static_cast<const EraserRuntime&>(open);
  if (eraser.segments().empty()) return;
  const double size = eraser.eraser().size;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kEraserCursor);
  painter.drawEllipse(Rect::centeredSquare(eraser.segments().back().to(), size).toQRectF());
  painter.restore();
}

}  // namespace

ElementRuntime* openTopElement(const BoardLayers& layers) {
  if (layers.empty()) return nullptr;
  ElementRuntime* top = layers.back()->last();
  return top && !top->closed() ? top : nullptr;
}

void paintBoard(QPainter& painter, BoardLayers& layers, const Offset& panOffset,
                const QColor& background, const QSizeF& size) {
  const QRectF canvas(QPointF(0, 0), size);
  painter.fillRect(canvas, background);
  painter.save();
  painter.setClipRect(canvas, Qt::IntersectClip);
  painter.translate(panOffset.toQPointF());
  const Rect visible{-panOffset.dx, -panOffset.dy, -panOffset.dx + size.width(),
                     -panOffset.dy + size.height()};
  for (const auto& layer : layers) {
    if (layer->bounds().overlaps(visible)) layer->paint(painter, visible);
  }
  if (ElementRuntime* open = openTopElement(layers)) paintOpenElement(painter, *open);
  painter.restore();
}

}  // namespace solvane::whiteboard
