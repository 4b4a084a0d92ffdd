#pragma once

#include "app/classroom/lesson_messages.h"

#include <QString>

#include <optional>
#include <string>
#include <variant>

namespace solvane::app {

enum class ChatConnectionState {
  connecting,
  reconnecting,
  connected,
  closed,
  unauthorizedError,
  unrecoverableError,
};

// "ChatConnectionState.connected" and so on.
std::string chatConnectionStateText(ChatConnectionState state);
// Whether the connection ends with this state.
bool isFinalState(ChatConnectionState state);

// One event of a lesson connection: a received message, or a change of the connection. Only
// the closed state that follows the socket's end carries a close code and reason.
class ChatEvent final {
 public:
  static constexpr const char* kTypeName = "ChatEvent";

  struct ConnectionState {
    ChatConnectionState state;
    std::optional<int> closeCode;
    std::optional<QString> closeReason;
    friend bool operator==(const ConnectionState&, const ConnectionState&) = default;
  };

  static ChatEvent message(Message message);
  static ChatEvent connectionState(ChatConnectionState state,
                                   std::optional<int> closeCode = std::nullopt,
                                   std::optional<QString> closeReason = std::nullopt);

  bool isMessage() const { return std::holds_alternative<Message>(value_); }
  bool isConnectionState() const { return !isMessage(); }
  // Valid only for the matching kind.
  const Message& messageValue() const { return std::get<Message>(value_); }
  const ConnectionState& stateValue() const { return std::get<ConnectionState>(value_); }

  std::string toString() const;

  friend bool operator==(const ChatEvent& a, const ChatEvent& b);

 private:
  explicit ChatEvent(std::variant<Message, ConnectionState> value) : value_(std::move(value)) {}
  std::variant<Message, ConnectionState> value_;
};

}  // namespace solvane::app
