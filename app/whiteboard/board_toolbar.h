#pragma once

#include "app/whiteboard/whiteboard_controller.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QSvgRenderer;

namespace solvane::app {
class FrostedPanel;
}

namespace solvane::whiteboard {

// A square tool button: a white icon on a rounded background that darkens while the button is
// selected or pressed; the whole button is faded while disabled.
class BoardToolButton final : public QAbstractButton {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(BoardToolButton)

 public:
  static constexpr int kSide = 36;
  static constexpr int kIconSide = 20;
  static constexpr int kRadius = 8;

  BoardToolButton(const QString& iconPath, QWidget* parent = nullptr);
  ~BoardToolButton() override;

  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  QSize sizeHint() const override { return {kSide, kSide}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSvgRenderer* icon_;
  bool selected_ = false;
};

// The board's tools in one column on a frosted panel: picture (when the lesson supports it),
// writing grid, four-line rows, circle, dashed line, solid line, pen, eraser and trash. It
// follows the controller: the current tool is selected, and every button is disabled while
// input is off. A click hands the button's tool to the callback.
class BoardToolbar final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(BoardToolbar)

 public:
  using SelectCallback = std::function<void(BoardTool)>;

  BoardToolbar(WhiteboardController& controller, SelectCallback onSelected,
               QWidget* parent = nullptr);
  ~BoardToolbar() override;

  // The button of a tool (its object name is the tool's text form, "BoardTool.freehand"), or null.
  BoardToolButton* button(BoardTool tool) const;

 private:
  struct Entry {
    BoardTool tool;
    BoardToolButton* button;
  };
  void sync();

  WhiteboardController& controller_;
  SelectCallback onSelected_;
  Notifier::ListenerId listener_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace solvane::whiteboard
