/*
 * Checks how the answer of a chat check is read from JSON, written back and shown as text.
 * Refusals are tested by taking the smallest accepted answer and changing one key with with() or
 * without(), so a failure points at that key. The parameterised table compares only accept or
 * refuse; the tests after it look at the values read, the subject codes, the round trip through
 * toJson() and the two text forms. No state is shared: each test builds its own JSON or record.
 */
#include "app/account/chat_check_result.h"

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

using Json = nlohmann::ordered_json;

// Holds just the two keys an answer cannot do without; the rows missingToken and missingServerTime
// drop one each and are refused. It parses anew on each call, so callers may change what they get.
Json minimal() {
  return Json::parse(R"({"connectionToken":"ct-1","serverTime":"2024-05-01T10:00:00.000Z"})");
}

// A key already present, such as serverTime, has its value replaced; a new one is appended.
// Passing nullptr stores a JSON null, so the key is still there, unlike after without().
Json with(const char* key, Json value) {
  Json json = minimal();
  json[key] = std::move(value);
  return json;
}

// Erasing a key that is not there does nothing, so a misspelt key would leave a complete answer
// that is accepted.
Json without(const char* key) {
  Json json = minimal();
  json.erase(key);
  return json;
}

TEST(ChatCheckResult, ReadsAFullAnswer) {
  const auto result = ChatCheckResult::fromJson(Json::parse(R"({
    "connectionToken": "abc+/=",
    "serverTime": "2024-05-01T10:00:00.250+08:00",
    "subject": 2,
    "scheduleId": 12.0,
    "lessonStartAt": "2024-05-01T02:30:00Z",
    "lessonEndAt": null,
    "boardImageSupported": false
  })"));
  // Stops the test here on a refusal, since value() below needs a successful result.
  ASSERT_TRUE(result.isOk()) << result.toString();
  const auto& r = result.value();
  EXPECT_EQ(r.connectionToken, QStringLiteral("abc+/="));
  // The offset is applied and the milliseconds are kept: 10:00:00.250 at +08:00 is 02:00:00.250 in
  // UTC.
  EXPECT_EQ(r.serverTime, QDateTime(QDate(2024, 5, 1), QTime(2, 0, 0, 250), Qt::UTC));
  EXPECT_EQ(r.subject, LessonSubject::math);
  // The JSON holds 12.0, a floating-point number, which still reads as the whole number 12.
  EXPECT_EQ(r.scheduleId, 12);
  EXPECT_EQ(r.lessonStartAt, QDateTime(QDate(2024, 5, 1), QTime(2, 30), Qt::UTC));
  EXPECT_EQ(r.lessonEndAt, std::nullopt);
  EXPECT_FALSE(r.boardImageSupported);
}

// One answer and the verdict expected for it. The name also becomes part of the test's name, so it
// must be unique in the table and hold no spaces or punctuation.
struct ReadRow {
  const char* name;
  Json json;
  bool ok;
};

// GoogleTest picks this up by overload lookup and prints the row's name in its reports instead of
// the contents of the struct.
void PrintTo(const ReadRow& row, std::ostream* out) { *out << row.name; }

class Reading : public ::testing::TestWithParam<ReadRow> {};

TEST_P(Reading, AcceptsOrRefuses) {
  const auto result = ChatCheckResult::fromJson(GetParam().json);
  EXPECT_EQ(result.isOk(), GetParam().ok) << result.toString();
}

