#pragma once

#include "app/account/chat_check_result.h"
#include "app/classroom/server_clock.h"
#include "app/classroom/session_notices.h"
#include "toolkit/core/lifetime.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace solvane::app {

// The lesson's times on the server clock: the countdown to the lesson's start (with a quiet
// re-check every ten seconds, which may move the start or change the subject), the wait for
// the next lesson after one that is over (the same quiet re-checks), and during the lesson the
// time left until its end.
class LessonClock final {
 public:
  static constexpr std::chrono::milliseconds kTick{500};
  static constexpr std::chrono::seconds kRecheckInterval{10};

  // Where the clock reaches into the session.
  struct Hooks {
    // The pre-check without a failure caption.
    std::function<QCoro::Task<std::optional<ChatCheckResult>>()> quietCheck;
    // A re-check's answer: the subject and the board of a changed lesson.
    std::function<QCoro::Task<void>(ChatCheckResult)> applyCheck;
    // The countdown reached the lesson's start.
    std::function<void()> lessonStarts;
    // The lesson's end has come.
    std::function<void()> lessonEnds;
    // After each change of `remaining()`.
    std::function<void()> remainingChanged;
  };

  LessonClock(const ServerClock& clock, SessionNotices& notices, Hooks hooks);

  // The time left in the lesson under way; none outside a lesson.
  const std::optional<std::chrono::milliseconds>& remaining() const { return remaining_; }

  void startCountdown();
  // The pre-check that just ran answered a lesson that is over: until the service answers
  // another, a quiet re-check runs every kRecheckInterval. A lesson yet to come is counted down
  // to as by startCountdown, one under way starts at once; a failed re-check ends the wait (the
  // check has shown why, as for NO_SCHEDULE).
  void waitForNextLesson();
  void startLesson(QDateTime lessonEnd);
  // Stops the lesson's clock; false when it had already stopped since the lesson started.
  bool finishLesson();
  // Stops both clocks; nothing changes afterwards.
  void close();

 private:
  void onCountdownTick();
  QCoro::Task<void> runQuietCheck();
  void onLessonTick();
  void setRemaining(std::optional<std::chrono::milliseconds> remaining);

  const ServerClock& clock_;
  SessionNotices& notices_;
  Hooks hooks_;
  QTimer countdown_;
  std::optional<QDateTime> lastCheckStarted_;
  std::optional<QDateTime> countdownLessonStart_;
  QTimer lesson_;
  QDateTime lessonEnd_;
  bool lessonFinished_ = false;
  std::optional<std::chrono::milliseconds> remaining_;
  Lifetime lifetime_;
};

}  // namespace solvane::app
