/*
 * Draws a rounded, tinted panel over a blurred backdrop and lays out a single child inside it.
 * Painting sets the rounded clip first, then draws the backdrop and the tint, so both keep to the
 * corners and the tint lies on top.
 */
#include "app/ui/frosted_panel.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace solvane::app {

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
  // Deletion waits for the event loop, so the old child may itself trigger the call that replaces
  // it. Passing null just empties the panel.
  if (child_) child_->deleteLater();
  child_ = child;
  if (child_) layout()->addWidget(child_);
}

void FrostedPanel::setPanelColor(const QColor& color) {
  if (style_.color == color) return;
  style_.color = color;
  update();
}

void FrostedPanel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), style_.borderRadius, style_.borderRadius);
  painter.setClipPath(clip);
  backdrop_.paint(painter, *this);
  painter.fillRect(rect(), style_.color);
}

}  // namespace solvane::app
