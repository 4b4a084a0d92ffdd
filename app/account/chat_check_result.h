#pragma once

#include "toolkit/core/result.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace solvane::app {

// The lesson subjects. Each one travels as a fixed integer code of the lesson service's
// numbering (chinese 1, math 2, english 3), never as its position here.
enum class LessonSubject { math, english, chinese };

int lessonSubjectCode(LessonSubject subject);
// The subject whose wire code is `code`, or none when the code names no subject.
std::optional<LessonSubject> lessonSubjectFromCode(std::int64_t code);
// "LessonSubject.math" and so on.
std::string lessonSubjectText(LessonSubject subject);
// "math", "english" or "chinese": the subject's name in file names and reports.
std::string lessonSubjectName(LessonSubject subject);
// What the pupil sees: 数学, 英语, 语文 (其他 for a value outside the three).
QString lessonSubjectLabel(LessonSubject subject);

// The text form of a date-time in records: "2024-05-01 09:30:00.000", with "Z" appended for
// UTC values.
std::string dateTimeText(const QDateTime& value);

// The lesson service's answer to the pre-check: whether and when the pupil has a lesson, and
// the token that opens the lesson socket.
struct ChatCheckResult {
  static constexpr const char* kTypeName = "ChatCheckResult";

  QString connectionToken;
  QDateTime serverTime;
  std::optional<LessonSubject> subject;
  std::optional<std::int64_t> scheduleId;
  std::optional<QDateTime> lessonStartAt;
  std::optional<QDateTime> lessonEndAt;
  bool boardImageSupported = true;

  // Reads the answer body. Fails on a missing connection token or server time, a date that
  // does not parse, a subject code that names no subject, or a value of the wrong JSON type.
  static Result<ChatCheckResult> fromJson(const nlohmann::ordered_json& json);
  nlohmann::ordered_json toJson() const;

  std::string toString() const;
  // The text form with the connection token masked as the diagnostics report masks secrets:
  // what the pupil may be shown.
  std::string toMaskedString() const;

  friend bool operator==(const ChatCheckResult&, const ChatCheckResult&) = default;
};

}  // namespace solvane::app
