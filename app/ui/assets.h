#pragma once

namespace solvane::app {

// Makes the bundled art (":/assets/...") available. The resources live in a static library, so
// they are registered when first asked for; calling this again does nothing more.
void ensureAssets();

}  // namespace solvane::app
