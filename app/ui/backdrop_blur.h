#pragma once

#include <QImage>
#include <QRect>

class QPainter;
class QWidget;

namespace solvane::app {

// A blurred copy of whatever lies behind a widget: grabbed from the widgets under it (never from
// the widget or anything over it), blurred with our own separable Gaussian, and kept; it is
// blurred again only when the grabbed backdrop differs from the last one.
class BackdropBlur final {
 public:
  explicit BackdropBlur(qreal sigma) : sigma_(sigma) {}

  // Paints the blurred backdrop of `widget` in the widget's coordinates, within the painter's
  // clip. Call it from the widget's paint event.
  void paint(QPainter& painter, const QWidget& widget);

  // How many times the backdrop has been blurred so far.
  int blurCount() const { return blurCount_; }

 private:
  QImage grab(const QWidget& widget, QRect& area) const;

  qreal sigma_;
  QImage lastBackdrop_;
  QImage blurred_;
  QRect blurredArea_;
  int blurCount_ = 0;
};

}  // namespace solvane::app
