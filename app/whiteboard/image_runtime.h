#pragma once

#include "app/whiteboard/element_limits.h"
#include "app/whiteboard/element_runtime.h"

#include <QImage>

#include <memory>
#include <optional>
#include <string>

class QPainter;

namespace solvane::whiteboard {

// A placed picture with its decoded image. While open it can be grabbed by one of its four
// edge handles (resize, keeping the aspect ratio) or inside (drag). Its rectangle is always
// finite and on the board; a picture placed or edited here also keeps each side within the
// picture limits (isPictureRect).
class ImageRuntime final : public ElementRuntime {
 public:
  static constexpr double kHandleReach = 20;
  static constexpr double kMinSide = kMinPictureSide;
  static constexpr double kHandleSize = 12;

  // An open picture at dstRect's top-left corner. A rectangle with a side below the minimum is
  // scaled up, keeping its proportions; one that cannot become a picture rectangle that way
  // (not finite, empty, or too long for its height) is refused.
  static Result<std::unique_ptr<ImageRuntime>> create(const Rect& dstRect, std::string fileName,
                                                      QImage image);
  // From an element as the reader gives it: finite, on the board, with a positive size.
  ImageRuntime(ImageElement element, QImage image);

  RuntimeKind kind() const override { return RuntimeKind::image; }
  SketchElement element() const override { return element_; }
  const ImageElement& picture() const { return element_; }
  Result<bool> overlaps(const Rect& rect) const override;
  void finish() override;

  void grab(const Offset& p);
  void dragOrResize(const Offset& movement, const Offset& p);
  ImageControlType control() const { return control_; }
  const QImage& image() const { return image_; }
  void paint(QPainter& painter) const;

 private:
  std::optional<Rect> movedRect(const Offset& movement, const Offset& p) const;

  ImageElement element_;
  QImage image_;
  ImageControlType control_ = ImageControlType::none;
};

}  // namespace solvane::whiteboard
