/*
 * Combines the push-to-talk button with a countdown chip and a status pill that appear and move
 * with the voice state. The setters store their input and most end in refresh, which picks target
 * values and starts the animations; their callbacks write pillOpacity_ and chipSlot_, and layOut
 * turns the slot into geometry. The chip and the pill live in column_, which is the bar's sibling
 * whenever the bar has a parent. Qt then no longer ties the column to the bar, so the code here
 * passes on visibility, stacking, moves and parent changes, and the destructor deletes it.
 */
#include "app/classroom/screen/voice_input_bar.h"

#include "app/classroom/screen/classroom_style.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QRegion>

#include <utility>

namespace solvane::app {
namespace {

constexpr int kChipHeight = 28;
constexpr int kChipGap = 6;
// Where the column starts, from the bar's left edge.
constexpr int kColumnLeft =
    VoiceButton::kWidgetSize - VoiceInputBar::kButtonInset + VoiceInputBar::kGap;

bool pillShown(VoiceInteractorState state) {
  return state == VoiceInteractorState::talking || state == VoiceInteractorState::responding;
}

}  // namespace

VoiceInputBar::VoiceInputBar(VoiceButton::Actions actions, VoiceButton::KeyIdOf keyIdOf,
                             QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("voiceInputBar"));
  setAttribute(Qt::WA_TranslucentBackground);
  button_ = new VoiceButton(std::move(actions), std::move(keyIdOf), this);

  // Made after the bar, so that it stacks above it in the parent.
  column_ = new QWidget(parent ? parent : this);
  column_->setObjectName(QStringLiteral("voiceStatusColumn"));
  column_->setAttribute(Qt::WA_TransparentForMouseEvents);

  chip_ = new QLabel(column_);
  chip_->setObjectName(QStringLiteral("countdownChip"));
  chip_->setTextFormat(Qt::PlainText);
  chip_->setAlignment(Qt::AlignCenter);
  chip_->setAttribute(Qt::WA_TransparentForMouseEvents);
  chip_->setStyleSheet(
      QStringLiteral("QLabel { color: #8E8E93; font-size: 14px; background: rgba(255,255,255,204);"
                     " border-radius: 14px; padding: 0 12px; }"));
  chip_->hide();

  pill_ = new TeacherStatusPill(column_);
  pillEffect_ = new QGraphicsOpacityEffect(pill_);
  pillEffect_->setOpacity(0.0);
  pill_->setGraphicsEffect(pillEffect_);
  pill_->hide();

  pillFade_.setDuration(classroom_style::kFadeMs);
  pillFade_.setEasingCurve(classroom_style::easeOutCubic());
  connect(&pillFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    pillOpacity_ = value.toReal();
    pillEffect_->setOpacity(pillOpacity_);
    // The pill is hidden only when the fade has reached 0; hiding it at the start of a fade-out
    // would cut the fade off.
    pill_->setVisible(pillOpacity_ > 0.0);
  });

  chipSlotAnimation_.setDuration(classroom_style::kFadeMs);
  chipSlotAnimation_.setEasingCurve(classroom_style::easeOutCubic());
  connect(&chipSlotAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) {
            chipSlot_ = value.toInt();
            layOut();
          });
  layOut();
}

VoiceInputBar::~VoiceInputBar() {
  // The button goes while the bar is still whole: a press it holds ends as it goes, and what
  // that end sets off may still reach the bar.
  pillFade_.stop();
  chipSlotAnimation_.stop();
  // The exchange clears button_ before the delete runs, so a callback that reaches setVoiceState
  // or setBoundKey meanwhile finds null and skips the dying button.
  delete std::exchange(button_, nullptr);
  // The column may already be gone with the parent that owned it; the QPointer is null then, and
  // deleting null does nothing.
  delete column_.data();
}

bool VoiceInputBar::columnBeside() const { return column_ && column_->parentWidget() != this; }

void VoiceInputBar::setVisible(bool visible) {
  QWidget::setVisible(visible);
  // A column inside the bar follows its visibility as any child does; only a sibling has to be
  // told.
  if (columnBeside()) column_->setVisible(visible);
}

bool VoiceInputBar::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange: adoptColumn(); break;
    // Raised over the board, the column comes along.
    case QEvent::ZOrderChange:
      // Raising the bar puts it above its siblings, the column among them, so the column is raised
      // after it. That sends the event to the column and not to the bar, so this does not loop.
      if (columnBeside()) column_->raise();
      break;
    default: break;
  }
  return QWidget::event(event);
}

void VoiceInputBar::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  placeColumn();
}

