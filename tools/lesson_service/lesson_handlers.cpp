/*
 * Works out which lesson applies at a given moment and answers the app's pre-check with it.
 * lessons() derives the timetable from the service state on each call, lessonFor() picks from it,
 * and the other lookups build on lessonFor(). The pre-check handler combines that choice with a
 * fresh connection token.
 */
#include "tools/lesson_service/rest_handlers.h"

namespace solvane::lesson {
namespace {

constexpr int kMathSubjectCode = 2;  // chinese 1, math 2, english 3

std::string isoText(const QDateTime& time) {
  return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace

// The next lesson is as long as the first. With a lesson from 10:00 to 10:45 and a gap of 600
// seconds, it runs from 10:55 to 11:40.
std::vector<ScheduledLesson> ServiceState::lessons() const {
  std::vector<ScheduledLesson> all{{kFirstScheduleId, lessonStartAt, lessonEndAt}};
  if (nextLessonAfter) {
    const QDateTime nextStart = lessonEndAt.addSecs(nextLessonAfter->count());
    all.push_back(
        {kFirstScheduleId + 1, nextStart, nextStart.addSecs(lessonStartAt.secsTo(lessonEndAt))});
  }
  return all;
}

// Relies on lessons() being in time order. The end is exclusive, and the lesson returned may not
// have started yet.
std::optional<ScheduledLesson> ServiceState::lessonFor(const QDateTime& time) const {
  for (const ScheduledLesson& lesson : lessons()) {
    if (time < lesson.endAt) return lesson;
  }
  return std::nullopt;
}

// Looks up an earlier moment to keep an ended lesson current for a while: with 30 seconds and an
// end at 10:45:00, a check at 10:45:20 looks up 10:44:50 and still gets the ended lesson.
std::optional<ScheduledLesson> ServiceState::checkedLessonAt(const QDateTime& time) const {
  return lessonFor(time.addSecs(-endedLessonAnsweredFor.count()));
}

// True from the first lesson's end until the next one starts, in the gap between them, and again
// after the last one. The grace period of checkedLessonAt() plays no part here.
bool ServiceState::lessonOverAt(const QDateTime& time) const {
  if (time < lessonEndAt) return false;
  const auto lesson = lessonFor(time);
  return !lesson || time < lesson->startAt;
}

ServiceResponse handleChatCheck(ServiceState& state, const ServiceRequest& request) {
  const Authenticated auth = authenticate(state, request);
  if (auth.refusal) return *auth.refusal;
  // One reading of the clock serves the lesson choice, the token and serverTime, so they agree
  // within an answer.
  const QDateTime now = state.now();
  // Once a lesson has ended (and it is no longer answered) the pre-check answers the next one,
  // if any.
  const auto lesson = state.checkedLessonAt(now);
  if (!auth.account->hasSchedule || !lesson) {
    return ServiceResponse::error(400, "NO_SCHEDULE", QStringLiteral("无可用课程计划"));
  }
  Json body = Json::object();
  body["connectionToken"] =
      state.accounts.issueConnectionToken(auth.account->id, now).toStdString();
  body["serverTime"] = isoText(now);
  body["subject"] = kMathSubjectCode;
  body["scheduleId"] = lesson->scheduleId;
  body["lessonStartAt"] = isoText(lesson->startAt);
  body["lessonEndAt"] = isoText(lesson->endAt);
  body["boardImageSupported"] = true;
  return ServiceResponse::json(200, body);
}

}  // namespace solvane::lesson
