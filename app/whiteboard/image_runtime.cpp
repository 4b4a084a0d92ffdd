/*
 * Places a picture on the board, lets it be dragged or resized until it is finished, and paints
 * it. grab must come first, as it picks the control that decides how a movement is read. movedRect
 * then proposes a rectangle, and dragOrResize takes it or keeps the old one. Once the element is
 * closed, grabs and movements do nothing and the frame with its handles is no longer painted.
 */
#include "app/whiteboard/image_runtime.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace solvane::whiteboard {

namespace {

bool within(const Offset& p, const Offset& handle, double reach) {
  return (p - handle).distance() < reach;
}

}  // namespace

Result<std::unique_ptr<ImageRuntime>> ImageRuntime::create(const Rect& dstRect,
                                                           std::string fileName, QImage image) {
  using R = Result<std::unique_ptr<ImageRuntime>>;
  const auto rect = fitPictureRect(dstRect.left, dstRect.top, dstRect.width(), dstRect.height());
  if (!rect) {
    return R::error(
        makeError("ArgumentError", "a picture cannot be placed into " + dstRect.toString()));
  }
  ImageElement element;
  element.dstRect = *rect;
  element.fileName = std::move(fileName);
  return R::ok(std::make_unique<ImageRuntime>(std::move(element), std::move(image)));
}

ImageRuntime::ImageRuntime(ImageElement element, QImage image)
    : element_(std::move(element)), image_(std::move(image)) {}

Result<bool> ImageRuntime::overlaps(const Rect& rect) const {
  // The frame's pen is 2 wide and reaches one unit outside the rectangle, which the growth takes
  // in.
  return Result<bool>::ok(element_.dstRect.inflated(1).overlaps(rect));
}

void ImageRuntime::finish() {
  if (element_.closed) return;
  element_.closed = true;
}

Rect ImageRuntime::hitArea() const {
  const Rect& d = element_.dstRect;
  // Half of what is missing goes to each side, so the area stays centred on the picture; a side
  // that is long enough grows by 0.
  const double growX = std::max(0.0, (kMinSide - d.width()) / 2);
  const double growY = std::max(0.0, (kMinSide - d.height()) / 2);
  return {d.left - growX, d.top - growY, d.right + growX, d.bottom + growY};
}

void ImageRuntime::grab(const Offset& p) {
  if (element_.closed) return;
  const Rect& d = element_.dstRect;
  // Handles come before the body, since their reach extends into the picture. Where two reaches
  // overlap, the earlier test wins.
  if (within(p, d.topCenter(), kHandleReach)) {
    control_ = ImageControlType::topResize;
  } else if (within(p, d.centerRight(), kHandleReach)) {
    control_ = ImageControlType::rightResize;
  } else if (within(p, d.bottomCenter(), kHandleReach)) {
    control_ = ImageControlType::bottomResize;
  } else if (within(p, d.centerLeft(), kHandleReach)) {
    control_ = ImageControlType::leftResize;
  } else if (hitArea().contains(p)) {
    control_ = ImageControlType::drag;
  } else {
    control_ = ImageControlType::none;
  }
}

// A drag shifts by the movement m, while a resize puts the held edge at the pointer p and scales
// the other side by the same factor.
std::optional<Rect> ImageRuntime::movedRect(const Offset& m, const Offset& p) const {
  const Rect& d = element_.dstRect;
  const double w = d.width();
  const double h = d.height();
  switch (control_) {
    case ImageControlType::none: return std::nullopt;
    case ImageControlType::drag:
      return Rect{d.left + m.dx, d.top + m.dy, d.right + m.dx, d.bottom + m.dy};
    case ImageControlType::topResize:
      // The bottom and left edges stay. A 200 by 100 picture at (0, 0) with its top pulled to -50
      // becomes 150 high and 300 wide. A pointer beyond the bottom gives negative sides, which
      // dragOrResize drops.
      return Rect{d.left, p.dy, d.left + w * (d.bottom - p.dy) / h, d.bottom};
    case ImageControlType::rightResize:
      return Rect{d.left, d.top, p.dx, d.top + h * (p.dx - d.left) / w};
    case ImageControlType::bottomResize:
      return Rect{d.left, d.top, d.left + w * (p.dy - d.top) / h, p.dy};
    case ImageControlType::leftResize:
      return Rect{p.dx, d.top, d.right, d.top + h * (d.right - p.dx) / w};
  }
  return std::nullopt;
}

void ImageRuntime::dragOrResize(const Offset& movement, const Offset& p) {
  if (element_.closed) return;
  const auto rect = movedRect(movement, p);
  if (!rect) return;
  // A resize must leave each side more than the minimum, or no smaller than it was: a picture
  // placed small can still be enlarged, none can be shrunk below its handles. No edit may take
  // it off the board or beyond the longest side. Such an edit is ignored and the picture keeps
  // its rectangle, so what is saved always loads again.
  const auto sideKept = [](double side, double before) {
    return side > kMinSide || side >= before;
  };
  // A drag skips this test: moving both edges can round a side slightly smaller, which would hold
  // a small picture in place.
  if (control_ != ImageControlType::drag &&
      (!sideKept(rect->width(), element_.dstRect.width()) ||
       !sideKept(rect->height(), element_.dstRect.height()))) {
    return;
  }
  if (!isPictureRect(*rect)) return;
  ImageElement moved = element_;
  moved.dstRect = *rect;
  element_ = std::move(moved);
}

QSize ImageRuntime::neededDecode(double ratio) const {
  // A ratio that is not finite or is below 1 counts as 1.
  const double scale = std::isfinite(ratio) ? std::max(1.0, ratio) : 1.0;
  const auto pixels = [scale](double side) {
    // Clamping comes before the cast, because converting a double beyond the range of int is
    // undefined. A side of 100.5 at ratio 2 needs 201 pixels.
    return static_cast<int>(std::clamp(std::ceil(side * scale), 1.0, double(1 << 16)));
  };
  QSize needed(pixels(element_.dstRect.width()), pixels(element_.dstRect.height()));
  // Without this cap, a picture enlarged beyond its own size would go on asking for a sharper
  // image.
  if (ownSize_ && ownSize_->isValid()) needed = needed.boundedTo(*ownSize_);
  return needed;
}

bool ImageRuntime::needsSharperImage(double ratio) const {
  if (image_.isNull()) return false;
  const QSize needed = neededDecode(ratio);
  // One side falling short is enough.
  return image_.width() < needed.width() || image_.height() < needed.height();
}

void ImageRuntime::paint(QPainter& painter) const {
  const QRectF target = element_.dstRect.toQRectF();
  if (!image_.isNull()) {
    // Saving and restoring keeps the changed render hint from reaching later painting.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, image_, QRectF(0, 0, image_.width(), image_.height()));
    painter.restore();
  }
  if (element_.closed) return;
  const QPen red(QColor(255, 0, 0), 2);
  painter.setPen(red);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(target);
  const Rect& d = element_.dstRect;
  for (const Offset& center : {d.topCenter(), d.centerRight(), d.bottomCenter(), d.centerLeft()}) {
    const QRectF handle = Rect::centeredSquare(center, kHandleSize).toQRectF();
    // The white fill hides the frame line under the handle, so it must come before the handle's
    // own outline.
    painter.fillRect(handle, Qt::white);
    painter.setPen(red);
    painter.drawRect(handle);
  }
}

}  // namespace solvane::whiteboard
