#pragma once

#include "app/ui/backdrop_blur.h"

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class QPainter;

namespace solvane::app {

// What the caption shows for the status texts it is given. A text that starts with "~~" is
// work in progress: it is shown without the marker, with the shimmer running. When the text
// goes away the caption keeps its last words while it fades out.
class CaptionState {
 public:
  static constexpr qreal kShimmerStopped = -0.2;

  void setText(std::optional<QString> text);

  bool visible() const { return input_.has_value(); }
  bool inProgress() const;
  // The line on screen: the shown text without one leading "~~".
  QString displayText() const;

 private:
  std::optional<QString> input_;
  std::optional<QString> shown_;
};

// The caption's dark background with the soft band that sweeps across it while p runs from
// -0.2 (left of the bubble) to 1.2 (right of it).
void paintShimmer(QPainter& painter, QSizeF size, qreal progress);

// The status caption at the top of the classroom, over a blurred copy of what lies behind it. It
// only informs: the pointer passes through.
class CaptionBubble final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(CaptionBubble)

 public:
  static constexpr int kMinWidth = 140;
  static constexpr int kHeight = 36;
  static constexpr int kShimmerMs = 1500;
  static constexpr qreal kBackdropSigma = 5.0;

  explicit CaptionBubble(QWidget* parent = nullptr);

  void setText(std::optional<QString> text);
  // The widest the bubble may grow; a longer line is elided.
  void setMaximumTextWidth(int width);

  const CaptionState& state() const { return state_; }
  bool shimmerRunning() const;
  qreal shimmerProgress() const { return shimmer_; }
  qreal opacity() const { return opacity_; }
  qreal targetOpacity() const { return state_.visible() ? 1.0 : 0.0; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void resizeToText();

  CaptionState state_;
  qreal opacity_ = 0.0;
  qreal shimmer_ = CaptionState::kShimmerStopped;
  int maxWidth_ = 600;
  QVariantAnimation fade_;
  QVariantAnimation shimmerAnimation_;
  BackdropBlur backdrop_{kBackdropSigma};
};

}  // namespace solvane::app
