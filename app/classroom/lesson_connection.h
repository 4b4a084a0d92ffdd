#pragma once

#include "app/classroom/chat_connection.h"
#include "app/classroom/chat_socket_service.h"
#include "app/classroom/session_notices.h"
#include "app/classroom/voice_interactor.h"
#include "toolkit/core/lifetime.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace solvane::app {

// The lesson connection of a session and the session's reactions to it: the caption for each
// state, the voice turn it interrupts, and the close codes that end the lesson, sign the pupil
// out or connect again. The messages of the lesson go on to the turns.
class LessonConnection final {
 public:
  // Where the connection reaches into the session.
  struct Hooks {
    // The connection reported connected.
    std::function<void()> connected;
    // The service no longer accepts the pupil's session.
    std::function<void()> signedOutElsewhere;
    // The service closed the connection because the lesson is over.
    std::function<void()> lessonFinished;
    // The service asked for a new connection.
    std::function<void()> reconnect;
    std::function<void(const Message&)> message;
  };

  LessonConnection(ChatSocketService& socket, VoiceInteractor& voice, SessionNotices& notices,
                   Hooks hooks);

  // Opens a connection in place of any previous one.
  QCoro::Task<void> open(QString connectionToken, std::optional<std::int64_t> scheduleId);
  // Drops the connection (its events still arrive). Dropping it ends the voice turn under way:
  // nothing would carry its audio or bring its answer any more.
  void forget();
  // Drops the connection and stops listening to its events; after `close` opens nothing more.
  void close();
  // None while no connection is open.
  const ChatConnection* current() const;
  // Whether a turn may start; when not, the pupil is told.
  bool requireConnected();
  // While the teacher's answer waits to be played, the socket reads no more of it.
  void holdReading(bool held);

 private:
  void stopListening();
  void onEvent(const ChatEvent& event);
  void onStateChanged(const ChatEvent::ConnectionState& change);

  ChatSocketService& socket_;
  VoiceInteractor& voice_;
  SessionNotices& notices_;
  Hooks hooks_;
  std::optional<ChatConnection> connection_;
  std::shared_ptr<ChatEventStream> subscribedEvents_;
  ChatConnectionState lastState_ = ChatConnectionState::closed;
  Lifetime lifetime_;
};

}  // namespace solvane::app
