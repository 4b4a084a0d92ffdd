#include "tools/lesson_service/chat_socket_hookup.h"

#include "tools/lesson_service/lesson_service.h"

namespace solvane::lesson {

LessonChatSocket::LessonChatSocket(LessonService& service)
    : service_(service), endpoint_([&service](const ChatSocketHandshake& handshake) {
        return accessFor(service, handshake);
      }) {
  service_.setWebSocketUpgradeHandler(
      [this](qintptr descriptor) { endpoint_.adoptConnection(descriptor); });
}

LessonChatSocket::~LessonChatSocket() { service_.setWebSocketUpgradeHandler({}); }

ChatSocketAccess LessonChatSocket::accessFor(const LessonService& service,
                                             const ChatSocketHandshake& handshake) {
  const auto authorization = handshake.header("authorization");
  if (!authorization || !service.isValidAuthorization(*authorization)) {
    return ChatSocketAccess::unauthorized;
  }
  const auto connectionToken = handshake.queryValue(QStringLiteral("ct"));
  if (!connectionToken || !service.isValidConnectionToken(*connectionToken)) {
    return ChatSocketAccess::forbidden;
  }
  return ChatSocketAccess::allowed;
}

}  // namespace solvane::lesson
