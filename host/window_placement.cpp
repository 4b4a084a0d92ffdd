/*
 * Fits window rectangles to a screen's usable area by settling the size first and then sliding
 * each axis into range on its own.
 */
#include "host/window_placement.h"

#include <algorithm>

namespace solvane::host {
namespace {

// The start of a span of `length` moved into [low, low + room), keeping `low` when it cannot fit.
int clampSpan(int start, int length, int low, int room) {
  // The lower bound is applied last and so wins: with low 0, room 1000 and start 900, a length of
  // 300 gives 700, while a length of 1200 gives -200 and then 0.
  return std::max(low, std::min(start, low + room - length));
}

}  // namespace

QRect placeInside(const QRect& frame, const QRect& available, const QSize& minimum) {
  if (available.isEmpty()) return frame;
  // `minimum` comes last, so it beats the area, and the window may then overhang on the right or
  // bottom.
  const QSize size = frame.size().boundedTo(available.size()).expandedTo(minimum);
  const int x = clampSpan(frame.x(), size.width(), available.x(), available.width());
  const int y = clampSpan(frame.y(), size.height(), available.y(), available.height());
  return QRect(QPoint(x, y), size);
}

QSize minimumInside(const QSize& minimum, const QRect& available, const QMargins& frame) {
  if (available.isEmpty()) return minimum;
  return minimum.boundedTo(available.size().shrunkBy(frame)).expandedTo(QSize(1, 1));
}

QRect centredInside(const QSize& size, const QRect& available, const QSize& minimum) {
  QRect frame(QPoint(0, 0), size.boundedTo(available.size()).expandedTo(minimum));
  frame.moveCenter(available.center());
  return placeInside(frame, available, minimum);
}

}  // namespace solvane::host
