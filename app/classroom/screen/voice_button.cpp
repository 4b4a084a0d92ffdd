/*
 * Draws the round push-to-talk button and turns the left mouse button and the bound key into start
 * and end reports. Both inputs meet in pressStart and pressEnd, which ask press_ whether the event
 * counts before they animate or call an action. Key events pass through keyRepeats_ or the
 * keyHeld_ probe first, because a held key arrives as a stream of repeats. Losing focus, being
 * hidden, or a blocked or deactivated window ends a held press through cancelPress. The animations
 * and the spinner timer write scale_, blink_ and spinnerStep_, which paintEvent reads together
 * with state_.
 */
#include "app/classroom/screen/voice_button.h"

#include "app/classroom/screen/classroom_assets.h"
#include "app/classroom/screen/classroom_style.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace solvane::app {
namespace {

constexpr int kBlinkMs = 150;
constexpr int kScaleMs = 100;
constexpr int kSpinnerTicks = 12;
constexpr qreal kSpinnerRadius = 16.0;

void paintSpinner(QPainter& painter, QPointF centre, int step) {
  painter.save();
  painter.translate(centre);
  for (int i = 0; i < kSpinnerTicks; ++i) {
    // A tick's age is how many steps ago it was the brightest. At step 3, tick 3 has age 0 and
    // alpha 1.0, tick 2 has age 1, and tick 4 has age 11 and alpha 0.25. Adding kSpinnerTicks
    // keeps the remainder from going negative when i is larger than step.
    const int age = (step - i + kSpinnerTicks) % kSpinnerTicks;
    QColor colour(Qt::white);
    colour.setAlphaF(1.0 - 0.75 * age / (kSpinnerTicks - 1));
    painter.setPen(QPen(colour, 3.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0, -kSpinnerRadius * 0.5), QPointF(0, -kSpinnerRadius));
    // The rotation adds up, 30 degrees a tick, so the same upright line serves for all twelve; the
    // restore after the loop drops it along with the translation.
    painter.rotate(360.0 / kSpinnerTicks);
  }
  painter.restore();
}

}  // namespace

// The eyes shrink around a fixed centre line, 7 above the middle. For 88 × 88 that line is y = 37
// and the eyes span x 27 to 35 and 53 to 61; they reach from y 30 to 44 at blink 0 and from 34 to
// 40 at blink 1.
std::array<QRectF, 2> voiceButtonEyes(QSizeF size, qreal blink) {
  const qreal height = 14.0 - 8.0 * blink;
  const qreal cx = size.width() / 2;
  const qreal cy = size.height() / 2 - 7;
  auto eye = [&](qreal x) { return QRectF(x - 4.0, cy - height / 2, 8.0, height); };
  return {eye(cx - 13), eye(cx + 13)};
}

void paintVoiceButton(QPainter& painter, QSizeF size, VoiceInteractorState state, qreal blink) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(QRectF(QPointF(0, 0), size));
  const QPointF centre(size.width() / 2, size.height() / 2);
  const qreal radius = std::min(size.width(), size.height()) / 2;

  QRadialGradient disc(centre, radius);
  disc.setColorAt(0.0, QColor(0x5A, 0xB4, 0xFF));
  disc.setColorAt(1.0, QColor(0x1E, 0x6F, 0xF0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(disc);
  painter.drawEllipse(centre, radius, radius);

  QLinearGradient ring(QPointF(0, 0), QPointF(0, size.height()));
  ring.setColorAt(0.0, QColor(0xA8, 0xD8, 0xFF));
  ring.setColorAt(1.0, QColor(0x17, 0x5C, 0xD6));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QBrush(ring), 4.0));
  // The radius is reduced by half the 4-pixel pen, so the outer edge of the stroke meets the edge
  // of the disc instead of being cut by the clip.
  painter.drawEllipse(centre, radius - 2, radius - 2);

  if (state == VoiceInteractorState::responding) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (const QRectF& eye : voiceButtonEyes(size, blink)) painter.drawRoundedRect(eye, 4, 4);
  }
  painter.restore();
}

BlinkTicker::BlinkTicker(std::function<int()> random, QObject* parent)
    : QObject(parent), random_(std::move(random)) {
  if (!random_) {
    // The upper bound of bounded is exclusive, so 5001 is what makes 5000 reachable. The generator
    // lives in the closure, which must be mutable because each draw advances it.
    random_ = [generator = QRandomGenerator::securelySeeded()]() mutable {
      return static_cast<int>(generator.bounded(0, 5001));
    };
  }
  // Each wait has its own random length, so the timer fires once and the timeout handler starts it
  // again.
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // The count is sent before it is raised, so the first tick carries 0.
    emit tick(count_++);
    scheduleNext();
  });
  scheduleNext();
}

