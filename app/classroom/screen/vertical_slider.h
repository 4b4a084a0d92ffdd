#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace solvane::app {

class FrostedPanel;

// The slider's drag: the thumb follows the pointer's vertical movement on the screen, within
// 0..travel, and reports each real move as a value 0..1.
class SliderDrag {
 public:
  explicit SliderDrag(qreal travel) : travel_(travel) {}

  void start(qreal screenY, qreal value);
  // The new value when the thumb moved, or none.
  std::optional<qreal> update(qreal screenY);
  void end();

  bool dragging() const { return startY_.has_value(); }
  qreal offset() const { return offset_; }

 private:
  qreal travel_;
  std::optional<qreal> startY_;
  qreal startOffset_ = 0.0;
  qreal offset_ = 0.0;
};

// Three short horizontal lines, centred, 5 px apart.
void paintGrip(QPainter& painter, QSizeF size, const QColor& colour);

// The slider at the board's left edge that scrolls it: 36 × 260, only the thumb takes input.
class VerticalSlider final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(VerticalSlider)

 public:
  static constexpr int kWidth = 36;
  static constexpr int kHeight = 260;
  static constexpr int kThumbSize = 36;
  static constexpr qreal kTravel = kHeight - kThumbSize;

  explicit VerticalSlider(std::function<void(qreal)> onChanged, QWidget* parent = nullptr);

  void setValue(qreal value);
  qreal value() const { return value_; }
  bool isDragging() const { return drag_.dragging(); }
  QWidget* thumb() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeThumb();
  void setDragging(bool dragging);

  std::function<void(qreal)> onChanged_;
  qreal value_ = 0.0;
  SliderDrag drag_{kTravel};
  FrostedPanel* track_ = nullptr;
  FrostedPanel* thumb_ = nullptr;
  QWidget* grip_ = nullptr;
};

}  // namespace solvane::app
