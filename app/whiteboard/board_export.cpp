#include "app/whiteboard/board_export.h"

#include "app/whiteboard/eraser_runtime.h"
#include "app/whiteboard/image_runtime.h"
#include "app/whiteboard/paint_runtime.h"
#include "app/whiteboard/png_writer.h"
#include "app/whiteboard/saved_runtime.h"
#include "app/whiteboard/snapshot_files.h"

#include <QPainter>
#include <QPicture>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace solvane::whiteboard {

namespace {

// Rows of the picture drawn at a time, each band on its own thread.
constexpr int kBandRows = 128;
// Erasing that reaches a band with more capsules than this is done a square of the band at a
// time.
constexpr std::size_t kFewCapsules = 64;

// What a planned entry draws, made once per export and then read by every band.
struct Drawable {
  const ExportPlan::Entry* entry = nullptr;
  std::unique_ptr<ElementRuntime> runtime;  // ink, grids and pictures
  Rect bounds;
};

// The picture as large as the frame draws it: its image when that is large enough, else the
// file decoded again at that size (the image when that fails).
QImage pictureAt(const ExportPlan::Entry& entry, double scale) {
  const auto* picture = entry.element ? entry.element->as<ImageElement>() : nullptr;
  if (!picture || entry.pictureFile.isEmpty()) return entry.picture;
  const auto pixels = [scale](double side) {
    return static_cast<int>(std::clamp(std::ceil(side * scale), 1.0, double(1 << 16)));
  };
  const QSize drawn(pixels(picture->dstRect.width()), pixels(picture->dstRect.height()));
  if (entry.picture.width() >= drawn.width() && entry.picture.height() >= drawn.height()) {
    return entry.picture;
  }
  auto decoded = files::decodeImage(entry.pictureFile, [drawn](QSize) { return drawn; });
  if (decoded.isError() || decoded.value().image.width() <= entry.picture.width()) {
    return entry.picture;
  }
  return std::move(decoded).value().image;
}

Drawable drawableFor(const ExportPlan::Entry& entry, double scale) {
  Drawable drawable;
  drawable.entry = &entry;
  if (entry.erasing) {
    bool first = true;
    for (const EraserSegment& segment : *entry.erasing) {
      const Rect& b = segment.bounds();
      drawable.bounds =
          first ? b
                : Rect{std::min(drawable.bounds.left, b.left), std::min(drawable.bounds.top, b.top),
                       std::max(drawable.bounds.right, b.right),
                       std::max(drawable.bounds.bottom, b.bottom)};
      first = false;
    }
  } else {
    if (entry.element) drawable.runtime = runtimeShowing(*entry.element, pictureAt(entry, scale));
    if (drawable.runtime) drawable.bounds = drawable.runtime->bounds();
  }
  return drawable;
}

// Erases the capsules from the band. Many of them (a wide eraser rubbed back and forth holds
// thousands across the whole band) erase a square of the band's rows at a time: a square that one
// capsule holds is cleared at once, and the others fill only within their square.
void erase(QPainter& painter, const std::vector<EraserSegment>& segments, const Rect& area) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setCompositionMode(QPainter::CompositionMode_Clear);
  std::vector<const EraserSegment*> hits;
  for (const EraserSegment& segment : segments) {
    if (segment.bounds().inflated(1).overlaps(area)) hits.push_back(&segment);
  }
  // A pupil's eraser reaches a band with a few capsules: those are filled as they are.
  if (hits.size() <= kFewCapsules) {
    for (const EraserSegment* segment : hits) {
      painter.fillPath(unsharedPath(segment->path()), Qt::black);
    }
    painter.restore();
    return;
  }
  const QTransform toDevice = painter.transform();
  const QTransform toBoard = toDevice.inverted();
  const QRect rows = toDevice.mapRect(area.toQRectF()).toAlignedRect();
  const int side = std::max(1, rows.height());
  // A device pixel in board units, for the antialiasing around a square.
  const double pixel = std::max(toBoard.m11(), toBoard.m22());
  std::vector<const EraserSegment*> inSquare;
  for (int left = rows.left(); left <= rows.right(); left += side) {
    const QRect square(left, rows.top(), std::min(side, rows.right() + 1 - left), rows.height());
    const QRectF mapped = toBoard.mapRect(QRectF(square));
    const Rect cell = Rect{mapped.left(), mapped.top(), mapped.right(), mapped.bottom()};
    inSquare.clear();
    bool cleared = false;
    const Rect reach = cell.inflated(pixel);
    for (const EraserSegment* segment : hits) {
      if (!segment->bounds().inflated(1).overlaps(reach)) continue;
      if (segment->covers(reach)) {
        cleared = true;
        break;
      }
      inSquare.push_back(segment);
    }
    if (!cleared && inSquare.empty()) continue;
    painter.save();
    painter.resetTransform();
    if (cleared) {
      painter.fillRect(square, Qt::black);
      painter.restore();
      continue;
    }
    painter.setClipRect(square, Qt::IntersectClip);
    painter.setTransform(toDevice);
    for (const EraserSegment* segment : inSquare) {
      painter.fillPath(unsharedPath(segment->path()), Qt::black);
    }
    painter.restore();
  }
  painter.restore();
}

