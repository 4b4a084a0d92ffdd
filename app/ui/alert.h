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
// Title, message and the runs of a linked message are shown as plain text; the message wraps
// inside a word that does not fit on a line. A click beside the alert leaves it open. The keyboard
// answers it: Enter confirms (or presses the button Tab moved the focus to), Escape presses the
// cancel action if there is one and otherwise does nothing, and Tab goes round its buttons. The
// confirm action has the focus as the alert opens, and takes it back whenever the alert is the
// topmost route and the focus lands elsewhere in its window (as when another window, such as a
// file picker, closes or a page beneath moves the focus); repeats of a key held from before are
// ignored, so a key held while it opens cannot answer it.
QCoro::Task<std::optional<bool>> showAlert(QWidget* context, std::optional<QString> title,
                                           AlertOptions options = {});

// The alert itself: a card with the title, the message and a row of actions.
class AlertView final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AlertView)

 public:
  AlertView(std::optional<QString> title, AlertOptions options, QWidget* parent = nullptr);
  ~AlertView() override;

  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }
  // Follows the link of the linked message's run at `index`, as a click on it does.
  void followLink(int index);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void answer(bool confirmed);
  // Puts the focus on the confirm action while this alert is open, shown and the topmost route.
  void takeFocus();
  void followFocus(QWidget* old, QWidget* now);
  void watchWindow();

  AlertOptions options_;
  QPushButton* confirm_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool answered_ = false;
  QPointer<QWidget> watchedWindow_;
};

}  // namespace solvane::app
