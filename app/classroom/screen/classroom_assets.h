#pragma once

namespace solvane::app {

// Makes the classroom's art (":/assets/icons/waveform.png", the mascot strips) available; the
// resources live in a static library, so they are registered when first asked for.
void ensureClassroomAssets();

}  // namespace solvane::app
