/*
 * Lets a chat endpoint serve upgrade requests that arrive on the lesson service's port, and closes
 * its sockets once a lesson is over. The service passes descriptors in through a handler, the
 * endpoint asks accessFor about a handshake, and a timer compares the service's clock with the
 * lesson plan.
 */
#include "tools/lesson_service/chat_socket_hookup.h"

#include "tools/lesson_service/lesson_service.h"

#include <algorithm>

namespace solvane::lesson {

LessonChatSocket::LessonChatSocket(LessonService& service)
    : service_(service), endpoint_([&service](const ChatSocketHandshake& handshake) {
        return accessFor(service, handshake);
      }) {
  service_.setWebSocketUpgradeHandler(
      [this](qintptr descriptor) { endpoint_.adoptConnection(descriptor); });
  // The service's clock may be shifted by tests at any moment, so it is read on a short tick
  // rather than waited for.
  lessonEndCheck_.setInterval(kLessonEndCheck);
  lessonEndCheck_.callOnTimeout([this] { closeEndedLessons(); });
  lessonEndCheck_.start();
}

// The handler captures this, so it is taken out before the members it uses are destroyed.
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
  if (service.state().lessonOverAt(service.state().now())) return ChatSocketAccess::lessonOver;
  return ChatSocketAccess::allowed;
}

void LessonChatSocket::closeEndedLessons() {
  const ServiceState& state = service_.state();
  const QDateTime now = state.now();
  const std::vector<ScheduledLesson> lessons = state.lessons();
  for (std::size_t i = 0; i < lessons.size(); ++i) {
    const QDateTime end = lessons[i].endAt;
    QDateTime closeAt = end.addMSecs(lessonEndGrace_.count());
    // With an end at 10:00:00, a grace of 3 s and the next start at 10:00:02, closing falls at
    // 10:00:02. This relies on the list being in order of start.
    if (i + 1 < lessons.size()) closeAt = std::min(closeAt, lessons[i + 1].startAt);
    if (now < closeAt || std::ranges::find(closedLessonEnds_, end) != closedLessonEnds_.end()) {
      continue;
    }
    // Recorded so that later ticks do not close sockets again for the same end time.
    closedLessonEnds_.push_back(end);
    endpoint_.closeAll(kLessonFinishedCode, QString::fromLatin1(kLessonFinishedReason));
  }
}

}  // namespace solvane::lesson
