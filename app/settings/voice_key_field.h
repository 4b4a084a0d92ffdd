#pragma once

#include "app/ui/logical_keys.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace solvane::app {

// The box that captures the key to bind. A click gives it the keyboard focus (only while it is
// enabled); while it has the focus, every key event is consumed, and a key-down (never a
// key-up or a repeat) of a key the logical-key table knows is handed to `onKeySelected`. A key
// the table does not know is refused: nothing is bound and the box says "Unknown" until the
// next key or until it loses the focus. The box keeps the focus, so the next key rebinds.
// Without a callback the box is disabled (drawn at half opacity) and lets key events pass.
class VoiceKeyField final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(VoiceKeyField)

 public:
  using KeySelected = std::function<void(LogicalKeyId)>;

  explicit VoiceKeyField(QWidget* parent = nullptr);

  void setKeyId(std::optional<LogicalKeyId> keyId);
  const std::optional<LogicalKeyId>& keyId() const { return keyId_; }
  void setOnKeySelected(KeySelected onKeySelected);

  // What the box shows: empty for no key (or an id that names none), "Space" for 32, else the
  // key's label, or "Unknown" for a key that has none or was refused.
  QString label() const;
  // The same rule for an id alone.
  static QString keyLabel(std::optional<LogicalKeyId> keyId);

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::optional<LogicalKeyId> keyId_;
  KeySelected onKeySelected_;
  bool refused_ = false;
};

}  // namespace solvane::app
