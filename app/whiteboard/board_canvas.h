#pragma once

#include "app/whiteboard/board_repaint.h"
#include "app/whiteboard/whiteboard_controller.h"

#include <QWidget>

#include <optional>

class QMouseEvent;
class QTabletEvent;

namespace solvane::whiteboard {

// The board's view: paints the controller, hands it pen, mouse and touch-pad input (the left
// button or the pen tip draws), its size and the screen's pixel ratio, and repaints when it
// changes. A gesture that loses its pointer (the window deactivated, the canvas hidden, the mouse
// grab taken) ends as if the pointer were lifted. While the pen or the eraser is dragged over the
// board itself, each move repaints only the part of the view it changed (at a whole pixel ratio).
class BoardCanvas final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(BoardCanvas)

 public:
  explicit BoardCanvas(WhiteboardController& controller, QWidget* parent = nullptr);
  ~BoardCanvas() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void tabletEvent(QTabletEvent* event) override;

 private:
  void down(BoardPointerEvent event);
  void move(BoardPointerEvent event);
  void up(BoardPointerEvent event);
  // Ends the gesture in progress, if any, where its pointer was last seen.
  void cancel();
  void updateRatio();
  void changed();

  WhiteboardController& controller_;
  // The board itself, when the controller is one: what a move changed is known only for it.
  const BoardController* board_ = nullptr;
  LiveRepaint live_;
  bool moving_ = false;
  Notifier::ListenerId listener_ = 0;
  std::optional<BoardPointerEvent> last_;
};

}  // namespace solvane::whiteboard
