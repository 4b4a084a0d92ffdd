#pragma once

#include <QPainter>
#include <QWidget>

namespace solvane::testing {

// Black on the left half, white on the right (swapped on request): a sharp edge that shows
// whether what is painted over it blurs it.
class SplitBackdrop final : public QWidget {
 public:
  using QWidget::QWidget;

  bool swapped = false;

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    const QRect left(0, 0, width() / 2, height());
    const QRect right(width() / 2, 0, width() - width() / 2, height());
    painter.fillRect(left, swapped ? Qt::white : Qt::black);
    painter.fillRect(right, swapped ? Qt::black : Qt::white);
  }
};

}  // namespace solvane::testing
