/*
 * Captures what lies under a widget and draws a blurred copy of it. On each call paint() has
 * grab() render the backdrop afresh, compares its pixels and area with the kept ones, and blurs
 * again only if either differs. grab() walks from the window down to the widget and draws through
 * renderPart() from bottom to top, so upper layers cover lower ones.
 */
#include "app/ui/backdrop_blur.h"

#include "app/ui/gaussian_blur.h"

#include <QPainter>
#include <QWidget>

#include <cmath>

namespace solvane::app {
namespace {

// Positions are relative to `top`. With the area at (85, 25) and the widget at (100, 40), the
// widget's corner lands at (15, 15) in the image.
void renderPart(QPainter& painter, QWidget& widget, const QWidget& top, const QRect& area,
                QWidget::RenderFlags flags) {
  const QPoint origin = widget.mapTo(&top, QPoint(0, 0));
  const QRect source = area.translated(-origin).intersected(widget.rect());
  if (source.isEmpty()) return;
  widget.render(&painter, origin + source.topLeft() - area.topLeft(), QRegion(source), flags);
}

}  // namespace

QImage BackdropBlur::grab(const QWidget& widget, QRect& area) const {
  QWidget* top = widget.window();
  // Sigma 5 gives a 15-pixel margin, so pixels at the widget's edge blend with their real
  // neighbours.
  const int margin = static_cast<int>(std::ceil(3.0 * sigma_));
  const QRect wanted(widget.mapTo(top, QPoint(-margin, -margin)),
                     widget.size() + QSize(2 * margin, 2 * margin));
  const QRect inTop = wanted.intersected(top->rect());
  area = QRect(widget.mapFrom(top, inTop.topLeft()), inTop.size());
  if (inTop.isEmpty()) return {};

  const qreal ratio = widget.devicePixelRatioF();
  QImage image((QSizeF(inTop.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);

  // From the window down to the widget: each ancestor itself, then its children stacked under
  // the branch that leads to the widget.
  QList<QWidget*> branch;
  for (auto* w = const_cast<QWidget*>(&widget); w && w != top; w = w->parentWidget()) {
    branch.prepend(w);
  }
  QWidget* level = top;
  for (QWidget* next : branch) {
    renderPart(painter, *level, *top, inTop, QWidget::DrawWindowBackground);
    for (QObject* object : level->children()) {
      // Children are listed from bottom to top, so stopping here leaves out the branch itself and
      // whatever is stacked above it.
      if (object == next) break;
      auto* sibling = qobject_cast<QWidget*>(object);
      if (!sibling || sibling->isWindow() || !sibling->isVisible()) continue;
      renderPart(painter, *sibling, *top, inTop,
                 QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    level = next;
  }
  return image;
}

void BackdropBlur::paint(QPainter& painter, const QWidget& widget) {
  QRect area;
  QImage backdrop = grab(widget, area);
  if (backdrop != lastBackdrop_ || area != blurredArea_) {
    blurred_ = gaussianBlur(backdrop, sigma_ * widget.devicePixelRatioF());
    lastBackdrop_ = std::move(backdrop);
    blurredArea_ = area;
    ++blurCount_;
  }
  if (!blurred_.isNull()) painter.drawImage(blurredArea_.topLeft(), blurred_);
}

}  // namespace solvane::app
