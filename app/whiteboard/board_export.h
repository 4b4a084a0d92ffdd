#pragma once

#include "app/whiteboard/board_painter.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace solvane::whiteboard {

// The picture of a board sent with a turn: everything that holds ink with a margin around it,
// scaled down to at most kMaxExportWidth pixels wide.
inline constexpr double kExportMargin = 50;
inline constexpr int kMaxExportWidth = 1080;
// The tallest picture sent. A board taller than this at the width's scale (a canvas over about
// 4,080 units tall whose ink spans the board) is drawn at a lower scale so that it fits: the
// picture is never refused for its size. It is drawn and encoded a few bands at a time, so this
// bounds the PNG (at most 1080 x 32,768 pixels), not the memory of the drawing.
inline constexpr int kMaxExportHeight = 32768;

struct ExportFrame {
  Rect bounds;  // the board region exported, margin included
  double scale = 1;
  QSize pixels;
};

// Where and how large the picture of a board of `boardSize` is, from the union of its layers'
// bounds; none without layers or when the region is empty or not finite. Ink beyond the board's
// edges (which no view can show) is cut off with the margin.
std::optional<ExportFrame> exportFrame(const BoardLayers& layers, const QSizeF& boardSize);

// What the picture of a board draws, copied out of the board (a few values per element, the
// points and images shared) so that it can be drawn on any thread while the board goes on.
struct ExportPlan {
  struct Entry {
    std::optional<SketchElement> element;  // ink, a grid or a picture (closed, or open on top)
    QImage picture;                        // a picture's decoded image
    // A picture's file: decoded again, at the size drawn, when `picture` is smaller than that
    // (a picture enlarged since it was decoded).
    QString pictureFile;
    // Erasing of a tiled layer.
    std::shared_ptr<const std::vector<EraserSegment>> erasing;
  };
  struct Layer {
    BoardLayer::Kind kind = BoardLayer::Kind::tiled;
    Rect bounds;
    std::vector<Entry> entries;
  };
  std::vector<Layer> layers;
  // The open element on top as on screen, recorded (a QPicture's data); empty when none.
  QByteArray open;
  QColor background;
  QSizeF boardSize;
};

// Where the file of a picture named in an element is; empty when unknown.
using PicturePaths = std::function<QString(const std::string& fileName)>;

// The plan of the board as it is now; cheap, for the UI thread.
ExportPlan exportPlan(const BoardLayers& layers, const QColor& background, const QSizeF& boardSize,
                      const PicturePaths& picturePaths = {});

// Draws the frame of the planned board, in bands on worker threads; safe on any thread. Each
// tiled layer is drawn from its elements and erasing, as its tiles show it, but at the
// picture's own scale.
QImage renderExport(const ExportPlan& plan, const ExportFrame& frame);

// The PNG bytes of the frame of the planned board, drawn as renderExport draws it a few bands at
// a time and encoded as they come, so that the whole picture is never held; safe on any thread.
// Empty when the encoder fails.
QByteArray exportPng(const ExportPlan& plan, const ExportFrame& frame);

}  // namespace solvane::whiteboard
