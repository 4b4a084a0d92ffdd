#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace solvane::router {
class Navigator;
}

namespace solvane::app {

// One run of an alert's message. A run with a route name is a link: a click pushes that named
// route over the alert, and the alert stays open beneath it.
struct AlertTextRun {
  QString text;
  std::optional<QString> routeName;
};

struct AlertOptions {
  std::optional<QString> message;
  // A message made of runs, some of them links; shown instead of `message` when not empty.
  std::vector<AlertTextRun> linkedMessage;
  QString confirmText = defaultConfirmText();
  bool destructive = false;
  std::function<void()> onConfirm;
  // Without a cancel label the alert has only the confirm action.
  std::optional<QString> cancelText;
  std::function<void()> onCancel;

  static QString defaultConfirmText() { return QStringLiteral("确定"); }
};

// Shows the app's alert over the topmost page of the root navigator that holds `context` and
// completes with true (confirm), false (cancel) or none (the alert went away another way, for
// example with the page under it). Nothing blocks: the alert is an overlay and this is awaited.
// Title, message and the runs of a linked message are shown as plain text. A click beside the alert
// and the keyboard leave it open; its buttons never take the keyboard focus, so a key held while it
// opens cannot press them.
QCoro::Task<std::optional<bool>> showAlert(QWidget* context, std::optional<QString> title,
                                           AlertOptions options = {});

// The alert itself: a card with the title, the message and a row of actions.
class AlertView final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AlertView)

 public:
  AlertView(std::optional<QString> title, AlertOptions options, QWidget* parent = nullptr);

  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }
  // Follows the link of the linked message's run at `index`, as a click on it does.
  void followLink(int index);

 private:
  void answer(bool confirmed);

  AlertOptions options_;
  QPushButton* confirm_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool answered_ = false;
};

}  // namespace solvane::app