// The clamp holds the wait between 2000 and 7000 ms whatever an injected random() returns: -10
// gives 2000 and 9000 gives 7000.
void BlinkTicker::scheduleNext() { timer_.start(2000 + std::clamp(random_(), 0, 5000)); }

// The comma expression for icon_ runs ensureClassroomAssets before the pixmap is read, since a Qt
// resource path can only be opened once its resources are registered.
VoiceButton::VoiceButton(Actions actions, KeyIdOf keyIdOf, QWidget* parent)
    : QWidget(parent),
      actions_(std::move(actions)),
      keyIdOf_(std::move(keyIdOf)),
      icon_((ensureClassroomAssets(), QStringLiteral(":/assets/icons/waveform.png"))) {
  setObjectName(QStringLiteral("voiceButton"));
  setFixedSize(kWidgetSize, kWidgetSize);
  // Key events reach a widget only while it has the focus, so the bound key depends on this
  // policy.
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(QStringLiteral("按住说话"));

  scaleAnimation_.setDuration(kScaleMs);
  scaleAnimation_.setEasingCurve(classroom_style::pressScaleCurve());
  connect(&scaleAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    scale_ = v.toReal();
    update();
  });

  blinkAnimation_.setDuration(kBlinkMs);
  blinkAnimation_.setStartValue(0.0);
  blinkAnimation_.setEndValue(1.0);
  blinkAnimation_.setEasingCurve(classroom_style::blinkCurve());
  connect(&blinkAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    blink_ = v.toReal();
    // The value advances in every state, but the eyes are drawn only while responding, so a
    // repaint in another state would change nothing.
    if (state_ == VoiceInteractorState::responding) update();
  });
  // One blink is two runs of the same animation, 150 ms to the peak and 150 ms back. The backward
  // run also ends here, and the direction check stops it from starting a third.
  connect(&blinkAnimation_, &QVariantAnimation::finished, this, [this] {
    if (blinkAnimation_.direction() == QAbstractAnimation::Forward) {
      blinkAnimation_.setDirection(QAbstractAnimation::Backward);
      blinkAnimation_.start();
    }
  });
  connect(&ticker_, &BlinkTicker::tick, this, &VoiceButton::playBlink);

  spinnerTimer_.setInterval(80);
  connect(&spinnerTimer_, &QTimer::timeout, this, [this] {
    spinnerStep_ = (spinnerStep_ + 1) % kSpinnerTicks;
    update();
  });
}

// By the time the QWidget base tears the widget down, the hideEvent override is out of reach, so
// cancelPress cannot end the press. The owner gets droppedWhileHeld here and not pressEnd.
VoiceButton::~VoiceButton() {
  // Removed while held: nothing will ever release this press, so the turn is ended here
  // rather than left recording with no control on screen.
  if (press_.pressed() && actions_.droppedWhileHeld) actions_.droppedWhileHeld();
}

// Starting a running QTimer restarts its interval, so without the early return repeated calls with
// processing would hold the spinner back.
void VoiceButton::setVoiceState(VoiceInteractorState state) {
  if (state_ == state) return;
  state_ = state;
  if (state_ == VoiceInteractorState::processing) {
    spinnerTimer_.start();
  } else {
    spinnerTimer_.stop();
  }
  update();
}

void VoiceButton::setBoundKey(std::optional<std::int64_t> keyId) { boundKey_ = keyId; }

void VoiceButton::playBlink() {
  // stop() does not emit finished, so a blink cut short here does not set off its backward half.
  // The direction must be reset because a completed blink leaves it at Backward.
  blinkAnimation_.stop();
  blinkAnimation_.setDirection(QAbstractAnimation::Forward);
  blinkAnimation_.start();
}

void VoiceButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPointF centre = QRectF(rect()).center();
  // These three transforms scale the button about its own middle and centre it in the larger
  // widget. At scale 1.0 the 88-pixel button covers 5 to 93 of the 98 pixels, at 1.1 it covers 0.6
  // to 97.4.
  painter.translate(centre);
  painter.scale(scale_, scale_);
  painter.translate(-kButtonSize / 2.0, -kButtonSize / 2.0);
  const QSizeF size(kButtonSize, kButtonSize);
  paintVoiceButton(painter, size, state_, blink_);

  const QPointF middle(kButtonSize / 2.0, kButtonSize / 2.0);
  switch (state_) {
    case VoiceInteractorState::idle:
    case VoiceInteractorState::talking:
      if (!icon_.isNull()) {
        const QSizeF iconSize(36, 36);
        painter.drawPixmap(QRectF(middle - QPointF(18, 18), iconSize), icon_, QRectF(icon_.rect()));
      }
      break;
    case VoiceInteractorState::processing: paintSpinner(painter, middle, spinnerStep_); break;
    case VoiceInteractorState::responding: break;
  }
}

