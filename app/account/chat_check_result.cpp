/*
 * Reads the lesson service's pre-check answer into a ChatCheckResult and writes it back as JSON or
 * as text. Reading goes field by field through small parsers that answer a Result, and the first
 * failure ends it. Dates pass through a pair of ISO-8601 helpers that also cover years Qt's own
 * format does not, and subjects through one table that serves both directions. The two text forms
 * share one builder and differ only in the connection token they are given.
 */
#include "app/account/chat_check_result.h"

#include "app/account/masked_secret.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace solvane::app {
namespace {

using Json = nlohmann::ordered_json;

// Used for reading, for writing and in error messages alike, so a changed key changes what is
// accepted and what is sent together.
constexpr const char* kConnectionToken = "connectionToken";
constexpr const char* kServerTime = "serverTime";
constexpr const char* kSubject = "subject";
constexpr const char* kScheduleId = "scheduleId";
constexpr const char* kLessonStartAt = "lessonStartAt";
constexpr const char* kLessonEndAt = "lessonEndAt";
constexpr const char* kBoardImageSupported = "boardImageSupported";

struct SubjectRow {
  LessonSubject subject;
  int code;
  const char* name;
};

// The single source for codes and names: the lookups below search it linearly by subject or by
// code, so both columns must stay free of duplicates.
constexpr SubjectRow kSubjects[] = {
    {LessonSubject::math, 2, "math"},
    {LessonSubject::english, 3, "english"},
    {LessonSubject::chinese, 1, "chinese"},
};

AppErrorPtr formatError(const std::string& message) {
  return makeError("FormatException", message);
}

AppErrorPtr typeError(const char* key, const std::string& expected) {
  return makeError("TypeError", std::string("\"") + key + "\" is not " + expected);
}

// A key that is missing and a key holding null count as the same thing, which is why toJson() can
// write null for an empty optional and fromJson() reads it back as none.
bool isAbsent(const Json& json, const char* key) {
  const auto it = json.find(key);
  return it == json.end() || it->is_null();
}

// Qt writes and reads ISO-8601 only for the years 0 to 9999. Outside them a date carries the
// standard's expanded year: a sign and six digits, counted astronomically (0 is 1 BC).
const QRegularExpression& expandedYear() {
  // Captures the sign, the six year digits, and the rest from the hyphen before the month on. A
  // plain four-digit year has no sign and does not match.
  static const QRegularExpression pattern(QStringLiteral("^([+-])(\\d{6})(-.*)$"));
  return pattern;
}

// A QDate year (no year 0; -1 is 1 BC) and the astronomical year of ISO-8601.
int astronomicalYear(int year) { return year < 0 ? year + 1 : year; }
// The inverse of astronomicalYear(): 0 becomes -1 and -43 becomes -44, while positive years are
// unchanged.
int qtYear(int astronomical) { return astronomical <= 0 ? astronomical - 1 : astronomical; }

// Writes years 1 to 9999 with Qt and gives others the expanded form. Year 12024 starts "+012024-";
// 44 BC is -44 to QDate and -43 astronomically, so it starts "-000043-"; 1 BC becomes year 0 and
// takes the plus sign.
std::string isoDateTimeText(const QDateTime& value) {
  const int year = value.date().year();
  if (year >= 1 && year <= 9999) return value.toString(Qt::ISODateWithMs).toStdString();
  // Every field but the year as Qt writes it, taken from the same moment moved into a leap
  // year, so that a 29 February keeps its day.
  QDateTime sameFields = value;
  sameFields.setDate(QDate(2000, value.date().month(), value.date().day()));
  const QString rest = sameFields.toString(Qt::ISODateWithMs).mid(4);
  const int astronomical = astronomicalYear(year);
  return QStringLiteral("%1%2")
             .arg(QLatin1Char(astronomical < 0 ? '-' : '+'))
             .arg(std::abs(astronomical), 6, 10, QLatin1Char('0'))
             .toStdString() +
         rest.toStdString();
}

// Lets Qt parse the ordinary form directly. For an expanded year it parses the rest of the text
// behind the leap year 2000, then puts the real year back: "-000043-03-15T12:00:00" is read as
// 2000-03-15 and moved to QDate year -44. The answer is an invalid QDateTime when either step
// fails, so callers must test isValid().
QDateTime parseIsoDateTime(const QString& text) {
  const auto expanded = expandedYear().match(text);
  if (!expanded.hasMatch()) return QDateTime::fromString(text, Qt::ISODateWithMs);
  QDateTime parsed =
      QDateTime::fromString(QStringLiteral("2000") + expanded.captured(3), Qt::ISODateWithMs);
  if (!parsed.isValid()) return {};
  const int astronomical =
      expanded.captured(2).toInt() * (expanded.captured(1) == QLatin1String("-") ? -1 : 1);
  const QDate date(qtYear(astronomical), parsed.date().month(), parsed.date().day());
  // The year 2000 accepts 29 February, but the real year may not have that day; such a date is
  // refused here instead of being shifted.
  if (!date.isValid()) return {};
  parsed.setDate(date);
  return parsed;
}

// Reads ISO-8601 text. A text with an offset or "Z" names an instant and is kept in UTC; a
// text without one is a local time.
Result<QDateTime> parseDateTime(const Json& value, const char* key) {
  if (!value.is_string()) return Result<QDateTime>::error(typeError(key, "a String"));
  const QString text = QString::fromStdString(value.get<std::string>());
  QDateTime parsed = parseIsoDateTime(text);
  if (!parsed.isValid()) {
    return Result<QDateTime>::error(
        formatError("Invalid date format for \"" + std::string(key) + "\": " + text.toStdString()));
  }
  // "2024-05-01T09:30:00+08:00" is kept as 01:30 UTC. Text without an offset stays local, and
  // dateTimeText() later tells the two apart by the time spec.
  if (parsed.timeSpec() != Qt::LocalTime) parsed = parsed.toUTC();
  return Result<QDateTime>::ok(parsed);
}

// None for an absent key; a value that is present but does not parse is still an error, so a bad
// date is not mistaken for no date.
Result<std::optional<QDateTime>> parseOptionalDateTime(const Json& json, const char* key) {
  using R = Result<std::optional<QDateTime>>;
  if (isAbsent(json, key)) return R::ok(std::nullopt);
  auto parsed = parseDateTime(json.at(key), key);
  if (!parsed) return R::error(parsed.error());
  return R::ok(std::move(parsed).value());
}

// Any JSON number, truncated toward zero; a value outside the 64-bit range fails.
Result<std::optional<std::int64_t>> parseScheduleId(const Json& json) {
  using R = Result<std::optional<std::int64_t>>;
  if (isAbsent(json, kScheduleId)) return R::ok(std::nullopt);
  const Json& value = json.at(kScheduleId);
  // nlohmann counts unsigned numbers as integers too, so the signed case has to exclude them; the
  // unsigned ones need the range check below before they are cast.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return R::ok(value.get<std::int64_t>());
  }
  if (value.is_number_unsigned()) {
    const auto raw = value.get<std::uint64_t>();
    if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return R::error(formatError("\"scheduleId\" is out of range"));
    }
    return R::ok(static_cast<std::int64_t>(raw));
  }
  if (value.is_number_float()) {
    // 12.9 becomes 12 and -12.9 becomes -12. The range is tested on the truncated value before the
    // cast, because casting a double that does not fit is undefined behaviour.
    const double truncated = std::trunc(value.get<double>());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // The limits are uneven on purpose: -2^63 itself fits in 64 bits, 2^63 does not.
    if (!std::isfinite(truncated) || truncated >= kLimit || truncated < -kLimit) {
      return R::error(formatError("\"scheduleId\" is out of range"));
    }
    return R::ok(static_cast<std::int64_t>(truncated));
  }
  return R::error(typeError(kScheduleId, "a num"));
}

