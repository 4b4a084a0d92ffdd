#pragma once

#include "app/whiteboard/board_types.h"
#include "app/whiteboard/sketch_element.h"
#include "toolkit/core/lifetime.h"
#include "toolkit/core/notifier.h"
#include "toolkit/core/result.h"

#include <QByteArray>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace solvane::whiteboard {

// One pointer event on the board's canvas, in the canvas's logical pixels. Mouse, pen and touch
// all arrive in this form.
struct BoardPointerEvent {
  // The one pointer that a gesture follows: another pointer's events are ignored meanwhile.
  std::int64_t pointerId = 0;
  QPointF position;
  // Movement since this pointer's previous event.
  QPointF delta;
  double pressure = 1.0;
  // The device's pressure range; a device without one (a mouse) reports equal values.
  double pressureMin = 0.0;
  double pressureMax = 0.0;

  bool hasPressureRange() const { return pressureMin != pressureMax; }
};

// The board: its content, its tools and pointer input, its scroll position, and the change
// callback through which the classroom saves it. This is what the classroom session and screen
// drive; `BoardController` (board_controller.h) is the board itself, and tests of the classroom
// may put a fake in its place.
//
// A change notifier: listeners are called on every change of content, tool, flags, scroll or
// input step (screens repaint from it). Separately, the change callback is called when the
// pupil's input has changed the content and input is on: a finished element, a cleared board.
// Loading a save (`restore`) never calls it, so a load never writes the save back.
//
// Everything runs on the UI thread.
class WhiteboardController : public Notifier {
 public:
  using ChangeCallback = std::function<void()>;
  using Elements = std::vector<SketchElement>;

  ~WhiteboardController() override = default;

  // --- Input and tools -------------------------------------------------------------------------

  // Input is accepted only while enabled (initially off). Switching it either way ends any
  // gesture and finishes an open element at once; switching it off reports that change.
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isEnabled() const = 0;

  // Same tool: nothing. Otherwise the current tool becomes the previous one.
  virtual void setTool(BoardTool tool) = 0;
  virtual BoardTool tool() const = 0;
  virtual BoardTool previousTool() const = 0;

  // The capability flags from the lesson pre-check: with imageSupported the toolbar offers
  // pictures. An equal value changes nothing and notifies nobody.
  virtual void setFeatures(BoardFeatures features) = 0;
  virtual BoardFeatures features() const = 0;

  // Initially opaque #FAF9DE.
  virtual void setBackgroundColor(QColor color) = 0;
  virtual QColor backgroundColor() const = 0;

  // The pupil's pen-pressure preference. Strokes always start with simulated pressure, so it
  // has no effect on what is drawn; it is kept for the screens that show it.
  virtual void setPressureEnabled(bool enabled) = 0;
  virtual bool pressureEnabled() const = 0;

  // --- The view --------------------------------------------------------------------------------

  // Vertical scroll over the board, 0 (top) to 1 (bottom); values outside are clamped.
  virtual void setScroll(double scroll) = 0;
  virtual double scroll() const = 0;
  // The canvas's logical size; the board is one canvas wide and eight canvas heights tall.
  // Pointer input and the export wait for a size.
  virtual void setCanvasSize(QSizeF size) = 0;
  virtual std::optional<QSizeF> canvasSize() const = 0;
  // The screen's device pixel ratio: tiled layers made from now on render at it; layers that
  // exist keep the ratio they were made with.
  virtual void setDevicePixelRatio(double ratio) = 0;

  // Pointer input from the canvas; a cancel is handled as pointer up.
  virtual void onPointerDown(const BoardPointerEvent& event) = 0;
  virtual void onPointerMove(const BoardPointerEvent& event) = 0;
  virtual void onPointerUp(const BoardPointerEvent& event) = 0;

  // Paints the view (the background, the part of the board in view, the element being drawn)
  // onto a canvas of the given logical size.
  virtual void paint(QPainter& painter, QSizeF size) = 0;

  // --- Content ---------------------------------------------------------------------------------

  // Called when the pupil's input changed the content while input is on; never by `restore`.
  virtual void setChangeCallback(ChangeCallback callback) = 0;

  // Whether a change has been reported (through the change callback) since the flag was last
  // cleared. The classroom clears it when it sends the board's picture with a turn, and sets it
  // when it loads a non-empty save.
  virtual bool changedSinceLastTurn() const = 0;
  virtual void setChangedSinceLastTurn(bool changed) = 0;

  // True when no layer holds an element.
  virtual bool isEmpty() const = 0;
  // What a save holds: the closed, non-empty elements of every layer, bottom to top.
  virtual Elements savedElements() const = 0;

  // Empties the board (scroll back to the top) and reports the change.
  virtual void clear() = 0;

  // Rebuilds the board from a saved list, replacing what it holds. Pictures are read from the
  // store one after another, in order; a picture that cannot be read stays on the board as an
  // empty frame and is saved as it was. Never calls the change callback. A later restore or
  // clear, or the controller's end, cancels a restore still reading pictures: it then adds
  // nothing more.
  virtual QCoro::Task<void> restore(Elements elements) = 0;

  // A PNG of everything on the board (not just the view) with a margin of 50 around it, at most
  // 1080 pixels wide; none when the board has no layers, no canvas size yet, or absurd bounds.
  // The picture is painted on the UI thread and encoded on a worker.
  virtual QCoro::Task<std::optional<QByteArray>> exportPng() = 0;

  // Places a picture file chosen by the pupil: it is copied into the store's pictures and put
  // on the board, open for moving and resizing. An open picture is finished first.
  virtual QCoro::Task<VoidResult> insertPicture(QString sourcePath) = 0;

  // Expires when the controller is destroyed: asynchronous work that may outlive it (a picker,
  // an alert) checks it before touching the controller again.
  Lifetime::Watch lifetime() const { return lifetime_.watch(); }

 protected:
  WhiteboardController() = default;

  // How the controller's own coroutines await: "ended" once the controller is gone.
  template <class Work>
  auto guard(Work work) const {
    return lifetime_.guard(std::move(work));
  }

 private:
  Lifetime lifetime_;
};

}  // namespace solvane::whiteboard
