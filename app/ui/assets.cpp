#include "app/ui/assets.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function at global scope, so it cannot be used inside a namespace.
static void registerAssets() { Q_INIT_RESOURCE(assets); }

namespace solvane::app {

void ensureAssets() { registerAssets(); }

}  // namespace solvane::app
