#include "app/ui/frosted_panel.h"

#include "app/ui/gaussian_blur.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace solvane::app {
namespace {

void renderPart(QPainter& painter, QWidget& widget, const QWidget& top, const QRect& area,
                QWidget::RenderFlags flags) {
  const QPoint origin = widget.mapTo(&top, QPoint(0, 0));
  const QRect source = area.translated(-origin).intersected(widget.rect());
  if (source.isEmpty()) return;
  widget.render(&painter, origin + source.topLeft() - area.topLeft(), QRegion(source), flags);
}

}  // namespace

FrostedPanel::FrostedPanel(FrostedPanelStyle style, QWidget* child, QWidget* parent)
    : QWidget(parent), style_(std::move(style)) {
  setObjectName(QStringLiteral("frostedPanel"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(style_.padding.value_or(QMargins()));
  layout->setSpacing(0);
  setFixedWidth(style_.width);
  if (style_.height) setFixedHeight(*style_.height);
  setChild(child);
}

void FrostedPanel::setChild(QWidget* child) {
  if (child_ == child) return;
  if (child_) child_->deleteLater();
  child_ = child;
  if (child_) layout()->addWidget(child_);
}

void FrostedPanel::setPanelColor(const QColor& color) {
  if (style_.color == color) return;
  style_.color = color;
  update();
}

QImage FrostedPanel::grabBackdrop(QRect& area) const {
  QWidget* top = window();
  const int margin = static_cast<int>(std::ceil(3.0 * kBlurSigma));
  const QRect wanted(mapTo(top, QPoint(-margin, -margin)), size() + QSize(2 * margin, 2 * margin));
  const QRect inTop = wanted.intersected(top->rect());
  area = QRect(mapFrom(top, inTop.topLeft()), inTop.size());
  if (inTop.isEmpty()) return {};

  const qreal ratio = devicePixelRatioF();
  QImage image((QSizeF(inTop.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);

  // From the window down to this panel: each ancestor itself, then its children stacked under
  // the branch that leads to the panel.
  QList<QWidget*> branch;
  for (QWidget* w = const_cast<FrostedPanel*>(this); w && w != top; w = w->parentWidget()) {
    branch.prepend(w);
  }
  QWidget* level = top;
  for (QWidget* next : branch) {
    renderPart(painter, *level, *top, inTop, QWidget::DrawWindowBackground);
    for (QObject* object : level->children()) {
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

void FrostedPanel::paintEvent(QPaintEvent* /*event*/) {
  QRect area;
  QImage backdrop = grabBackdrop(area);
  if (backdrop != lastBackdrop_ || area != blurredArea_) {
    blurred_ = gaussianBlur(backdrop, kBlurSigma * devicePixelRatioF());
    lastBackdrop_ = std::move(backdrop);
    blurredArea_ = area;
    ++blurCount_;
  }

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), style_.borderRadius, style_.borderRadius);
  painter.setClipPath(clip);
  if (!blurred_.isNull()) painter.drawImage(blurredArea_.topLeft(), blurred_);
  painter.fillRect(rect(), style_.color);
}

}  // namespace solvane::app
