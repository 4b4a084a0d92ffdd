#pragma once

// The old name of ThreadPoster, kept until the last native plug-in file has moved over.
#include "toolkit/core/thread_poster.h"

namespace solvane::channels {
using GuiPoster = ThreadPoster;
}  // namespace solvane::channels