// An optional key may be absent or null, but a value of the wrong type or range refuses the whole
// answer instead of being ignored: a null subject passes, while 0, 9 and "math" do not. 1e300 fits
// no built-in integer type, and converting it unchecked would be undefined behaviour.
INSTANTIATE_TEST_SUITE_P(
    ChatCheckResult, Reading,
    ::testing::Values(ReadRow{"minimal", minimal(), true},
                      ReadRow{"missingToken", without("connectionToken"), false},
                      ReadRow{"nullToken", with("connectionToken", nullptr), false},
                      ReadRow{"numericToken", with("connectionToken", 5), false},
                      ReadRow{"missingServerTime", without("serverTime"), false},
                      ReadRow{"unparsableServerTime", with("serverTime", "yesterday"), false},
                      ReadRow{"unknownSubjectCode", with("subject", 9), false},
                      ReadRow{"subjectPositionZeroIsNoSubject", with("subject", 0), false},
                      ReadRow{"subjectAsText", with("subject", "math"), false},
                      ReadRow{"nullSubject", with("subject", nullptr), true},
                      ReadRow{"scheduleIdTooLarge", with("scheduleId", 1e300), false},
                      ReadRow{"scheduleIdAsText", with("scheduleId", "12"), false},
                      ReadRow{"garbageLessonStart", with("lessonStartAt", "garbage"), false},
                      ReadRow{"nullLessonStart", with("lessonStartAt", nullptr), true},
                      ReadRow{"boardFlagAsText", with("boardImageSupported", "yes"), false},
                      ReadRow{"notAnObject", Json::array(), false}),
    [](const auto& row) { return std::string(row.param.name); });

// An absent key and an explicit null both leave the flag true; ReadsAFullAnswer covers an explicit
// false.
TEST(ChatCheckResult, BoardImagesAreSupportedUnlessSaidOtherwise) {
  EXPECT_TRUE(ChatCheckResult::fromJson(minimal()).value().boardImageSupported);
  EXPECT_TRUE(
      ChatCheckResult::fromJson(with("boardImageSupported", nullptr)).value().boardImageSupported);
}

// Truncation differs from rounding for 12.9 (12, not 13) and from flooring for -3.5 (-3, not -4).
TEST(ChatCheckResult, ScheduleIdIsTruncatedTowardZero) {
  EXPECT_EQ(ChatCheckResult::fromJson(with("scheduleId", 12.9)).value().scheduleId, 12);
  EXPECT_EQ(ChatCheckResult::fromJson(with("scheduleId", -3.5)).value().scheduleId, -3);
}

// Each code is checked in both directions and through fromJson(), so renumbering a subject fails
// here even if the two conversions still agree with each other.
TEST(ChatCheckResult, SubjectsTravelAsTheServiceCodes) {
  struct Row {
    LessonSubject subject;
    int code;
    const char* text;
    const char* name;
    QString label;
  };
  const Row rows[] = {
      {LessonSubject::chinese, 1, "LessonSubject.chinese", "chinese", QStringLiteral("语文")},
      {LessonSubject::math, 2, "LessonSubject.math", "math", QStringLiteral("数学")},
      {LessonSubject::english, 3, "LessonSubject.english", "english", QStringLiteral("英语")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(lessonSubjectCode(row.subject), row.code);
    EXPECT_EQ(lessonSubjectFromCode(row.code), row.subject);
    EXPECT_EQ(lessonSubjectText(row.subject), row.text);
    EXPECT_EQ(lessonSubjectName(row.subject), row.name);
    EXPECT_EQ(lessonSubjectLabel(row.subject), row.label);
    EXPECT_EQ(ChatCheckResult::fromJson(with("subject", row.code)).value().subject, row.subject);
  }
  // Codes start at 1, so 0 must give no subject rather than the first one.
  EXPECT_EQ(lessonSubjectFromCode(0), std::nullopt);
  // A value outside the enum, possible only through a cast, still gets a label to show.
  EXPECT_EQ(lessonSubjectLabel(static_cast<LessonSubject>(99)), QStringLiteral("其他"));
}

TEST(ChatCheckResult, WritesTheSameKeysAndReadsBackEqual) {
  ChatCheckResult record;
  record.connectionToken = QStringLiteral("tok");
  record.serverTime = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 5), Qt::UTC);
  record.subject = LessonSubject::english;
  record.scheduleId = 7;
  record.lessonStartAt = QDateTime(QDate(2024, 5, 1), QTime(11, 0), Qt::UTC);
  // A new record has this flag true, so only a false that was really written and read back can
  // make the records equal. lessonEndAt stays unset and must come out as null, not be left out.
  record.boardImageSupported = false;

  const Json json = record.toJson();
  // Comparing the dumped text fixes the key order and the time format too: 5 ms is padded to .005.
  EXPECT_EQ(json.dump(),
            R"({"connectionToken":"tok","serverTime":"2024-05-01T10:00:00.005Z","subject":3,)"
            R"("scheduleId":7,"lessonStartAt":"2024-05-01T11:00:00.000Z","lessonEndAt":null,)"
            R"("boardImageSupported":false})");
  const auto back = ChatCheckResult::fromJson(json);
  ASSERT_TRUE(back.isOk());
  EXPECT_EQ(back.value(), record);
}

