// libsolvane_app.so: the UI and logic library. Its entry point is solvane::app::runApp
// (app/app_entry.h); the rest of App is linked in from the composition root's module.
#include "app/app_entry.h"