// Accepts a code in any JSON number form, as long as it is a whole number: 2 and 2.0 both give
// math. A number that names no subject, such as 2.5 or 7, leaves `subject` empty and fails with a
// FormatException, while a value that is no number fails with a TypeError.
Result<std::optional<LessonSubject>> parseSubject(const Json& json) {
  using R = Result<std::optional<LessonSubject>>;
  if (isAbsent(json, kSubject)) return R::ok(std::nullopt);
  const Json& value = json.at(kSubject);
  std::optional<LessonSubject> subject;
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    subject = lessonSubjectFromCode(value.get<std::int64_t>());
  } else if (value.is_number_unsigned()) {
    const auto raw = value.get<std::uint64_t>();
    // The bound lies above the codes in kSubjects and makes the cast lossless; a larger number
    // stays without a subject and is reported as unknown.
    if (raw <= 1000) subject = lessonSubjectFromCode(static_cast<std::int64_t>(raw));
  } else if (value.is_number_float()) {
    const double number = value.get<double>();
    // Tested before the cast so that a fraction is not truncated into a valid code, and an
    // infinite or huge number is never converted.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) <= 1000) {
      subject = lessonSubjectFromCode(static_cast<std::int64_t>(number));
    }
  } else {
    return R::error(typeError(kSubject, "an int"));
  }
  if (!subject) return R::error(formatError("Unknown lesson subject code: " + value.dump()));
  return R::ok(subject);
}

// The record's text form with `token` standing for its connection token.
std::string textForm(const ChatCheckResult& r, const QString& token) {
  // dateTimeText() answers "null" for an invalid date as well, so the text form does not
  // distinguish it from an absent one.
  const auto optionalDate = [](const std::optional<QDateTime>& value) {
    return value ? dateTimeText(*value) : std::string("null");
  };
  return std::string("ChatCheckResult(connectionToken: ") + token.toStdString() +
         ", serverTime: " + dateTimeText(r.serverTime) +
         ", subject: " + (r.subject ? lessonSubjectText(*r.subject) : std::string("null")) +
         ", scheduleId: " + (r.scheduleId ? std::to_string(*r.scheduleId) : std::string("null")) +
         ", lessonStartAt: " + optionalDate(r.lessonStartAt) +
         ", lessonEndAt: " + optionalDate(r.lessonEndAt) +
         ", boardImageSupported: " + (r.boardImageSupported ? "true" : "false") + ")";
}

}  // namespace

