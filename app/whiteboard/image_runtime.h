#pragma once

#include "app/whiteboard/element_limits.h"
#include "app/whiteboard/element_runtime.h"

#include <QImage>
#include <QSize>

#include <memory>
#include <optional>
#include <string>

class QPainter;

namespace solvane::whiteboard {

// A placed picture with its decoded image. While open it can be grabbed by one of its four
// edge handles (resize, keeping the aspect ratio) or inside its hit area (drag). Its rectangle is
// always finite and on the board; a picture placed or edited here also keeps each side within
// the picture limits (isPictureRect).
class ImageRuntime final : public ElementRuntime {
 public:
  static constexpr double kHandleReach = 20;
  static constexpr double kMinSide = kMinPictureSide;
  static constexpr double kHandleSize = 12;

  // An open picture at dstRect's top-left corner, as large as dstRect. A rectangle with a side
  // beyond the largest is scaled down, keeping its proportions; one that cannot become a picture
  // rectangle that way (not finite, empty) is refused.
  static Result<std::unique_ptr<ImageRuntime>> create(const Rect& dstRect, std::string fileName,
                                                      QImage image);
  // From an element as the reader gives it: finite, on the board, with a positive size.
  ImageRuntime(ImageElement element, QImage image);

  RuntimeKind kind() const override { return RuntimeKind::image; }
  SketchElement element() const override { return element_; }
  const ImageElement& picture() const { return element_; }
  Result<bool> overlaps(const Rect& rect) const override;
  void finish() override;

  // Where a press grabs the picture to drag it: its rectangle, widened about its centre to at
  // least kMinSide each way, so that a small or thin picture can still be taken.
  Rect hitArea() const;
  void grab(const Offset& p);
  void dragOrResize(const Offset& movement, const Offset& p);
  ImageControlType control() const { return control_; }
  const QImage& image() const { return image_; }
  // The picture's size in its file, when known; no decode is ever larger.
  const std::optional<QSize>& ownSize() const { return ownSize_; }
  void setOwnSize(QSize size) { ownSize_ = size; }
  // Shows another decode of the same picture (a sharper one after it was enlarged).
  void setImage(QImage image) { image_ = std::move(image); }
  // The decode the picture needs to be drawn at `ratio` device pixels a unit (at least one, as
  // the turn's picture draws it) without being stretched: its drawn size, within its own size.
  QSize neededDecode(double ratio) const;
  // Whether its image is smaller than neededDecode, so that it shows stretched.
  bool needsSharperImage(double ratio) const;
  void paint(QPainter& painter) const;

 private:
  std::optional<Rect> movedRect(const Offset& movement, const Offset& p) const;

  ImageElement element_;
  QImage image_;
  std::optional<QSize> ownSize_;
  ImageControlType control_ = ImageControlType::none;
};

}  // namespace solvane::whiteboard
