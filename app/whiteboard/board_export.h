#pragma once

#include "app/whiteboard/board_painter.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace solvane::whiteboard {

// The picture of a board sent with a turn: everything that holds ink with a margin around it,
// scaled down to at most kMaxExportWidth pixels wide.
inline constexpr double kExportMargin = 50;
inline constexpr int kMaxExportWidth = 1080;
// Taller pictures are refused: no board a canvas can show comes near this.
inline constexpr int kMaxExportHeight = 16384;

struct ExportFrame {
  Rect bounds;  // the board region exported, margin included
  double scale = 1;
  QSize pixels;
};

// Where and how large the picture of a board of `boardSize` is, from the union of its layers'
// bounds; none without layers or when the region is empty, not finite or would be absurdly tall.
// Ink beyond the board's edges (which no view can show) is cut off with the margin.
std::optional<ExportFrame> exportFrame(const BoardLayers& layers, const QSizeF& boardSize);

// Paints the frame of the board on the calling thread (the layers' pending erasing is applied).
QImage renderExport(BoardLayers& layers, const ExportFrame& frame, const QColor& background,
                    const QSizeF& boardSize);

// The PNG bytes of a rendered export; safe on any thread. Empty when the encoder fails.
QByteArray encodeExportPng(const QImage& image);

}  // namespace solvane::whiteboard
