#pragma once

#include "tools/lesson_service/chat_socket_server.h"

#include <QDateTime>
#include <QTimer>

#include <chrono>
#include <vector>

namespace solvane::lesson {

class LessonService;

// The lesson socket on the lesson service's own port: upgrade requests that the service hands
// over go to a ChatSocketEndpoint that lets in a request only with a valid "authorization"
// header (401 otherwise) and a valid "ct" connection token (403 otherwise). Create it before
// the service listens; it must not outlive the service.
//
// At a lesson's end, by the service's clock, the open sockets are closed with
// kLessonFinishedCode; a socket opened while no lesson is under way after the first one's end is
// closed so at once. The close at the end comes a grace period late (never later than the next
// lesson's start), so that a pupil whose clock agrees with the service's ends the lesson
// himself first, as the app does at its end time.
class LessonChatSocket final {
 public:
  static constexpr std::chrono::milliseconds kLessonEndGrace{3000};
  static constexpr std::chrono::milliseconds kLessonEndCheck{100};

  explicit LessonChatSocket(LessonService& service);
  ~LessonChatSocket();
  LessonChatSocket(const LessonChatSocket&) = delete;
  LessonChatSocket& operator=(const LessonChatSocket&) = delete;

  // The endpoint, for its test controls and observations.
  ChatSocketEndpoint& endpoint() { return endpoint_; }

  // How late after a lesson's end its sockets are closed.
  void setLessonEndGrace(std::chrono::milliseconds grace) { lessonEndGrace_ = grace; }
  // The lessons whose sockets were closed at their end, by their end time.
  const std::vector<QDateTime>& closedLessonEnds() const { return closedLessonEnds_; }

  // Who may open the socket, by the service's checks.
  static ChatSocketAccess accessFor(const LessonService& service,
                                    const ChatSocketHandshake& handshake);

 private:
  void closeEndedLessons();

  LessonService& service_;
  ChatSocketEndpoint endpoint_;
  QTimer lessonEndCheck_;
  std::chrono::milliseconds lessonEndGrace_ = kLessonEndGrace;
  std::vector<QDateTime> closedLessonEnds_;
};

}  // namespace solvane::lesson