void VoiceButton::mousePressEvent(QMouseEvent* event) {
  // Only the left button holds the button, so a second button cannot end the turn early.
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  event->accept();
  pressStart(InputSource::touch);
}

void VoiceButton::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) pressEnd(InputSource::touch);
}

bool VoiceButton::isBoundKey(const QKeyEvent& event) const {
  // Without this check an unbound button would match a key that has no id, because two empty
  // optionals compare equal.
  if (!boundKey_ || !keyIdOf_) return false;
  return keyIdOf_(event) == boundKey_;
}

void VoiceButton::keyPressEvent(QKeyEvent* event) {
  if (!isBoundKey(*event)) {
    // Qt offers an ignored key event to the parent widget, so keys other than the bound one are
    // not swallowed here.
    event->ignore();
    return;
  }
  event->accept();
  switch (keyRepeats_.pressed(event->timestamp(), event->isAutoRepeat())) {
    case KeyRepeatFilter::Press::repeat: return;
    case KeyRepeatFilter::Press::restart:
      // The key was let go and pressed again before the release was checked.
      pressEnd(InputSource::keyboard);
      pressStart(InputSource::keyboard);
      return;
    case KeyRepeatFilter::Press::start: pressStart(InputSource::keyboard); return;
  }
}

void VoiceButton::keyReleaseEvent(QKeyEvent* event) {
  if (!isBoundKey(*event)) {
    event->ignore();
    return;
  }
  event->accept();
  // The desktop repeats a held key as release + press pairs; those change nothing.
  if (event->isAutoRepeat()) return;
  // With no keyboard press held there is no repeat to tell from a real release, so press_ is told
  // at once.
  if (press_.source() != InputSource::keyboard) {
    pressEnd(InputSource::keyboard);
    return;
  }
  // The repeat's press can come in a later read from the display than its release, so where
  // the display can be asked, its keyboard state decides at once.
  if (const auto held = keyHeld_ ? keyHeld_(*event) : std::nullopt) {
    keyRepeats_.clear();
    if (!*held) pressEnd(InputSource::keyboard);
    return;
  }
  // A repeat's press, should it come unmarked, is delivered with its release, before a queued
  // call runs: the release is settled then, with no wait on the clock.
  const std::uint64_t ticket = keyRepeats_.released(event->timestamp());
  // The ticket ties the queued call to this one release. With this as the context object, Qt drops
  // the call if the button is destroyed before it runs.
  QMetaObject::invokeMethod(
      this, [this, ticket] { settleKeyRelease(ticket); }, Qt::QueuedConnection);
}

void VoiceButton::settleKeyRelease(std::uint64_t ticket) {
  if (keyRepeats_.settle(ticket)) pressEnd(InputSource::keyboard);
}

void VoiceButton::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // A key held while the focus goes elsewhere never sends its release here.
  if (press_.source() == InputSource::keyboard) cancelPress();
}

void VoiceButton::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  watchWindow();
  QWidget* focused = window() ? window()->focusWidget() : nullptr;
  // The button takes the focus only if nothing else in the window has it, so showing it does not
  // pull the keyboard away from another control.
  if (!focused || focused == this) setFocus(Qt::OtherFocusReason);
}

void VoiceButton::hideEvent(QHideEvent* event) {
  cancelPress();
  QWidget::hideEvent(event);
}

bool VoiceButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_) {
    switch (event->type()) {
      // A dialog that opens over the window, or another window taking over, swallows the
      // release of whatever is held.
      case QEvent::WindowBlocked:
      case QEvent::WindowDeactivate: cancelPress(); break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void VoiceButton::watchWindow() {
  QWidget* top = window();
  if (top == watchedWindow_ || top == this) return;
  // A button moved to another window stops listening to the old one. watchedWindow_ is a QPointer
  // and reads as null if that window has been destroyed.
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = top;
  top->installEventFilter(this);
}

void VoiceButton::pressStart(InputSource source) {
  if (!press_.begin(source, state_)) return;
  animateScale(1.1);
  if (actions_.pressStart) actions_.pressStart();
}

void VoiceButton::pressEnd(InputSource source) {
  if (!press_.end(source)) return;
  animateScale(1.0);
  if (actions_.pressEnd) actions_.pressEnd();
}

// Ends the press under the source that holds it, and through pressEnd, so the owner sees the same
// action as after an ordinary release.
void VoiceButton::cancelPress() {
  keyRepeats_.clear();
  if (!press_.source()) return;
  pressEnd(*press_.source());
}

void VoiceButton::animateScale(qreal to) {
  scaleAnimation_.stop();
  // Starting from the current scale avoids a jump: a release at 1.05, halfway through growing,
  // shrinks from 1.05.
  scaleAnimation_.setStartValue(scale_);
  scaleAnimation_.setEndValue(to);
  scaleAnimation_.start();
}

}  // namespace solvane::app
