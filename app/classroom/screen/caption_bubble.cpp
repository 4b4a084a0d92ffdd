/*
 * Draws the status caption and drives its two animations. CaptionBubble::setText passes the text
 * to CaptionState, then derives from it whether the shimmer runs, which opacity to fade towards
 * and how wide the bubble is. The animations write opacity_ and shimmer_ and ask for a repaint,
 * and paintEvent layers backdrop, shimmer and text from those values.
 */
#include "app/classroom/screen/caption_bubble.h"

#include "app/classroom/screen/classroom_style.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace solvane::app {
namespace {

constexpr int kTextPixelSize = 14;
constexpr int kHorizontalPadding = 16;
constexpr qreal kBandWidth = 36.0;
constexpr qreal kBandLead = 56.0;
constexpr qreal kBandSigma = 20.0;
constexpr int kBandStops = 24;
constexpr qreal kCornerRadius = 20.0;

const QLatin1String kProgressMarker("~~");

QFont captionFont() {
  QFont font;
  font.setPixelSize(kTextPixelSize);
  return font;
}

}  // namespace

void CaptionState::setText(std::optional<QString> text) {
  // input_ follows the text even to none and decides visibility, while shown_ keeps the last words
  // for the fade. The copy has to come before the move.
  input_ = text;
  if (text) shown_ = std::move(text);
}

// Asks input_, not shown_, so a progress text that is fading out no longer counts as running.
bool CaptionState::inProgress() const { return input_ && input_->startsWith(kProgressMarker); }

QString CaptionState::displayText() const {
  if (!shown_) return {};
  return shown_->startsWith(kProgressMarker) ? shown_->mid(kProgressMarker.size()) : *shown_;
}

void paintShimmer(QPainter& painter, QSizeF size, qreal progress) {
  const qreal w = size.width();
  const qreal h = size.height();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(QPointF(0, 0), size), h / 2, h / 2);
  painter.setClipPath(clip);
  painter.fillRect(QRectF(QPointF(0, 0), size), QColor(0, 0, 0, 179));

  // The band is a box blurred with a Gaussian: its alpha across x is the difference of two
  // error functions, sampled into a gradient.
  const qreal x0 = (w + kBandLead) * progress - kBandLead;
  const qreal x1 = x0 + kBandWidth;
  const qreal reach = 3 * kBandSigma;
  const qreal from = x0 - reach;
  const qreal to = x1 + reach;
  if (to > 0 && from < w) {
    QLinearGradient band(QPointF(from, 0), QPointF(to, 0));
    const qreal scale = kBandSigma * std::sqrt(2.0);
    for (int i = 0; i <= kBandStops; ++i) {
      const qreal t = static_cast<qreal>(i) / kBandStops;
      const qreal x = from + t * (to - from);
      // Half the difference of the erf values is the blurred box's coverage, between 0 and 1, and
      // 0.6 caps the alpha. At the band's centre the coverage is about 0.63, so alpha is about
      // 0.38, or 97 of 255.
      const qreal alpha = 0.6 * 0.5 * (std::erf((x - x0) / scale) - std::erf((x - x1) / scale));
      band.setColorAt(t, QColor(0, 0, 0, static_cast<int>(std::lround(alpha * 255))));
    }
    painter.fillRect(QRectF(from, 0, to - from, h), band);
  }
  painter.restore();
}

CaptionBubble::CaptionBubble(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("captionBubble"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setFont(captionFont());

  fade_.setDuration(classroom_style::kFadeMs);
  fade_.setEasingCurve(classroom_style::easeOutCubic());
  connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    opacity_ = value.toReal();
    update();
  });

  shimmerAnimation_.setStartValue(CaptionState::kShimmerStopped);
  shimmerAnimation_.setEndValue(1.2);
  shimmerAnimation_.setDuration(kShimmerMs);
  shimmerAnimation_.setLoopCount(-1);
  connect(&shimmerAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) {
            shimmer_ = value.toReal();
            update();
          });
  resizeToText();
}

bool CaptionBubble::shimmerRunning() const {
  return shimmerAnimation_.state() == QAbstractAnimation::Running;
}

void CaptionBubble::setText(std::optional<QString> text) {
  const qreal wasTarget = targetOpacity();
  state_.setText(std::move(text));
  if (state_.inProgress()) {
    // A running shimmer is left alone, so a second progress text does not throw the band back to
    // the left.
    if (!shimmerRunning()) shimmerAnimation_.start();
  } else {
    shimmerAnimation_.stop();
    shimmer_ = CaptionState::kShimmerStopped;
  }
  // Fades when the target changed, or when no fade runs and the opacity is off target. It starts
  // from the current opacity, so a text arriving halfway through a fade-out causes no jump.
  if (targetOpacity() != wasTarget ||
      (fade_.state() != QAbstractAnimation::Running && opacity_ != targetOpacity())) {
    fade_.stop();
    fade_.setStartValue(opacity_);
    fade_.setEndValue(targetOpacity());
    fade_.start();
  }
  resizeToText();
  update();
}

void CaptionBubble::setMaximumTextWidth(int width) {
  // std::clamp in resizeToText needs its upper bound to be no less than kMinWidth.
  maxWidth_ = std::max(width, kMinWidth);
  resizeToText();
}

void CaptionBubble::resizeToText() {
  const QFontMetrics metrics(font());
  const int textWidth = metrics.horizontalAdvance(state_.displayText());
  const int wanted = std::clamp(textWidth + 2 * kHorizontalPadding, kMinWidth, maxWidth_);
  // The owner re-centres the bubble when it resizes.
  resize(wanted, kHeight);
}

void CaptionBubble::paintEvent(QPaintEvent* /*event*/) {
  if (opacity_ <= 0.0) return;
  QPainter painter(this);
  painter.setOpacity(opacity_);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  painter.setClipPath(shape);
  backdrop_.paint(painter, *this);
  paintShimmer(painter, size(), shimmer_);
  painter.setPen(Qt::white);
  painter.setFont(font());
  const QRect textArea = rect().adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0);
  const QString line =
      QFontMetrics(font()).elidedText(state_.displayText(), Qt::ElideRight, textArea.width());
  // Drawn, not laid out: a text from the service is never read as markup.
  painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, line);
}

}  // namespace solvane::app
