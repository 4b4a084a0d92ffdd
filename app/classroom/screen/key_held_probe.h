#pragma once

#include <functional>
#include <optional>

class QKeyEvent;

namespace solvane::app {

// Whether the key of a key event is held down right now, as the window system sees it, or none
// where it cannot tell. A desktop that repeats a held key as release and press pairs keeps the
// key down through its repeats, so a release while the key is still down is one of them.
using KeyHeldProbe = std::function<std::optional<bool>(const QKeyEvent&)>;

// Asks the X server for its keyboard state (one round trip); none on other platforms.
std::optional<bool> keyHeldOnDisplay(const QKeyEvent& event);

}  // namespace solvane::app
