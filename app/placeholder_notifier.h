#pragma once

#include "toolkit/core/notifier.h"

namespace solvane::app {

// A change-notifying service without state; the classroom reads it once.
class PlaceholderNotifier final : public Notifier {};

}  // namespace solvane::app
