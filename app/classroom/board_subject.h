#pragma once

#include "app/account/chat_check_result.h"
#include "app/whiteboard/store_paths.h"

#include <optional>

namespace solvane::app {

// The board store's subject for a lesson subject; none (the "unknown" board) without one.
std::optional<whiteboard::SnapshotSubject> boardSubjectOf(std::optional<LessonSubject> subject);

}  // namespace solvane::app