int lessonSubjectCode(LessonSubject subject) {
  for (const auto& row : kSubjects) {
    if (row.subject == subject) return row.code;
  }
  // No row uses 0, so a value outside the table gets a code that lessonSubjectFromCode() does not
  // accept back.
  return 0;
}

std::optional<LessonSubject> lessonSubjectFromCode(std::int64_t code) {
  for (const auto& row : kSubjects) {
    if (row.code == code) return row.subject;
  }
  return std::nullopt;
}

std::string lessonSubjectName(LessonSubject subject) {
  for (const auto& row : kSubjects) {
    if (row.subject == subject) return row.name;
  }
  return "unknown";
}

std::string lessonSubjectText(LessonSubject subject) {
  return "LessonSubject." + lessonSubjectName(subject);
}

QString lessonSubjectLabel(LessonSubject subject) {
  switch (subject) {
    case LessonSubject::math: return QStringLiteral("数学");
    case LessonSubject::english: return QStringLiteral("英语");
    case LessonSubject::chinese: return QStringLiteral("语文");
  }
  // Kept outside the switch rather than in a default case, so a compiler can still warn when a new
  // enumerator has no label.
  return QStringLiteral("其他");
}

std::string dateTimeText(const QDateTime& value) {
  if (!value.isValid()) return "null";
  // Only UTC values get the "Z"; a value with another offset or zone is converted to local time
  // and printed without a mark.
  if (value.timeSpec() == Qt::UTC) {
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString() + "Z";
  }
  return value.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
}

// Fills a local record and hands it out only when all fields have been read, so a failure leaves
// nothing partial behind. The connection token and server time come first and must be present; the
// others may be missing or null. With several bad fields the error names the first one in this
// order.
Result<ChatCheckResult> ChatCheckResult::fromJson(const Json& json) {
  using R = Result<ChatCheckResult>;
  if (!json.is_object()) return R::error(typeError("pre-check answer", "a Map"));

  ChatCheckResult result;
  if (isAbsent(json, kConnectionToken)) {
    return R::error(formatError("Missing required key \"connectionToken\""));
  }
  const Json& token = json.at(kConnectionToken);
  if (!token.is_string()) return R::error(typeError(kConnectionToken, "a String"));
  result.connectionToken = QString::fromStdString(token.get<std::string>());

  if (isAbsent(json, kServerTime)) {
    return R::error(formatError("Missing required key \"serverTime\""));
  }
  auto serverTime = parseDateTime(json.at(kServerTime), kServerTime);
  if (!serverTime) return R::error(serverTime.error());
  result.serverTime = std::move(serverTime).value();

  auto subject = parseSubject(json);
  if (!subject) return R::error(subject.error());
  result.subject = subject.value();

  auto scheduleId = parseScheduleId(json);
  if (!scheduleId) return R::error(scheduleId.error());
  result.scheduleId = scheduleId.value();

  auto startAt = parseOptionalDateTime(json, kLessonStartAt);
  if (!startAt) return R::error(startAt.error());
  result.lessonStartAt = startAt.value();

  auto endAt = parseOptionalDateTime(json, kLessonEndAt);
  if (!endAt) return R::error(endAt.error());
  result.lessonEndAt = endAt.value();

  // A missing or null flag keeps the member's default, true; only an explicit false turns it off.
  if (!isAbsent(json, kBoardImageSupported)) {
    const Json& flag = json.at(kBoardImageSupported);
    if (!flag.is_boolean()) return R::error(typeError(kBoardImageSupported, "a bool"));
    result.boardImageSupported = flag.get<bool>();
  }
  return R::ok(std::move(result));
}

// Writes all seven keys, with null for an empty optional. The subject goes out as its numeric
// code, and the dates in the ISO form that parseIsoDateTime() reads, so fromJson() can take the
// object back.
nlohmann::ordered_json ChatCheckResult::toJson() const {
  const auto isoText = [](const QDateTime& value) { return isoDateTimeText(value); };
  Json json = Json::object();
  json[kConnectionToken] = connectionToken.toStdString();
  json[kServerTime] = isoText(serverTime);
  json[kSubject] = subject ? Json(lessonSubjectCode(*subject)) : Json(nullptr);
  json[kScheduleId] = scheduleId ? Json(*scheduleId) : Json(nullptr);
  json[kLessonStartAt] = lessonStartAt ? Json(isoText(*lessonStartAt)) : Json(nullptr);
  json[kLessonEndAt] = lessonEndAt ? Json(isoText(*lessonEndAt)) : Json(nullptr);
  json[kBoardImageSupported] = boardImageSupported;
  return json;
}

std::string ChatCheckResult::toString() const { return textForm(*this, connectionToken); }

std::string ChatCheckResult::toMaskedString() const {
  return textForm(*this, maskedSecret(connectionToken));
}

}  // namespace solvane::app
