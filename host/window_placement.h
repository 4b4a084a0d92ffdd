#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace solvane::host {

// Where a window of `frame` goes on a screen whose usable area is `available`: as large as asked
// but no larger than the area (never below `minimum`), and moved inside it. A window that cannot
// fit even at its minimum keeps its top-left corner, and so its title bar, on the screen.
QRect placeInside(const QRect& frame, const QRect& available, const QSize& minimum);

// The smallest a window may be made on a screen whose usable area is `available`: `minimum`,
// unless the area less the window's `frame` is smaller (a small laptop screen, a doubled scale).
QSize minimumInside(const QSize& minimum, const QRect& available, const QMargins& frame);

// A window of `size` in the middle of `available`, then placed inside it.
QRect centredInside(const QSize& size, const QRect& available, const QSize& minimum);

}  // namespace solvane::host
