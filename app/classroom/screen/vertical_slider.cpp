/*
 * Draws a vertical slider and turns drags of its thumb into values from 0 to 1. The thumb's mouse
 * events come in through an event filter, SliderDrag converts them to an offset, and onChanged_
 * receives the resulting value. The slider does not store that value itself: value_ changes only
 * through setValue(). While a drag lasts the thumb follows the drag's offset, and otherwise it
 * follows value_.
 */
#include "app/classroom/screen/vertical_slider.h"

#include "app/ui/frosted_panel.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace solvane::app {
namespace {

const QColor kTrackTint(0, 0, 0, 51);
const QColor kThumbTint(0, 0, 0, 128);
const QColor kThumbDraggingTint(0, 0, 0, 179);

class GripView final : public QWidget {
 public:
  explicit GripView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    QColor colour(Qt::white);
    colour.setAlphaF(opacity_);
    paintGrip(painter, size(), colour);
  }

 private:
  qreal opacity_ = 0.7;
};

}  // namespace

void SliderDrag::start(qreal screenY, qreal value) {
  startY_ = screenY;
  // Anchors the drag to where the thumb is, so it does not jump to the pointer: value 0.5 with a
  // travel of 224 starts at 112.
  startOffset_ = value * travel_;
  offset_ = startOffset_;
}

std::optional<qreal> SliderDrag::update(qreal screenY) {
  if (!startY_) return std::nullopt;
  // Measured from the start of the drag, not from the last move, so a pointer that overshot an end
  // must come back before the thumb leaves it. From 112, moving 56 px down gives 168, reported as
  // 0.75.
  const qreal next = std::clamp(startOffset_ + (screenY - *startY_), 0.0, travel_);
  std::optional<qreal> reported;
  // Sideways movement, or pushing on against an end, leaves the offset unchanged and reports
  // nothing.
  if (std::abs(next - offset_) > 1e-9) reported = next / travel_;
  offset_ = next;
  return reported;
}

void SliderDrag::end() { startY_.reset(); }

void paintGrip(QPainter& painter, QSizeF size, const QColor& colour) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap));
  // In the 36 px thumb the lines start at x 7 and lie at y 13, 18 and 23.
  const qreal left = (size.width() - 22) / 2;
  const qreal top = (size.height() - 10) / 2;
  for (int i = 0; i < 3; ++i) {
    painter.drawLine(QPointF(left, top + 5 * i), QPointF(left + 22, top + 5 * i));
  }
  painter.restore();
}

VerticalSlider::VerticalSlider(std::function<void(qreal)> onChanged, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("verticalSlider"));
  setFixedSize(kWidth, kHeight);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TranslucentBackground);

  track_ = new FrostedPanel({.padding = std::nullopt,
                             .borderRadius = 3,
                             .width = 6,
                             .height = kHeight,
                             .color = kTrackTint},
                            nullptr, this);
  track_->move((kWidth - 6) / 2, 0);
  track_->setAttribute(Qt::WA_TransparentForMouseEvents);

  grip_ = new GripView(nullptr);
  thumb_ = new FrostedPanel({.padding = std::nullopt,
                             .borderRadius = 8,
                             .width = kThumbSize,
                             .height = kThumbSize,
                             .color = kThumbTint},
                            grip_, this);
  thumb_->setObjectName(QStringLiteral("sliderThumb"));
  // Only the thumb is watched; the grip on it lets the mouse through, so presses on the lines
  // reach the thumb too.
  thumb_->installEventFilter(this);
  placeThumb();
}

QWidget* VerticalSlider::thumb() const { return thumb_; }

void VerticalSlider::setValue(qreal value) {
  value_ = std::clamp(value, 0.0, 1.0);
  // During a drag the value is stored but the thumb stays with the pointer; it moves to the stored
  // value when the drag ends.
  if (!drag_.dragging()) placeThumb();
}

void VerticalSlider::placeThumb() {
  const qreal offset = drag_.dragging() ? drag_.offset() : value_ * kTravel;
  thumb_->move(0, static_cast<int>(std::lround(offset)));
}

void VerticalSlider::setDragging(bool dragging) {
  thumb_->setPanelColor(dragging ? kThumbDraggingTint : kThumbTint);
  static_cast<GripView*>(grip_)->setOpacity(dragging ? 1.0 : 0.7);
}

bool VerticalSlider::eventFilter(QObject* watched, QEvent* event) {
  if (watched != thumb_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      // Screen coordinates are needed because the thumb moves under the pointer, which would shift
      // positions measured within it.
      drag_.start(mouse->globalPosition().y(), value_);
      setDragging(true);
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (const auto value = drag_.update(mouse->globalPosition().y()); value && onChanged_) {
        // The receiver has to hand the value back through setValue(), or the thumb returns to the
        // old value_ on release.
        onChanged_(*value);
      }
      placeThumb();
      return true;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::Hide:
      if (drag_.dragging()) {
        // The drag must end before placeThumb(), which would otherwise still use the drag's
        // offset. Hiding the thumb ends it as well, but that event is passed on.
        drag_.end();
        setDragging(false);
        placeThumb();
      }
      return event->type() == QEvent::MouseButtonRelease;
    default: return false;
  }
}

}  // namespace solvane::app
