#pragma once

#include "app/classroom/screen/teacher_status.h"
#include "app/classroom/screen/voice_button.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QLabel;

namespace solvane::app {

// The push-to-talk bar: the button, and beside it the last seconds of a long turn above the
// teacher's status pill. The owner feeds it the interactor's state; it reports presses.
//
// Only the button takes the pointer. The bar sits over the board, and a widget catches every
// press inside its rectangle that no child of its own takes, so the countdown and the pill live
// in a column beside the bar, a sibling in the bar's parent that lets the pointer through, and
// the bar itself is masked to the button's disc: presses anywhere else in the row reach the
// board.
class VoiceInputBar final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(VoiceInputBar)

 public:
  static constexpr int kGap = 12;

  VoiceInputBar(VoiceButton::Actions actions, VoiceButton::KeyIdOf keyIdOf,
                QWidget* parent = nullptr);
  ~VoiceInputBar() override;

  void setVoiceState(VoiceInteractorState state);
  void setBoundKey(std::optional<std::int64_t> keyId);
  void setCountdownText(std::optional<QString> text);
  void setSpectrum(Spectrum spectrum);

  VoiceButton* button() const { return button_; }
  // The countdown's and the pill's column, beside the button.
  QWidget* statusColumn() const { return column_; }
  TeacherStatusPill* statusPill() const { return pill_; }
  // The countdown chip while it is shown, else null.
  QLabel* countdownChip() const;
  qreal pillOpacity() const { return pillOpacity_; }
  // Where the button's drawn disc starts inside the bar (the button has room to grow).
  static constexpr int kButtonInset = (VoiceButton::kWidgetSize - VoiceButton::kButtonSize) / 2;

  // Shows or hides the column with the bar.
  void setVisible(bool visible) override;

 protected:
  bool event(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void refresh();
  void animatePill(qreal to);
  void animateChipSlot(int to);
  void layOut();
  // The column's home: the bar's parent, or the bar itself while it has none.
  void adoptColumn();
  void placeColumn();
  bool columnBeside() const;

  VoiceInteractorState state_ = VoiceInteractorState::idle;
  std::optional<QString> countdown_;
  VoiceButton* button_ = nullptr;
  QPointer<QWidget> column_;
  QLabel* chip_ = nullptr;
  TeacherStatusPill* pill_ = nullptr;
  QGraphicsOpacityEffect* pillEffect_ = nullptr;
  qreal pillOpacity_ = 0.0;
  int chipSlot_ = 0;
  QVariantAnimation pillFade_;
  QVariantAnimation chipSlotAnimation_;
};

}  // namespace solvane::app
