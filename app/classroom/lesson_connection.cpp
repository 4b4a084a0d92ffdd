/*
 * Holds the chat connection in use and turns its events into captions, dialogs and hook calls.
 * open() drops the old connection, awaits the new one and subscribes to its events; each event
 * then goes either to the message hook or to onStateChanged(), which picks the reaction by state
 * and, for a closed connection, by close code. A lifetime watch taken in open() keeps late
 * connects and late events from reaching a session that has been closed.
 */
#include "app/classroom/lesson_connection.h"

#include "toolkit/logging/app_logger.h"

namespace solvane::app {

using logging::appLogger;

namespace {

const QString kReconnecting = QStringLiteral("~~正在重连...");
const QString kConnecting = QStringLiteral("~~正在连接...");
const QString kConnected = QStringLiteral("连接成功");
const QString kConnectionClosed = QStringLiteral("连接已关闭");
const QString kConnectionLost = QStringLiteral("连接中断");

}  // namespace

LessonConnection::LessonConnection(ChatSocketService& socket, VoiceInteractor& voice,
                                   SessionNotices& notices, Hooks hooks)
    : socket_(socket), voice_(voice), notices_(notices), hooks_(std::move(hooks)) {}

QCoro::Task<void> LessonConnection::open(QString connectionToken,
                                         std::optional<std::int64_t> scheduleId) {
  const Lifetime::Watch alive = lifetime_.watch();
  // Never two live sockets: the previous connection and its events go first.
  forget();
  stopListening();
  auto connecting = socket_.connect(std::move(connectionToken), scheduleId);
  ChatConnection connection = co_await connecting;
  // Not through `guard`: a connection opened for a session that has gone is closed here.
  if (alive.ended()) {
    connection.sink->close();
    co_return;
  }
  // Another open() may have finished during the await; its connection and subscription are dropped
  // here, so the last to arrive is the one kept.
  forget();
  stopListening();
  connection_ = connection;
  subscribedEvents_ = connection.events;
  connection.events->listen([this, alive](const ChatEvent& event) {
    if (!alive.ended()) onEvent(event);
  });
}

void LessonConnection::forget() {
  voice_.abandonTurn();
  if (connection_) {
    connection_->sink->close();
    connection_.reset();
  }
}

void LessonConnection::stopListening() {
  if (subscribedEvents_) {
    subscribedEvents_->cancel();
    subscribedEvents_.reset();
  }
}

void LessonConnection::close() {
  // Ended first, so that an event raised while the sink closes is ignored by the listener and an
  // open() still awaiting closes its own connection.
  lifetime_.close();
  forget();
  stopListening();
}

// Points into the stored connection, so the result holds only until the next open() or close().
const ChatConnection* LessonConnection::current() const {
  return connection_ ? &*connection_ : nullptr;
}

bool LessonConnection::requireConnected() {
  // Goes by the last reported state, not by whether a connection is stored: while reconnecting,
  // the dialog appears and the answer is false.
  if (lastState_ == ChatConnectionState::connected) return true;
  notices_.emitAction(UIActionType::showNotConnectedDialog);
  return false;
}

void LessonConnection::holdReading(bool held) {
  // Without a connection the request is dropped, not remembered for the next one.
  if (connection_) connection_->reading->setHeld(held);
}

void LessonConnection::onEvent(const ChatEvent& event) {
  if (event.isConnectionState()) {
    onStateChanged(event.stateValue());
  } else {
    hooks_.message(event.messageValue());
  }
}

void LessonConnection::onStateChanged(const ChatEvent::ConnectionState& change) {
  appLogger().debug(
      "Chat connection state changed: " + chatConnectionStateText(change.state) + ", code: " +
      (change.closeCode ? std::to_string(*change.closeCode) : std::string("null")) + ", reason: " +
      (change.closeReason ? change.closeReason->toStdString() : std::string("null")));
  // Stored before the reactions, so a hook that calls requireConnected() already meets the new
  // state.
  lastState_ = change.state;
  switch (change.state) {
    case ChatConnectionState::connecting: notices_.showStatus(kConnecting, true); return;
    case ChatConnectionState::reconnecting:
      notices_.showStatus(kReconnecting, true);
      // With the voice idle there is no turn to lose, and the caption alone is enough.
      if (voice_.state() != VoiceInteractorState::idle) {
        voice_.interrupt();
        notices_.emitAction(UIActionType::showPttInterruptedDialog);
      }
      return;
    case ChatConnectionState::connected:
      hooks_.connected();
      notices_.showStatus(kConnected);
      return;
    case ChatConnectionState::unauthorizedError:
      voice_.interrupt();
      hooks_.signedOutElsewhere();
      return;
    case ChatConnectionState::unrecoverableError:
      voice_.interrupt();
      notices_.showStatus(kConnectionLost, true);
      notices_.emitAction(UIActionType::showConnectionClosedDialog);
      return;
    case ChatConnectionState::closed: break;
  }

  voice_.interrupt();
  // A close without a code ends here: the voice is interrupted, but no caption or dialog follows.
  if (!change.closeCode) return;
  notices_.showStatus(kConnectionClosed, true);
  // For example, 4001 leaves the closed caption and runs the lessonFinished hook, while 1006
  // matches no case, so the lost caption replaces the closed one and the dialog appears.
  switch (*change.closeCode) {
    case 3000:
    case 3003: hooks_.signedOutElsewhere(); return;
    case 4001: hooks_.lessonFinished(); return;
    case 4002:
    case 4003: hooks_.reconnect(); return;
    default:
      notices_.showStatus(kConnectionLost, true);
      notices_.emitAction(UIActionType::showConnectionClosedDialog);
  }
}

}  // namespace solvane::app
