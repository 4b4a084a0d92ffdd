/*
 * Builds, prints and compares the events of a lesson connection. An event holds either a message
 * or a state change in one variant, and the two factories are the only way to make one. Printing
 * and comparing ask for the kind first, because reading the other kind throws.
 */
#include "app/classroom/chat_event.h"

namespace solvane::app {

std::string chatConnectionStateText(ChatConnectionState state) {
  switch (state) {
    case ChatConnectionState::connecting: return "ChatConnectionState.connecting";
    case ChatConnectionState::reconnecting: return "ChatConnectionState.reconnecting";
    case ChatConnectionState::connected: return "ChatConnectionState.connected";
    case ChatConnectionState::closed: return "ChatConnectionState.closed";
    case ChatConnectionState::unauthorizedError: return "ChatConnectionState.unauthorizedError";
    case ChatConnectionState::unrecoverableError: return "ChatConnectionState.unrecoverableError";
  }
  // Reached only by a value outside the enumerators.
  return "ChatConnectionState.closed";
}

bool isFinalState(ChatConnectionState state) {
  // The other three states can still be followed by further events.
  return state == ChatConnectionState::closed || state == ChatConnectionState::unauthorizedError ||
         state == ChatConnectionState::unrecoverableError;
}

ChatEvent ChatEvent::message(Message message) { return ChatEvent(std::move(message)); }

ChatEvent ChatEvent::connectionState(ChatConnectionState state, std::optional<int> closeCode,
                                     std::optional<QString> closeReason) {
  return ChatEvent(ConnectionState{state, closeCode, std::move(closeReason)});
}

std::string ChatEvent::toString() const {
  if (isMessage()) return "ChatEvent.message(message: " + messageText(messageValue()) + ")";
  const auto& change = stateValue();
  return "ChatEvent.connectionState(state: " + chatConnectionStateText(change.state) +
         ", closeCode: " + (change.closeCode ? std::to_string(*change.closeCode) : "null") +
         ", closeReason: " +
         (change.closeReason ? change.closeReason->toStdString() : std::string("null")) + ")";
}

bool operator==(const ChatEvent& a, const ChatEvent& b) {
  // Once the kinds match, testing one side is enough to read both.
  if (a.isMessage() != b.isMessage()) return false;
  if (a.isMessage()) return sameMessage(a.messageValue(), b.messageValue());
  return a.stateValue() == b.stateValue();
}

}  // namespace solvane::app
