/*
 * Maps a lesson subject to the board store's subject; no subject, or a value outside the three
 * cases, gives nullopt instead of a default subject.
 */
#include "app/classroom/board_subject.h"

namespace solvane::app {

std::optional<whiteboard::SnapshotSubject> boardSubjectOf(std::optional<LessonSubject> subject) {
  if (!subject) return std::nullopt;
  switch (*subject) {
    case LessonSubject::math: return whiteboard::SnapshotSubject::math;
    case LessonSubject::english: return whiteboard::SnapshotSubject::english;
    case LessonSubject::chinese: return whiteboard::SnapshotSubject::chinese;
  }
  return std::nullopt;
}

}  // namespace solvane::app
