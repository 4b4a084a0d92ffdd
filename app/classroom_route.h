#pragma once

#include "app/ui/app_pages.h"

namespace solvane::app {

// The classroom page with its session on this run's services, the real board, the key table the
// settings bind with, and the update check that follows the classroom's start-up.
QWidget* buildClassroomPage(const PageContext& context);

}  // namespace solvane::app
