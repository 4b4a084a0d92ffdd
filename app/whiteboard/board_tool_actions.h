#pragma once

#include "app/whiteboard/whiteboard_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace solvane::whiteboard {

// Asks the pupil for one picture file; none when the pupil cancels. Never blocks, and never
// answers before pick() has returned to its caller (a dialog answers on a later event).
class ImagePicker {
 public:
  virtual ~ImagePicker() = default;
  virtual QCoro::Task<std::optional<QString>> pick() = 0;
};

// A non-modal file dialog over `parent`, offering the picture formats this system can read,
// opened in the pupil's pictures folder.
class FileDialogImagePicker final : public ImagePicker {
 public:
  explicit FileDialogImagePicker(QWidget* parent) : parent_(parent) {}
  QCoro::Task<std::optional<QString>> pick() override;

 private:
  QPointer<QWidget> parent_;
};

// What happens when the pupil chooses a tool on the board's toolbar: trash asks before emptying
// the board, the picture tool inserts a picked picture, any other tool becomes the current one.
// Dialogs are shown over `context`; both the controller and the context may go away while a
// dialog is open.
class BoardToolActions final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(BoardToolActions)

 public:
  BoardToolActions(WhiteboardController& controller, QWidget* context,
                   std::unique_ptr<ImagePicker> picker);
  ~BoardToolActions() override;

  void onBoardToolSelected(BoardTool tool);
  // Switches input off while the picker is open, then places the picked picture; with nothing
  // picked, the tool goes back to the one chosen before the picture tool.
  QCoro::Task<VoidResult> insertPickedImage();

 private:
  QCoro::Task<void> confirmClear();
  QCoro::Task<void> insertAndReport();

  WhiteboardController& controller_;
  Lifetime::Watch controllerAlive_;
  QPointer<QWidget> context_;
  std::unique_ptr<ImagePicker> picker_;
};

}  // namespace solvane::whiteboard
