/*
 * Draws a ring of spokes whose brightest one moves round as an endless animation counts. Showing
 * the widget starts the count and hiding it stops it, so a hidden indicator asks for no repaints.
 * Painting reads only the current count and the radius.
 */
#include "app/ui/activity_indicator.h"

#include "app/ui/ui_style.h"

#include <QPainter>

#include <cmath>

namespace solvane::app {
namespace {

constexpr qreal kInnerRadiusRatio = 0.45;
constexpr qreal kSpokeWidthRatio = 0.2;
constexpr qreal kFaintestOpacity = 0.15;

}  // namespace

ActivityIndicator::ActivityIndicator(int radius, QWidget* parent)
    : QWidget(parent), radius_(radius) {
  setObjectName(QStringLiteral("activityIndicator"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(sizeHint());
  spin_.setStartValue(0);
  // The end value falls on the same spoke as 0; the modulo in paintEvent() folds it back.
  spin_.setEndValue(kSpokes);
  spin_.setDuration(kTurnMs);
  spin_.setLoopCount(-1);
  connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize ActivityIndicator::sizeHint() const { return {radius_ * 2, radius_ * 2}; }

void ActivityIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  spin_.start();
}

void ActivityIndicator::hideEvent(QHideEvent* event) {
  spin_.stop();
  QWidget::hideEvent(event);
}

void ActivityIndicator::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(rect().center() + QPointF(0.5, 0.5));
  const int lead = spin_.currentValue().toInt() % kSpokes;
  QPen pen(style::kSecondaryTextColor);
  pen.setWidthF(radius_ * kSpokeWidthRatio);
  pen.setCapStyle(Qt::RoundCap);
  for (int i = 0; i < kSpokes; ++i) {
    // Counts how many steps behind the leading spoke this one is. With lead 2, spoke 11 has age 3
    // and opacity 1 - 0.85 * 3 / 11, about 0.77; age 11 gives the faintest, 0.15.
    const int age = (lead - i + kSpokes) % kSpokes;
    const qreal opacity = 1.0 - (1.0 - kFaintestOpacity) * age / (kSpokes - 1);
    QColor colour = style::kTextColor;
    colour.setAlphaF(static_cast<float>(0.6 * opacity));
    pen.setColor(colour);
    painter.setPen(pen);
    const qreal angle = 2 * M_PI * i / kSpokes;
    // Spoke 0 points up and the numbers run clockwise, since y grows downwards.
    const QPointF direction(std::sin(angle), -std::cos(angle));
    // Leaves room for the round cap: at radius 10 the pen is 2 wide, so the line runs from 4.5 to
    // 9 and its cap ends at 10.
    const qreal outer = radius_ - pen.widthF() / 2;
    painter.drawLine(direction * radius_ * kInnerRadiusRatio, direction * outer);
  }
}

}  // namespace solvane::app
