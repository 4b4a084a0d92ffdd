/*
 * Paints a translucent colour over its whole area and swallows mouse and wheel events. A left
 * press and release inside it count as a click, which is reported only when the barrier is
 * dismissible.
 */
#include "toolkit/router/modal_barrier.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace solvane::router {
namespace {

constexpr int kLightBarrierAlpha = 51;  // 20 % of 255
constexpr int kDarkBarrierAlpha = 122;  // 48 % of 255
constexpr int kDarkWindowLightness = 128;

}  // namespace

ModalBarrier::ModalBarrier(QColor color, bool dismissible, QWidget* parent)
    : QWidget(parent), color_(color), dismissible_(dismissible) {
  setObjectName(QStringLiteral("modalBarrier"));
  setAttribute(Qt::WA_NoSystemBackground);
}

void ModalBarrier::setOpacity(qreal opacity) {
  if (qFuzzyCompare(opacity_, opacity)) return;
  opacity_ = opacity;
  update();
}

QColor ModalBarrier::modalColor(const QPalette& palette) {
  const bool dark = palette.color(QPalette::Window).lightness() < kDarkWindowLightness;
  return QColor(0, 0, 0, dark ? kDarkBarrierAlpha : kLightBarrierAlpha);
}

void ModalBarrier::paintEvent(QPaintEvent* /*event*/) {
  QColor shown = color_;
  // Scales a copy, so color_ keeps its full alpha between frames: an alpha of 0.2 at opacity 0.5
  // is painted at 0.1.
  shown.setAlphaF(color_.alphaF() * opacity_);
  QPainter painter(this);
  painter.fillRect(rect(), shown);
}

void ModalBarrier::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // Pressing another button in the meantime cancels a pending click.
  pressed_ = event->button() == Qt::LeftButton;
}

void ModalBarrier::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Qt sends the release to the widget that was pressed even if the pointer has left it, so the
  // position has to be checked.
  const bool tapped =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (tapped && dismissible_) emit dismissRequested();
}

// An ignored wheel event would go on to the parent widget.
void ModalBarrier::wheelEvent(QWheelEvent* event) { event->accept(); }

}  // namespace solvane::router
