#pragma once

#include "app/classroom/screen/key_held_probe.h"
#include "app/classroom/screen/push_to_talk_press.h"
#include "app/classroom/voice_state.h"

#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class QKeyEvent;

namespace solvane::app {

// The two eyes the button shows while the teacher answers; blink 0 is open, 1 at the peak.
std::array<QRectF, 2> voiceButtonEyes(QSizeF size, qreal blink);

// Draws the button's blue disc and ring, and its eyes while the teacher answers.
void paintVoiceButton(QPainter& painter, QSizeF size, VoiceInteractorState state, qreal blink);

// Waits 2 to 7 seconds (random), ticks, and again, for as long as it lives.
class BlinkTicker final : public QObject {
  Q_OBJECT

 public:
  // random(): a whole number of milliseconds from 0 to 5000, added to the 2000 ms pause.
  explicit BlinkTicker(std::function<int()> random = {}, QObject* parent = nullptr);

 signals:
  void tick(int count);

 private:
  void scheduleNext();

  std::function<int()> random_;
  QTimer timer_;
  int count_ = 0;
};

// The push-to-talk button: 88 × 88, grows to 1.1 while pressed, held with the left mouse button
// or the bound key. It reports presses only; what a press does is the interactor's.
class VoiceButton final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(VoiceButton)

 public:
  static constexpr int kButtonSize = 88;
  // Room for the button at 1.1 without clipping.
  static constexpr int kWidgetSize = 98;

  // Maps a key event to the logical key id that bindings use, or none for a key without one.
  using KeyIdOf = std::function<std::optional<std::int64_t>(const QKeyEvent&)>;

  struct Actions {
    std::function<void()> pressStart;
    std::function<void()> pressEnd;
    // The button goes away while held: the turn must not keep the microphone open.
    std::function<void()> droppedWhileHeld;
  };

  VoiceButton(Actions actions, KeyIdOf keyIdOf, QWidget* parent = nullptr);
  ~VoiceButton() override;

  void setVoiceState(VoiceInteractorState state);
  void setBoundKey(std::optional<std::int64_t> keyId);
  // Where the button asks whether the bound key is still down at its release (the display's
  // keyboard state by default).
  void setKeyHeldProbe(KeyHeldProbe probe) { keyHeld_ = std::move(probe); }

  VoiceInteractorState voiceState() const { return state_; }
  bool isPressed() const { return press_.pressed(); }
  qreal scale() const { return scale_; }
  qreal blink() const { return blink_; }

  // Plays one blink now (the ticker calls this).
  void playBlink();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool isBoundKey(const QKeyEvent& event) const;
  void pressStart(InputSource source);
  void pressEnd(InputSource source);
  void cancelPress();
  void settleKeyRelease(std::uint64_t ticket);
  void animateScale(qreal to);
  void watchWindow();

  Actions actions_;
  KeyIdOf keyIdOf_;
  VoiceInteractorState state_ = VoiceInteractorState::idle;
  std::optional<std::int64_t> boundKey_;
  PushToTalkPress press_;
  // A release of the bound key while the display still has it down is a repeat. Where the
  // display cannot say, the release ends a key press after this pass of the event loop, unless
  // a press with its timestamp shows it was a repeat of the held key.
  KeyHeldProbe keyHeld_ = &keyHeldOnDisplay;
  KeyRepeatFilter keyRepeats_;
  qreal scale_ = 1.0;
  qreal blink_ = 0.0;
  QVariantAnimation scaleAnimation_;
  QVariantAnimation blinkAnimation_;
  BlinkTicker ticker_;
  QTimer spinnerTimer_;
  int spinnerStep_ = 0;
  QPixmap icon_;
  QPointer<QWidget> watchedWindow_;
};

}  // namespace solvane::app