// Times outside the years 1 to 9999 are written in the expanded ISO-8601 form, never as an
// empty text, and read back equal.
TEST(ChatCheckResult, TimesBeyondFourDigitYearsSurviveTheRoundTrip) {
  struct Row {
    const char* name;
    QDateTime time;
    const char* text;
  };
  // Qt has no year 0, so its year -1 is ISO year 0 and its year -44 is ISO year -43. Year 9999 is
  // the last one written with four digits; 10000 takes a sign and six digits.
  const Row rows[] = {
      {"year10000", QDateTime(QDate(10000, 2, 29), QTime(1, 2, 3, 4), Qt::UTC),
       "+010000-02-29T01:02:03.004Z"},
      {"year1BC", QDateTime(QDate(-1, 12, 31), QTime(23, 59), Qt::UTC),
       "+000000-12-31T23:59:00.000Z"},
      {"year44BC", QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC),
       "-000043-03-15T12:00:00.000Z"},
      {"year9999", QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
       "9999-12-31T23:59:59.999Z"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ChatCheckResult record;
    record.connectionToken = QStringLiteral("tok");
    // The same time goes into a required and an optional field, so both are checked for each row.
    record.serverTime = row.time;
    record.lessonEndAt = row.time;
    const Json json = record.toJson();
    EXPECT_EQ(json.at("serverTime"), row.text);
    EXPECT_EQ(json.at("lessonEndAt"), row.text);
    const auto back = ChatCheckResult::fromJson(json);
    ASSERT_TRUE(back.isOk()) << back.toString();
    EXPECT_EQ(back.value(), record);
  }
  // 10001 is not a leap year, so this 29 February does not exist: it is refused, not moved to 1
  // March.
  EXPECT_TRUE(
      ChatCheckResult::fromJson(with("serverTime", "+010001-02-29T00:00:00.000Z")).isError());
}

// Unlike the JSON, this form names the subject instead of giving its code and puts a space between
// date and time. Unset fields print as null.
TEST(ChatCheckResult, TextFormListsTheFieldsInOrder) {
  ChatCheckResult record;
  record.connectionToken = QStringLiteral("tok");
  record.serverTime = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
  record.subject = LessonSubject::math;
  record.scheduleId = 12;
  EXPECT_EQ(record.toString(),
            "ChatCheckResult(connectionToken: tok, serverTime: 2024-05-01 10:00:00.000Z, "
            "subject: LessonSubject.math, scheduleId: 12, lessonStartAt: null, "
            "lessonEndAt: null, boardImageSupported: true)");
}

// The form the pupil is shown keeps every field but the token, which is masked as the
// diagnostics report masks secrets.
TEST(ChatCheckResult, MaskedTextFormHidesTheConnectionToken) {
  struct Row {
    const char* token;
    const char* shown;
  };
  // A long token keeps its last eight characters behind six asterisks, a fixed number that does
  // not tell its length. A token of just eight characters is hidden whole, as its last eight would
  // be all of it.
  const Row rows[] = {
      {"ct-0123456789abcdef", "******89abcdef"}, {"12345678", "******"}, {"", "******"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.token);
    ChatCheckResult record;
    record.connectionToken = QString::fromLatin1(row.token);
    record.serverTime = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    record.subject = LessonSubject::english;
    EXPECT_EQ(record.toMaskedString(),
              std::string("ChatCheckResult(connectionToken: ") + row.shown +
                  ", serverTime: 2024-05-01 10:00:00.000Z, subject: LessonSubject.english, "
                  "scheduleId: null, lessonStartAt: null, lessonEndAt: null, "
                  "boardImageSupported: true)");
  }
}

}  // namespace
}  // namespace solvane::app
