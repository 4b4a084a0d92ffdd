#include "app/whiteboard/board_export.h"

#include "app/whiteboard/png_writer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace solvane::whiteboard {

std::optional<ExportFrame> exportFrame(const BoardLayers& layers, const QSizeF& boardSize) {
  if (layers.empty()) return std::nullopt;
  Rect ink = layers.front()->bounds();
  for (const auto& layer : layers) {
    const Rect& b = layer->bounds();
    ink = {std::min(ink.left, b.left), std::min(ink.top, b.top), std::max(ink.right, b.right),
           std::max(ink.bottom, b.bottom)};
  }
  const Rect grown = ink.inflated(kExportMargin);
  const Rect board = Rect{0, 0, boardSize.width(), boardSize.height()}.inflated(kExportMargin);
  const Rect bounds{std::max(grown.left, board.left), std::max(grown.top, board.top),
                    std::min(grown.right, board.right), std::min(grown.bottom, board.bottom)};
  for (const double v : {bounds.left, bounds.top, bounds.right, bounds.bottom}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  if (bounds.isEmpty()) return std::nullopt;
  ExportFrame frame;
  frame.bounds = bounds;
  frame.scale = std::min(1.0, kMaxExportWidth / bounds.width());
  // ceil(w × 1080 / w) can round up to 1081.
  const double width = std::min<double>(kMaxExportWidth, std::ceil(bounds.width() * frame.scale));
  const double height = std::ceil(bounds.height() * frame.scale);
  if (height > kMaxExportHeight) return std::nullopt;
  frame.pixels = QSize(static_cast<int>(width), static_cast<int>(height));
  return frame;
}

QImage renderExport(BoardLayers& layers, const ExportFrame& frame, const QColor& background,
                    const QSizeF& boardSize) {
  QImage image(frame.pixels, QImage::Format_RGB32);
  // The margin may reach beyond the board, where the board painter does not fill.
  image.fill(background.rgb());
  QPainter painter(&image);
  painter.scale(frame.scale, frame.scale);
  painter.translate(-frame.bounds.left, -frame.bounds.top);
  painter.setClipRect(frame.bounds.toQRectF());
  paintBoard(painter, layers, Offset{0, 0}, background, boardSize, false);
  painter.end();
  return image;
}

QByteArray encodeExportPng(const QImage& image) {
  // The picture is opaque and waited for at the end of a turn: made fast rather than smallest.
  return writeOpaquePng(image);
}

}  // namespace solvane::whiteboard
