/*
 * Supplies the classroom's pure formatting rules: durations written through a pattern, a badge
 * colour picked by lesson count, and a label and colour for each subject. The functions share no
 * changing state; the header widgets call them to fill their chips.
 */
#include "app/classroom/screen/classroom_formats.h"

#include <QRegularExpression>

#include <algorithm>

namespace solvane::app {
namespace {

// Whole units within their larger unit, never negative.
std::int64_t wrapped(std::int64_t value, std::int64_t modulus) {
  // The % operator truncates towards zero, so -1 % 60 is -1; adding the modulus gives 59.
  const std::int64_t rest = value % modulus;
  return rest < 0 ? rest + modulus : rest;
}

}  // namespace

QString formatDuration(std::chrono::microseconds duration, const QString& pattern) {
  using namespace std::chrono;
  const std::int64_t us = duration.count();
  // Division here rounds down, not towards zero, and so do the larger units. For -1.5 s the
  // quotient -1 becomes -2 seconds and then -1 minute, so "mm:ss" gives "59:58".
  const std::int64_t totalSeconds = us / 1'000'000 - (us % 1'000'000 < 0 ? 1 : 0);
  const std::int64_t totalMinutes = totalSeconds / 60 - (totalSeconds % 60 < 0 ? 1 : 0);
  const std::int64_t totalHours = totalMinutes / 60 - (totalMinutes % 60 < 0 ? 1 : 0);
  const std::int64_t totalDays = totalHours / 24 - (totalHours % 24 < 0 ? 1 : 0);

  static const QRegularExpression runs(QStringLiteral("D+|H+|m+|s+"));
  QString out;
  qsizetype copied = 0;
  for (auto it = runs.globalMatch(pattern); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    out += pattern.mid(copied, match.capturedStart() - copied);
    std::int64_t value = 0;
    switch (match.captured().front().unicode()) {
      // Days have no larger unit to wrap within, so negative ones become 0.
      case 'D': value = std::max<std::int64_t>(totalDays, 0); break;
      case 'H': value = wrapped(totalHours, 24); break;
      case 'm': value = wrapped(totalMinutes, 60); break;
      default: value = wrapped(totalSeconds, 60); break;
    }
    // Padding never cuts digits off: 123 days under "D" still print as "123".
    out += QString::number(value).rightJustified(match.capturedLength(), QLatin1Char('0'));
    copied = match.capturedEnd();
  }
  out += pattern.mid(copied);
  return out;
}

QColor rankColorFor(int lessonCount) {
  // The bounds are exclusive: 99 takes the first colour, 100 and 399 the second, 400 the third.
  if (lessonCount < 100) return QColor(0xD6, 0x5B, 0x42);
  if (lessonCount < 400) return QColor(0x2B, 0x87, 0xC6);
  return QColor(0xF1, 0x94, 0x1D);
}

QString subjectLabel(LessonSubject subject) {
  switch (subject) {
    case LessonSubject::math: return QStringLiteral("数学");
    case LessonSubject::english: return QStringLiteral("英语");
    case LessonSubject::chinese: return QStringLiteral("语文");
  }
  return {};
}

QColor subjectColor(LessonSubject subject) {
  switch (subject) {
    case LessonSubject::math: return QColor(0x08, 0xE1, 0x43);
    case LessonSubject::english: return QColor(0x46, 0xC4, 0xFF);
    case LessonSubject::chinese: return QColor(0xFF, 0xCC, 0x00);
  }
  return {};
}

}  // namespace solvane::app
