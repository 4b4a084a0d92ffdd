#pragma once

#include <QRect>
#include <QSize>

namespace solvane::host {

// Where a window of `frame` goes on a screen whose usable area is `available`: as large as asked
// but no larger than the area (never below `minimum`), and moved inside it. A window that cannot
// fit even at its minimum keeps its top-left corner, and so its title bar, on the screen.
QRect placeInside(const QRect& frame, const QRect& available, const QSize& minimum);

// A window of `size` in the middle of `available`, then placed inside it.
QRect centredInside(const QSize& size, const QRect& available, const QSize& minimum);

}  // namespace solvane::host
