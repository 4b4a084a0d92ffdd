/*
 * Turns key presses into logical key ids for its owner and shows the bound key's label. A click
 * brings the focus, event() then catches the keys and calls the callback, and the owner answers
 * with setKeyId(). The field never stores a pressed key itself, so without that answer the old
 * label stays. Since the label decides the width, changes to it are followed by updateGeometry()
 * as well as a repaint.
 */
#include "app/settings/voice_key_field.h"

#include "app/settings/settings_style.h"
#include "app/settings/settings_texts.h"
#include "app/ui/ui_style.h"

#include <QKeyEvent>
#include <QPainter>

namespace solvane::app {

using namespace settings_style;

VoiceKeyField::VoiceKeyField(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("voiceKeyField"));
  setAttribute(Qt::WA_InputMethodEnabled, false);  // keys, not text
  setCursor(Qt::PointingHandCursor);
  setMinimumSize(kKeyFieldMinWidth, kKeyFieldHeight);
  setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  // Starts the field disabled and unfocusable until an owner supplies a callback.
  setOnKeySelected(nullptr);
}

void VoiceKeyField::setKeyId(std::optional<LogicalKeyId> keyId) {
  keyId_ = keyId;
  // A key set by the owner replaces an "Unknown" left over from a refused press.
  refused_ = false;
  updateGeometry();
  update();
}

void VoiceKeyField::setOnKeySelected(KeySelected onKeySelected) {
  onKeySelected_ = std::move(onKeySelected);
  const bool enabled = static_cast<bool>(onKeySelected_);
  setFocusPolicy(enabled ? Qt::ClickFocus : Qt::NoFocus);
  setEnabled(enabled);
}

QString VoiceKeyField::keyLabel(std::optional<LogicalKeyId> keyId) {
  // An id the table does not contain gives an empty label, while a known key without a label falls
  // through to "Unknown".
  if (!keyId || !logicalKeyExists(*keyId)) return {};
  if (*keyId == kSpaceKeyId) return settings_texts::spaceKey();
  const QString own = logicalKeyLabel(*keyId);
  return own.isEmpty() ? settings_texts::unknownKey() : own;
}

QString VoiceKeyField::label() const {
  return refused_ ? settings_texts::unknownKey() : keyLabel(keyId_);
}

QSize VoiceKeyField::sizeHint() const {
  QFont font = this->font();
  font.setPixelSize(kKeyFieldPixelSize);
  // The padding counts on both sides: a 60 pixel label asks for 60 + 28 = 88, while one of 40
  // gives 68 and is raised to the minimum of 80.
  const int text = QFontMetrics(font).horizontalAdvance(label()) + 2 * kRowPadding;
  return {std::max(kKeyFieldMinWidth, text), kKeyFieldHeight};
}

bool VoiceKeyField::event(QEvent* event) {
  // Taken here, before focus navigation (Tab) and shortcuts see them, but only while enabled
  // and focused: a disabled box lets every key pass.
  if (isEnabled() && hasFocus()) {
    switch (event->type()) {
      // Accepting the override makes Qt deliver the key as an ordinary press instead of triggering
      // a matching shortcut.
      case QEvent::ShortcutOverride: event->accept(); return true;
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat()) {
          const std::optional<LogicalKeyId> id = logicalKeyIdOf(*key);
          // Set before the callback runs, because the callback may call setKeyId(), which clears
          // it again.
          refused_ = !id.has_value();
          if (id && onKeySelected_) onKeySelected_(*id);
          updateGeometry();
          update();
        }
        // Repeats arrive here too: they select nothing but are still swallowed.
        event->accept();
        return true;
      }
      case QEvent::KeyRelease: event->accept(); return true;
      default: break;
    }
  }
  return QWidget::event(event);
}

void VoiceKeyField::mousePressEvent(QMouseEvent* event) {
  if (isEnabled()) setFocus(Qt::MouseFocusReason);
  event->accept();
}

void VoiceKeyField::focusOutEvent(QFocusEvent* event) {
  // Leaving the field drops the refusal, so the label returns to the key that is actually bound.
  refused_ = false;
  updateGeometry();
  update();
  QWidget::focusOutEvent(event);
}

void VoiceKeyField::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(event);
}

void VoiceKeyField::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(kDisabledOpacity);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(kSystemGrey, 1));
  painter.setBrush(hasFocus() ? QBrush(kSecondaryFill) : QBrush(Qt::transparent));
  painter.drawRoundedRect(box, kKeyFieldRadius, kKeyFieldRadius);
  QFont font = this->font();
  font.setPixelSize(kKeyFieldPixelSize);
  painter.setFont(font);
  painter.setPen(style::kTextColor);
  painter.drawText(rect(), Qt::AlignCenter, label());
}

}  // namespace solvane::app
