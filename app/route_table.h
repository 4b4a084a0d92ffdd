#pragma once

#include "app/ui/app_pages.h"

namespace solvane::app {

// The pages of this build, one per route: the only place that knows every feature's screens.
// Every route has its page; an UnavailablePage stands in only for one that could not be built
// (see buildPage).
AppPages standardPages();

}  // namespace solvane::app