void draw(QPainter& painter, const Drawable& drawable, const Rect& area) {
  const ExportPlan::Entry& entry = *drawable.entry;
  if (!drawable.bounds.inflated(2).overlaps(area)) return;
  if (entry.erasing) {
    erase(painter, *entry.erasing, area);
  } else if (drawable.runtime) {
    paintRuntime(painter, *drawable.runtime);
  }
}

ExportPlan::Entry entryFor(const ElementRuntime& runtime, const PicturePaths& picturePaths) {
  ShownElement shown = shownElement(runtime);
  ExportPlan::Entry entry;
  entry.element = std::move(shown.element);
  entry.picture = std::move(shown.picture);
  if (runtime.kind() == RuntimeKind::image && picturePaths) {
    entry.pictureFile = picturePaths(static_cast<const ImageRuntime&>(runtime).picture().fileName);
  }
  return entry;
}

}  // namespace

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
  frame.scale =
      std::min({1.0, kMaxExportWidth / bounds.width(), kMaxExportHeight / bounds.height()});
  // ceil(w × 1080 / w) can round up to 1081.
  const double width =
      std::clamp(std::ceil(bounds.width() * frame.scale), 1.0, double(kMaxExportWidth));
  const double height =
      std::clamp(std::ceil(bounds.height() * frame.scale), 1.0, double(kMaxExportHeight));
  frame.pixels = QSize(static_cast<int>(width), static_cast<int>(height));
  return frame;
}

ExportPlan exportPlan(const BoardLayers& layers, const QColor& background, const QSizeF& boardSize,
                      const PicturePaths& picturePaths) {
  ExportPlan plan;
  plan.background = background;
  plan.boardSize = boardSize;
  plan.layers.reserve(layers.size());
  for (const auto& layer : layers) {
    ExportPlan::Layer& planned = plan.layers.emplace_back();
    planned.kind = layer->kind();
    planned.bounds = layer->bounds();
    if (layer->kind() == BoardLayer::Kind::tiled) {
      const auto& history = static_cast<const TiledLayer&>(*layer).history();
      planned.entries.reserve(history.size());
      for (const LayerEntry& step : history) {
        if (step.ink) {
          planned.entries.push_back(entryFor(*step.ink, picturePaths));
        } else {
          ExportPlan::Entry& erasing = planned.entries.emplace_back();
          erasing.erasing = step.erasing;
        }
      }
      continue;
    }
    const auto& immune = static_cast<const EraserImmuneLayer&>(*layer);
    for (const auto& runtime : layer->elements()) {
      if (!runtime->closed() || !immune.isRecorded(runtime->id())) continue;
      planned.entries.push_back(entryFor(*runtime, picturePaths));
    }
  }
  if (const ElementRuntime* open = openTopElement(layers)) {
    // Recorded here, where it lives: it changes with the pupil's next move. An open picture is
    // drawn as a planned entry on top (so that it is drawn as large as the frame draws it), and
    // only its frame and handles are recorded.
    std::unique_ptr<ImageRuntime> frameOnly;
    if (open->kind() == RuntimeKind::image) {
      const auto& picture = static_cast<const ImageRuntime&>(*open);
      ExportPlan::Layer& onTop = plan.layers.emplace_back();
      onTop.kind = BoardLayer::Kind::eraserImmune;
      onTop.bounds = picture.bounds();
      ExportPlan::Entry& image = onTop.entries.emplace_back(entryFor(picture, picturePaths));
      ImageElement shown = picture.picture();
      shown.closed = true;  // the picture alone; the frame and handles come with the recording
      image.element = SketchElement(std::move(shown));
      frameOnly = std::make_unique<ImageRuntime>(picture.picture(), QImage());
    }
    QPicture recording;
    QPainter painter(&recording);
    paintOpenElement(painter, frameOnly ? *frameOnly : *open);
    painter.end();
    plan.open = QByteArray(recording.data(), static_cast<qsizetype>(recording.size()));
  }
  return plan;
}

