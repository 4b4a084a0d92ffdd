#include "app/classroom/screen/classroom_assets.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function at global scope, so it cannot be used inside a namespace.
static void registerClassroomAssets() { Q_INIT_RESOURCE(classroom_assets); }

namespace solvane::app {

void ensureClassroomAssets() { registerClassroomAssets(); }

}  // namespace solvane::app
