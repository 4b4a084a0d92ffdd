#pragma once

#include "app/account/chat_check_result.h"

#include <QColor>
#include <QString>

#include <chrono>

// How the classroom writes times, ranks and subjects.
namespace solvane::app {

// Replaces each run of "D", "H", "m" or "s" in the pattern by the days, hours (within the day),
// minutes (within the hour) or seconds (within the minute) of the duration, zero-padded to the
// run's length; every other character stays as it is. Parts of a negative duration count
// backwards from zero and are never written with a sign.
QString formatDuration(std::chrono::microseconds duration, const QString& pattern);

// The rank badge's colour for a pupil with this many lessons.
QColor rankColorFor(int lessonCount);

// "数学", "英语", "语文".
QString subjectLabel(LessonSubject subject);
// The colour of the subject's label pill (drawn at 60 % opacity).
QColor subjectColor(LessonSubject subject);

}  // namespace solvane::app
