// libsolvane_app.so: the UI and logic library. Its entry point is solvane::app::runApp
// (app/shell/app_entry.h).
#include "app/shell/app_entry.h"

namespace solvane::app {
// Keeps the entry point, and with it everything it reaches, in the shared library.
[[gnu::used]] static auto* const kEntryPoint = &runApp;
}  // namespace solvane::app
