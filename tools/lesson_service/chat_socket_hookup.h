#pragma once

#include "tools/lesson_service/chat_socket_server.h"

namespace solvane::lesson {

class LessonService;

// The lesson socket on the lesson service's own port: upgrade requests that the service hands
// over go to a ChatSocketEndpoint that lets in a request only with a valid "authorization"
// header (401 otherwise) and a valid "ct" connection token (403 otherwise). Create it before
// the service listens; it must not outlive the service.
class LessonChatSocket final {
 public:
  explicit LessonChatSocket(LessonService& service);
  ~LessonChatSocket();
  LessonChatSocket(const LessonChatSocket&) = delete;
  LessonChatSocket& operator=(const LessonChatSocket&) = delete;

  // The endpoint, for its test controls and observations.
  ChatSocketEndpoint& endpoint() { return endpoint_; }

  // Who may open the socket, by the service's checks.
  static ChatSocketAccess accessFor(const LessonService& service,
                                    const ChatSocketHandshake& handshake);

 private:
  LessonService& service_;
  ChatSocketEndpoint endpoint_;
};

}  // namespace solvane::lesson
