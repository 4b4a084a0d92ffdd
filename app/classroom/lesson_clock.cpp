/*
 * Two timers ticking every 500 ms drive the lesson's times: one runs until the lesson starts and
 * sets off the quiet re-checks, the other runs from startLesson() to the stored end. Each tick
 * compares the server clock with a stored moment instead of counting ticks, so a late tick shifts
 * nothing. What follows from a tick leaves through the hooks.
 */
#include "app/classroom/lesson_clock.h"

#include "app/classroom/lesson_countdown.h"
#include "toolkit/crash/guarded.h"

namespace solvane::app {

namespace {

const QString kLessonStartsIn = QStringLiteral("距上课还有 ");

std::chrono::milliseconds between(const QDateTime& from, const QDateTime& to) {
  return std::chrono::milliseconds(from.msecsTo(to));
}

}  // namespace

LessonClock::LessonClock(const ServerClock& clock, SessionNotices& notices, Hooks hooks)
    : clock_(clock), notices_(notices), hooks_(std::move(hooks)) {
  countdown_.setInterval(kTick);
  QObject::connect(&countdown_, &QTimer::timeout, &countdown_, [this] { onCountdownTick(); });
  lesson_.setInterval(kTick);
  QObject::connect(&lesson_, &QTimer::timeout, &lesson_, [this] { onLessonTick(); });
}

void LessonClock::startCountdown() {
  // With no check on record the first tick runs one, and its answer supplies the start time; until
  // then a tick shows no caption.
  lastCheckStarted_.reset();
  countdownLessonStart_.reset();
  countdown_.start();
}

void LessonClock::waitForNextLesson() {
  // The pre-check that found the lesson over counts as the first check of the wait.
  lastCheckStarted_ = clock_.localNow();
  countdownLessonStart_.reset();
  countdown_.start();
}

void LessonClock::onCountdownTick() {
  const QDateTime localNow = clock_.localNow();
  if (!lastCheckStarted_ || between(*lastCheckStarted_, localNow) >= kRecheckInterval) {
    // Set before the check is spawned, so the interval runs from start to start: after a check at
    // 0 s the next begins on the first tick at or past 10 s.
    lastCheckStarted_ = localNow;
    crash::spawn(runQuietCheck(), "lesson re-check");
  }
  if (!countdownLessonStart_) return;
  const QDateTime now = clock_.now();
  if (now < *countdownLessonStart_) {
    notices_.showStatus(kLessonStartsIn + formatCountdown(between(now, *countdownLessonStart_)),
                        true);
    return;
  }
  // Stopped before the hook, since a stop afterwards would undo a countdown that the hook started.
  countdown_.stop();
  hooks_.lessonStarts();
}

QCoro::Task<void> LessonClock::runQuietCheck() {
  auto checking = lifetime_.guard(hooks_.quietCheck());
  const auto checked = co_await checking;
  // The lesson may have started while the check ran, which stops the countdown; the late answer is
  // then dropped.
  if (!checked || !countdown_.isActive()) co_return;
  const std::optional<ChatCheckResult>& result = *checked;
  if (!result) {
    countdown_.stop();
    co_return;
  }
  // The service still answers a lesson that is over until it has scheduled the next one: the
  // wait goes on, with no countdown to show.
  const bool over = result->lessonEndAt && clock_.now() >= *result->lessonEndAt;
  if (over && countdownLessonStart_) notices_.showStatus(std::nullopt);
  // A start already past is kept: the next tick finds it reached and starts the lesson.
  countdownLessonStart_ = over ? std::nullopt : result->lessonStartAt;
  auto applying = hooks_.applyCheck(*result);
  co_await applying;
}

void LessonClock::startLesson(QDateTime lessonEnd) {
  // A lesson under way has nothing to count down to or wait for.
  countdown_.stop();
  lessonFinished_ = false;
  lessonEnd_ = std::move(lessonEnd);
  lesson_.start();
}

void LessonClock::onLessonTick() {
  const QDateTime now = clock_.now();
  if (now < lessonEnd_) {
    setRemaining(between(now, lessonEnd_));
    return;
  }
  lesson_.stop();
  hooks_.lessonEnds();
}

bool LessonClock::finishLesson() {
  // onLessonTick() stops the timer but leaves this flag alone, so the first call after the
  // lesson's end still answers true.
  if (lessonFinished_) return false;
  lessonFinished_ = true;
  lesson_.stop();
  setRemaining(std::nullopt);
  return true;
}

void LessonClock::setRemaining(std::optional<std::chrono::milliseconds> remaining) {
  if (lifetime_.closed() || remaining_ == remaining) return;
  remaining_ = remaining;
  if (hooks_.remainingChanged) hooks_.remainingChanged();
}

void LessonClock::close() {
  lifetime_.close();
  countdown_.stop();
  lesson_.stop();
}

}  // namespace solvane::app
