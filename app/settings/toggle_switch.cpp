/*
 * Paints a switch from a single number, the knob position, running from 0 (off) to 1 (on). A
 * toggle starts an animation of that number, and each new value asks for a repaint; at rest the
 * position comes from the checked state instead. The quiet setter blocks the signal that would
 * start the slide and moves the animation's ends itself.
 */
#include "app/settings/toggle_switch.h"

#include "app/settings/settings_style.h"

#include <QPainter>
#include <QSignalBlocker>

namespace solvane::app {

using namespace settings_style;

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("toggleSwitch"));
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(sizeHint());
  knob_.setDuration(kSwitchMs);
  knob_.setEasingCurve(QEasingCurve::OutCubic);
  // Both ends get a real value at once, so the first toggle has a position to start from.
  knob_.setStartValue(0.0);
  knob_.setEndValue(0.0);
  connect(&knob_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(this, &QAbstractButton::toggled, this, [this](bool on) {
    knob_.stop();
    // Starting from the current value avoids a jump when toggled in mid-slide: switched off at
    // 0.6, the knob runs from 0.6 back to 0.
    knob_.setStartValue(knob_.currentValue().toReal());
    knob_.setEndValue(on ? 1.0 : 0.0);
    knob_.start();
  });
}

QSize ToggleSwitch::sizeHint() const { return {kSwitchWidth, kSwitchHeight}; }

void ToggleSwitch::setOnQuietly(bool on) {
  if (isChecked() == on) return;  // a running slide to this state goes on
  const QSignalBlocker quiet(this);
  setChecked(on);
  knob_.stop();
  // Both ends are set to the new state because the next toggle starts from the animation's current
  // value, not from the checked state.
  knob_.setStartValue(on ? 1.0 : 0.0);
  knob_.setEndValue(on ? 1.0 : 0.0);
  update();
}

void ToggleSwitch::checkStateSet() { update(); }

void ToggleSwitch::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(kDisabledOpacity);
  const qreal position = knob_.state() == QAbstractAnimation::Running
                             ? knob_.currentValue().toReal()
                             : (isChecked() ? 1.0 : 0.0);
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor colour = kSwitchOff;
  const QColor on = kSwitchOn;
  colour.setRgbF(colour.redF() + (on.redF() - colour.redF()) * position,
                 colour.greenF() + (on.greenF() - colour.greenF()) * position,
                 colour.blueF() + (on.blueF() - colour.blueF()) * position);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);

  const qreal inset = 2;
  const qreal diameter = track.height() - 2 * inset;
  // With a 50 by 30 track the knob is 26 wide and has 20 pixels to travel, so x goes from 2.5 when
  // off to 22.5 when on.
  const qreal x = track.left() + inset + (track.width() - diameter - 2 * inset) * position;
  const QRectF knob(x, track.top() + inset, diameter, diameter);
  painter.setBrush(QColor(0, 0, 0, 30));
  painter.drawEllipse(knob.translated(0, 1));
  painter.setBrush(Qt::white);
  painter.drawEllipse(knob);
}

}  // namespace solvane::app
