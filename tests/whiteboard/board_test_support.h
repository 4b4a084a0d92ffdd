/*
 * Drives a whiteboard controller without a window and gives tests two ways to see what it draws.
 * BoardFixture turns canvas points into pointer events and paints the outcome into an image, whose
 * pixels the two colour helpers classify. CountingDevice is for tests that care about the number
 * of draw calls: a QPainter opened on it reaches its engine, which adds to counts the device owns.
 */
#pragma once

#include "app/whiteboard/board_controller.h"
#include "app/whiteboard/whiteboard_store.h"

#include "tests/support/wait.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTemporaryDir>

#include <chrono>
#include <initializer_list>
#include <memory>

namespace solvane::whiteboard::testing {

// A controller over a store in a temporary directory, with a laid-out canvas and input on.
class BoardFixture {
 public:
  explicit BoardFixture(QSizeF canvas = QSizeF(1200, 800), double ratio = 1.0)
      : store(WhiteboardStore::Options{dir.path(), {}}), board(store) {
    board.setDevicePixelRatio(ratio);
    board.setCanvasSize(canvas);
    board.setEnabled(true);
  }

  // The default id makes the press, moves and release of one drag belong to the same pointer.
  static BoardPointerEvent at(double x, double y, std::int64_t pointer = 1) {
    BoardPointerEvent event;
    event.pointerId = pointer;
    event.position = QPointF(x, y);
    return event;
  }

  // One gesture of the current tool through the canvas points.
  void drag(std::initializer_list<QPointF> points) {
    // The list must not be empty, as its first point is read unchecked. A single point gives a
    // press and a release at the same place with no move between.
    auto it = points.begin();
    board.onPointerDown(at(it->x(), it->y()));
    for (++it; it != points.end(); ++it) board.onPointerMove(at(it->x(), it->y()));
    board.onPointerUp(at(std::prev(points.end())->x(), std::prev(points.end())->y()));
  }

  void draw(BoardTool tool, std::initializer_list<QPointF> points) {
    board.setTool(tool);
    drag(points);
  }

  // The view as the canvas shows it, at the given pixel ratio, once the tiles the board makes
  // off the UI thread are done (10 s at most).
  QImage frame(double ratio = 1.0) {
    const QSizeF size = *board.canvasSize();
    QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    const auto paint = [&] {
      QPainter painter(&image);
      board.paint(painter, size);
    };
    paint();
    // When the first paint leaves no tiles in the making, the image is already complete and a
    // second paint would add nothing.
    if (!board.isMakingTiles()) return image;
    solvane::testing::waitUntil([this] { return !board.isMakingTiles(); },
                                std::chrono::seconds(10));
    paint();
    return image;
  }

  // The order of these three members matters: the store is built from the directory's path and the
  // board from the store. Destruction runs the other way, so the directory is removed last.
  QTemporaryDir dir;
  WhiteboardStore store;
  BoardController board;
};

inline bool isInk(QRgb pixel) {
  return qRed(pixel) < 60 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}
// White (255, 255, 255) passes the red limit but fails the green one, and ink fails the red one.
inline bool isGridRed(QRgb pixel) {
  return qRed(pixel) > 180 && qGreen(pixel) < 140 && qBlue(pixel) < 130;
}

// A paint device that draws nothing and counts what it is asked to draw.
class CountingDevice final : public QPaintDevice {
 public:
  struct Counts {
    int paths = 0;
    int images = 0;
    int other = 0;
  };

  explicit CountingDevice(QSize size) : size_(size), engine_(counts_) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  const Counts& counts() const { return counts_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 1;
    }
  }

 private:
  class Engine final : public QPaintEngine {
   public:
    // Claiming every feature keeps QPainter from emulating missing ones, which would change the
    // calls being counted.
    explicit Engine(Counts& counts) : QPaintEngine(AllFeatures), counts_(counts) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return User; }
    void drawPath(const QPainterPath&) override { ++counts_.paths; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++counts_.images; }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
      ++counts_.images;
    }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++counts_.other; }
    void drawRects(const QRectF*, int) override { ++counts_.other; }
    void drawLines(const QLineF*, int) override { ++counts_.other; }
    void drawEllipse(const QRectF&) override { ++counts_.other; }

   private:
    Counts& counts_;
  };

  QSize size_;
  // Declared before the engine, which keeps a reference to it. The engine is mutable because
  // paintEngine() is const yet must return a pointer that can be changed through.
  Counts counts_;
  mutable Engine engine_;
};

}  // namespace solvane::whiteboard::testing
