#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

namespace solvane::app {

// An on/off switch: a rounded track, green when on, with a round knob that slides across.
// Drawn at half opacity while disabled.
class ToggleSwitch final : public QAbstractButton {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ToggleSwitch)

 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  // Sets the state without an animation and without emitting `toggled`.
  void setOnQuietly(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void checkStateSet() override;

 private:
  QVariantAnimation knob_;
};

}  // namespace solvane::app
