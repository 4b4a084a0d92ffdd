#include "app/whiteboard/board_tool_actions.h"

#include "app/ui/alert.h"
#include "toolkit/core/app_error.h"
#include "toolkit/logging/app_logger.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>

namespace solvane::whiteboard {

namespace {

const QString kClearTitle = QStringLiteral("清空白板内容？");
const QString kClearConfirm = QStringLiteral("清空");
const QString kClearCancel = QStringLiteral("取消");
const QString kInsertFailedTitle = QStringLiteral("图片插入失败");

QString pictureFilter() {
  QStringList patterns;
  for (const QByteArray& format : QImageReader::supportedImageFormats()) {
    patterns << QStringLiteral("*.") + QString::fromLatin1(format);
  }
  return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// Carries the dialog's answer, or its disappearance with the window under it, to the waiting
// coroutine.
class PickRelay final : public QObject {
  Q_OBJECT

 public:
  void answer(std::optional<QString> path) {
    if (answered_) return;
    answered_ = true;
    emit done(std::move(path));
  }

 signals:
  void done(std::optional<QString> path);

 private:
  bool answered_ = false;
};

}  // namespace

QCoro::Task<std::optional<QString>> FileDialogImagePicker::pick() {
  auto* dialog = new QFileDialog(parent_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter(pictureFilter());
  // The pupil's pictures folder, where phones and cameras put their photos.
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) dialog->setDirectory(pictures);
  auto relay = std::make_unique<PickRelay>();
  PickRelay* r = relay.get();
  QObject::connect(dialog, &QFileDialog::fileSelected, r,
                   [r](const QString& path) { r->answer(path); });
  QObject::connect(dialog, &QFileDialog::rejected, r, [r] { r->answer(std::nullopt); });
  QObject::connect(dialog, &QObject::destroyed, r, [r] { r->answer(std::nullopt); });
  dialog->open();
  const auto picked = co_await qCoro(r, &PickRelay::done);
  co_return picked;
}

BoardToolActions::BoardToolActions(WhiteboardController& controller, QWidget* context,
                                   std::unique_ptr<ImagePicker> picker)
    : QObject(context),
      controller_(controller),
      controllerAlive_(controller.lifetime()),
      context_(context),
      picker_(std::move(picker)) {}

BoardToolActions::~BoardToolActions() = default;

void BoardToolActions::onBoardToolSelected(BoardTool tool) {
  switch (tool) {
    case BoardTool::trash: confirmClear(); break;
    case BoardTool::image:
      // The insertion starts first: switching input off finishes a picture still open (and
      // returns to the tool before it), and only then is the picture tool chosen, so the new
      // picture is placed with the picture tool and a cancelled picker returns to the tool
      // chosen before the picture button.
      insertAndReport();
      controller_.setTool(BoardTool::image);
      break;
    default: controller_.setTool(tool); break;
  }
}

QCoro::Task<void> BoardToolActions::confirmClear() {
  app::AlertOptions options;
  options.confirmText = kClearConfirm;
  options.cancelText = kClearCancel;
  options.destructive = true;
  const Lifetime::Watch alive = controllerAlive_;
  WhiteboardController* controller = &controller_;
  const auto answer = co_await app::showAlert(context_, kClearTitle, std::move(options));
  if (answer == true && !alive.ended()) controller->clear();
}

QCoro::Task<void> BoardToolActions::insertAndReport() {
  const QPointer<BoardToolActions> self(this);
  const auto result = co_await insertPickedImage();
  if (result.isOk() || !self) co_return;
  logging::appLogger().error("Failed to insert an image", result.error());
  app::AlertOptions options;
  options.message = QString::fromStdString(result.error()->toString());
  co_await app::showAlert(context_, kInsertFailedTitle, std::move(options));
}

QCoro::Task<VoidResult> BoardToolActions::insertPickedImage() {
  const QPointer<BoardToolActions> self(this);
  const Lifetime::Watch alive = controllerAlive_;
  WhiteboardController* controller = &controller_;
  const auto gone = [] {
    return VoidResult::error(makeError("StateError", "The board was closed."));
  };
  // Input comes back as it was, whatever the picker answers.
  const bool wasEnabled = controller->isEnabled();
  controller->setEnabled(false);
  const auto picked = co_await picker_->pick();
  if (alive.ended() || !self) co_return gone();
  controller->setEnabled(wasEnabled);
  if (!picked) {
    controller->setTool(controller->previousTool());
    co_return VoidResult::ok();
  }
  co_return co_await controller->insertPicture(*picked);
}

}  // namespace solvane::whiteboard

#include "board_tool_actions.moc"
