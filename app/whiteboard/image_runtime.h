#pragma once

#include "app/whiteboard/element_runtime.h"

#include <QImage>

#include <memory>
#include <optional>
#include <string>

class QPainter;

namespace solvane::whiteboard {

// A placed picture with its decoded image. While open it can be grabbed by one of its four
// edge handles (resize, keeping the aspect ratio) or inside (drag).
class ImageRuntime final : public ElementRuntime {
 public:
  static constexpr double kHandleReach = 20;
  static constexpr double kMinSide = 50;
  static constexpr double kHandleSize = 12;

  static std::unique_ptr<ImageRuntime> create(const Rect& dstRect, std::string fileName,
                                              QImage image);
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