namespace {

// The plan made ready to draw: each entry once, then read by every band.
class PlanPainter {
 public:
  PlanPainter(const ExportPlan& plan, const ExportFrame& frame)
      : plan_(plan), frame_(frame), layers_(plan.layers.size()) {
    std::vector<std::size_t> order(plan.layers.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    QtConcurrent::blockingMap(&boardDrawingPool(), order, [this](std::size_t i) {
      layers_[i].reserve(plan_.layers[i].entries.size());
      for (const ExportPlan::Entry& entry : plan_.layers[i].entries) {
        layers_[i].push_back(drawableFor(entry, frame_.scale));
      }
    });
  }

  // Draws the rows of the picture from `top` on into `band`, which holds the background.
  void drawBand(QImage& band, int top) const {
    const Rect board{0, 0, plan_.boardSize.width(), plan_.boardSize.height()};
    const auto place = [&](QPainter& painter) {
      painter.translate(0, -top);
      painter.scale(frame_.scale, frame_.scale);
      painter.translate(-frame_.bounds.left, -frame_.bounds.top);
      painter.setClipRect(frame_.bounds.toQRectF());
      // As on screen, nothing beyond the board's edges is drawn.
      painter.setClipRect(board.toQRectF(), Qt::IntersectClip);
    };
    const Rect area =
        Rect{frame_.bounds.left, frame_.bounds.top + top / frame_.scale, frame_.bounds.right,
             frame_.bounds.top + (top + band.height()) / frame_.scale}
            .inflated(1);
    const Rect shown{std::max(area.left, board.left), std::max(area.top, board.top),
                     std::min(area.right, board.right), std::min(area.bottom, board.bottom)};
    if (shown.isEmpty()) return;
    QPainter painter(&band);
    place(painter);
    QImage ink;
    for (std::size_t i = 0; i < plan_.layers.size(); ++i) {
      const ExportPlan::Layer& layer = plan_.layers[i];
      if (!layer.bounds.overlaps(shown)) continue;
      if (layer.kind == BoardLayer::Kind::eraserImmune) {
        for (const Drawable& drawable : layers_[i]) draw(painter, drawable, shown);
        continue;
      }
      // A tiled layer's ink on its own, so that its erasing clears nothing below it.
      if (ink.isNull()) ink = QImage(band.size(), QImage::Format_ARGB32_Premultiplied);
      ink.fill(Qt::transparent);
      {
        QPainter inkPainter(&ink);
        place(inkPainter);
        for (const Drawable& drawable : layers_[i]) draw(inkPainter, drawable, shown);
      }
      painter.save();
      painter.resetTransform();
      painter.setClipping(false);
      painter.drawImage(0, 0, ink);
      painter.restore();
    }
    if (!plan_.open.isEmpty()) {
      // Each band plays its own copy: playing reads through the picture's own buffer.
      QPicture open;
      open.setData(plan_.open.constData(), static_cast<uint>(plan_.open.size()));
      painter.drawPicture(0, 0, open);
    }
  }

  // Draws the rows from `top` on into `image`, which holds the background, a band of rows on
  // each thread.
  void drawRows(QImage& image, int top) const {
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    std::vector<int> bands;
    for (int y = 0; y < image.height(); y += kBandRows) bands.push_back(y);
    QtConcurrent::blockingMap(&boardDrawingPool(), bands, [&](int y) {
      const int rows = std::min(kBandRows, image.height() - y);
      // The band's rows of the image, drawn in place: bands never share a row.
      QImage band(bits + y * stride, image.width(), rows, stride, QImage::Format_RGB32);
      drawBand(band, top + y);
    });
  }

 private:
  const ExportPlan& plan_;
  const ExportFrame& frame_;
  std::vector<std::vector<Drawable>> layers_;
};

}  // namespace

QImage renderExport(const ExportPlan& plan, const ExportFrame& frame) {
  QImage image(frame.pixels, QImage::Format_RGB32);
  // The margin may reach beyond the board, where the board painter does not fill.
  image.fill(plan.background.rgb());
  if (image.isNull()) return image;
  PlanPainter(plan, frame).drawRows(image, 0);
  return image;
}

QByteArray exportPng(const ExportPlan& plan, const ExportFrame& frame) {
  const PlanPainter painter(plan, frame);
  OpaquePngWriter writer(frame.pixels.width(), frame.pixels.height());
  // A band for each thread at a time, encoded before the next are drawn.
  const int groupRows = kBandRows * std::max(1, boardDrawingPool().maxThreadCount());
  QImage group(frame.pixels.width(), std::min(groupRows, frame.pixels.height()),
               QImage::Format_RGB32);
  if (group.isNull()) return {};
  uchar* const groupBits = group.bits();
  for (int top = 0; top < frame.pixels.height(); top += groupRows) {
    const int rows = std::min(groupRows, frame.pixels.height() - top);
    QImage part(groupBits, group.width(), rows, group.bytesPerLine(), QImage::Format_RGB32);
    part.fill(plan.background.rgb());
    painter.drawRows(part, top);
    writer.addRows(part);
  }
  return writer.finish();
}

}  // namespace solvane::whiteboard
