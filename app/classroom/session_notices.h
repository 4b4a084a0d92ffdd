#pragma once

#include "app/classroom/ui_action.h"
#include "toolkit/core/app_error.h"
#include "toolkit/core/event_stream.h"

#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace solvane::crash {
class CrashReporter;
}

namespace solvane::app {

// What the classroom tells the pupil: the caption over the board (which clears itself unless
// kept) and the one-shot dialogs the screen shows, with the errors behind them reported to the
// crash reporter. Once closed it shows and publishes nothing more.
class SessionNotices final {
 public:
  static constexpr std::chrono::milliseconds kStatusClearDelay{1500};

  // `statusChanged` runs after each change of the caption.
  SessionNotices(crash::CrashReporter* crashReporter, std::function<void()> statusChanged);
  SessionNotices(const SessionNotices&) = delete;
  SessionNotices& operator=(const SessionNotices&) = delete;

  // A text that begins with "~~" marks an operation in progress.
  const std::optional<QString>& statusText() const { return statusText_; }
  EventStream<UIAction>& actions() { return actions_; }

  // Shows `text` (none clears the caption); unless `keep`, it clears after kStatusClearDelay.
  void showStatus(std::optional<QString> text, bool keep = false);
  void emitAction(UIActionType type, std::optional<UIAction::Payload> payload = std::nullopt);
  // A dialog that shows `message`.
  void emitMessage(UIActionType type, const QString& message);
  void reportError(const AppErrorPtr& error, const char* context);
  void close();

 private:
  crash::CrashReporter* crashReporter_;
  std::function<void()> statusChanged_;
  std::optional<QString> statusText_;
  EventStream<UIAction> actions_;
  QTimer statusClear_;
  bool closed_ = false;
};

}  // namespace solvane::app