void VoiceInputBar::adoptColumn() {
  if (!column_) return;
  QWidget* home = parentWidget() ? parentWidget() : this;
  if (column_->parentWidget() != home) {
    // setParent hides the widget it moves, so both branches below have to bring the column back:
    // beside the bar it copies the bar's own hidden flag, inside the bar it is simply shown.
    column_->setParent(home);
    if (columnBeside()) {
      column_->setVisible(!isHidden());
      column_->raise();
    } else {
      column_->show();
    }
  }
  placeColumn();
}

void VoiceInputBar::placeColumn() {
  if (!column_) return;
  // A sibling is positioned in the parent's coordinates and needs the bar's position added; a
  // child starts from the bar's own corner.
  const QPoint origin = columnBeside() ? pos() : QPoint();
  column_->setGeometry(
      QRect(origin + QPoint(kColumnLeft, 0), QSize(TeacherStatusPill::kWidth, height())));
  if (columnBeside() && button_) {
    // The round button, grown as when pressed, with a few pixels to spare for its smoothed rim; the
    // corners of its square are the board's.
    const QRegion disc(button_->geometry().adjusted(-3, -3, 3, 3), QRegion::Ellipse);
    setMask(disc.intersected(button_->geometry()));
  } else {
    // With the column inside the bar, a mask cut to the disc would hide the chip and the pill.
    clearMask();
  }
}

QLabel* VoiceInputBar::countdownChip() const { return chip_->isVisible() ? chip_ : nullptr; }

void VoiceInputBar::setVoiceState(VoiceInteractorState state) {
  state_ = state;
  if (button_) button_->setVoiceState(state);
  pill_->setVoiceState(state);
  refresh();
}

void VoiceInputBar::setBoundKey(std::optional<std::int64_t> keyId) {
  if (button_) button_->setBoundKey(keyId);
}

void VoiceInputBar::setCountdownText(std::optional<QString> text) {
  countdown_ = std::move(text);
  refresh();
}

void VoiceInputBar::setSpectrum(Spectrum spectrum) { pill_->setSpectrum(std::move(spectrum)); }

void VoiceInputBar::refresh() {
  // A countdown text set in another state is kept and shows once the state is talking.
  const bool chipShown = state_ == VoiceInteractorState::talking && countdown_.has_value();
  if (chipShown) chip_->setText(*countdown_);
  if (chipShown != chip_->isVisible()) {
    chip_->setVisible(chipShown);
    // The open slot is 34 pixels, the chip's 28 plus the gap of 6; closing it takes the pill back
    // to the centre.
    animateChipSlot(chipShown ? kChipHeight + kChipGap : 0);
  }
  animatePill(pillShown(state_) ? 1.0 : 0.0);
  // Needed even when no animation starts, because a new countdown text can change the chip's
  // width.
  layOut();
}

// Does nothing when the pill is already at the target or on its way there. refresh calls this for
// every new countdown text, and each call would otherwise restart the fade. Before the first fade
// endValue is invalid, so the check lets that call through.
void VoiceInputBar::animatePill(qreal to) {
  if (pillFade_.endValue().isValid() && pillFade_.endValue().toReal() == to &&
      (pillFade_.state() == QAbstractAnimation::Running || pillOpacity_ == to)) {
    return;
  }
  pillFade_.stop();
  pillFade_.setStartValue(pillOpacity_);
  pillFade_.setEndValue(to);
  if (to > 0.0) pill_->show();
  pillFade_.start();
}

void VoiceInputBar::animateChipSlot(int to) {
  chipSlotAnimation_.stop();
  chipSlotAnimation_.setStartValue(chipSlot_);
  chipSlotAnimation_.setEndValue(to);
  chipSlotAnimation_.start();
}

void VoiceInputBar::layOut() {
  const int columnWidth = TeacherStatusPill::kWidth;
  const int columnHeight = chipSlot_ + TeacherStatusPill::kHeight;
  const int height = std::max(VoiceButton::kWidgetSize, columnHeight);
  // The column begins at 98 + 12 - 5 = 105, which leaves kGap between it and the drawn disc, whose
  // edge lies at 93.
  setFixedSize(VoiceButton::kWidgetSize + kGap - kButtonInset + columnWidth, height);
  if (button_) button_->move(0, (height - VoiceButton::kWidgetSize) / 2);
  // The chip sits at a fixed distance above the pill, so both move down as the slot opens. At slot
  // 34 the chip's top is at columnTop and the pill 34 below it; at slot 17 both are 17 higher in
  // relation to columnTop.
  const int columnTop = (height - columnHeight) / 2;
  const QSize chipSize(std::min(columnWidth, chip_->sizeHint().width()), kChipHeight);
  // Right-aligned above the pill.
  chip_->setGeometry(columnWidth - chipSize.width(), columnTop + chipSlot_ - kChipGap - kChipHeight,
                     chipSize.width(), chipSize.height());
  pill_->move(0, columnTop + chipSlot_);
  // Comes last because it reads the bar's height and the button's geometry, both set above.
  placeColumn();
}

}  // namespace solvane::app
