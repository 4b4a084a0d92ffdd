/*
 * Keeps one caption with a one-shot timer that clears it, and publishes dialog events on a stream.
 * A change of the caption reaches the owner through the callback, and the timer's expiry takes the
 * same path with no text. Closing drops later captions and events, while errors still go to the
 * crash reporter if one was given.
 */
#include "app/classroom/session_notices.h"

#include "toolkit/crash/crash_reporter.h"

namespace solvane::app {

SessionNotices::SessionNotices(crash::CrashReporter* crashReporter,
                               std::function<void()> statusChanged)
    : crashReporter_(crashReporter), statusChanged_(std::move(statusChanged)) {
  statusClear_.setSingleShot(true);
  statusClear_.setInterval(kStatusClearDelay);
  QObject::connect(&statusClear_, &QTimer::timeout, &statusClear_,
                   [this] { showStatus(std::nullopt, true); });
}

void SessionNotices::showStatus(std::optional<QString> text, bool keep) {
  if (closed_) return;
  if (statusText_ != text) {
    statusText_ = std::move(text);
    if (statusChanged_) statusChanged_();
  }
  // An unkept caption restarts the timer even when its text is unchanged, so it gets the full
  // delay again.
  if (keep) {
    statusClear_.stop();
  } else {
    statusClear_.start();
  }
}

void SessionNotices::emitAction(UIActionType type, std::optional<UIAction::Payload> payload) {
  if (closed_) return;
  actions_.publish(UIAction{type, std::move(payload)});
}

void SessionNotices::emitMessage(UIActionType type, const QString& message) {
  emitAction(type, UIAction::Payload{{QStringLiteral("message"), message}});
}

void SessionNotices::reportError(const AppErrorPtr& error, const char* context) {
  if (crashReporter_ && error) crashReporter_->captureError(*error, context);
}

void SessionNotices::close() {
  closed_ = true;
  statusClear_.stop();
}

}  // namespace solvane::app
