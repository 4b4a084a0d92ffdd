#include "app/whiteboard/element_limits.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace solvane::whiteboard {

namespace {

bool isWithinBoard(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

}  // namespace

bool isWithinBoard(const Rect& rect) {
  return isWithinBoard(rect.left) && isWithinBoard(rect.top) && isWithinBoard(rect.right) &&
         isWithinBoard(rect.bottom);
}

bool isPictureRect(const Rect& rect) {
  const double w = rect.width();
  const double h = rect.height();
  return isWithinBoard(rect) && w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide;
}

std::optional<Rect> fitPictureRect(double left, double top, double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
    return std::nullopt;
  }
  const double scale = std::min({1.0, kMaxPictureSide / width, kMaxPictureSide / height});
  // The longer side lands exactly on the largest (a product can land a rounding step beyond).
  const double w = std::min(width * scale, kMaxPictureSide);
  const double h = std::min(height * scale, kMaxPictureSide);
  const Rect rect{left, top, left + w, top + h};
  if (!isPictureRect(rect)) return std::nullopt;
  return rect;
}

Rect paintedArea(const QPainter& painter) {
  const Rect everywhere{-kMaxCoordinate, -kMaxCoordinate, kMaxCoordinate, kMaxCoordinate};
  QRectF area(QPointF(everywhere.left, everywhere.top),
              QPointF(everywhere.right, everywhere.bottom));
  const QPaintDevice* device = painter.device();
  bool transformable = true;
  const QTransform toBoard = painter.combinedTransform().inverted(&transformable);
  if (!transformable) return everywhere;
  if (device != nullptr && device->devType() != QInternal::Picture) {
    // Device metrics are in device pixels or logical units depending on the device; both cover
    // at least what is visible, which is all culling needs.
    area = area.intersected(toBoard.mapRect(QRectF(0, 0, device->width(), device->height())));
  }
  if (painter.hasClipping()) area = area.intersected(painter.clipBoundingRect());
  return {area.left(), area.top(), area.right(), area.bottom()};
}

}  // namespace solvane::whiteboard
