#pragma once

#include "app/ui/app_pages.h"

namespace solvane::app {

// The pages of this build, one per route: the only place that knows every feature's screens.
// A page that does not exist yet is an UnavailablePage.
AppPages standardPages();

}  // namespace solvane::app
