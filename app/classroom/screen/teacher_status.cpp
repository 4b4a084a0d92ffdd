/*
 * Paints the teacher's status as coloured spectrum bars or as mascots walking across a pill. Voice
 * state and spectrum enter through the pill's two setters, and statusPillContent() picks what to
 * show from both. Spectrum frames go on to the waveform view, while a parade exists only as long
 * as it is the chosen content. Within the parade one animation drives every position through
 * paradeLayout(), which serves both to create the sprites and to paint them. Each sprite steps
 * through its frames on its own and makes the parade repaint.
 */
#include "app/classroom/screen/teacher_status.h"

#include "app/classroom/screen/classroom_assets.h"
#include "app/ui/frosted_panel.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <random>

namespace solvane::app {
namespace {

constexpr int kFrameLoopMs = 750;
constexpr int kStripFrames = 24;
constexpr int kFirstFrame = 4;
constexpr int kLastFrame = 8;
constexpr qreal kMaxBarWidth = 2.5;
const QColor kPillTint(255, 255, 255, 204);

// One turn of wrapping is enough, because colorFromHsl() passes a hue within 0..1 shifted by at
// most a third.
qreal hueToChannel(qreal p, qreal q, qreal t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

}  // namespace

QColor colorFromHsl(qreal hueDegrees, qreal saturation, qreal lightness) {
  // The inner fmod keeps the sign of its input, so a turn is added and the remainder taken again:
  // -30 becomes 330, and 360 becomes 0.
  const qreal h = std::fmod(std::fmod(hueDegrees, 360.0) + 360.0, 360.0) / 360.0;
  if (saturation <= 0) return QColor::fromRgbF(lightness, lightness, lightness);
  // For the lowest band's hue 120, saturation 0.8 and lightness 0.37, q is 0.666 and p is 0.074,
  // which gives the RGB colour (19, 170, 19).
  const qreal q = lightness < 0.5 ? lightness * (1 + saturation)
                                  : lightness + saturation - lightness * saturation;
  const qreal p = 2 * lightness - q;
  auto channel = [&](qreal t) {
    return static_cast<int>(std::lround(std::clamp(hueToChannel(p, q, t), 0.0, 1.0) * 255));
  };
  return QColor(channel(h + 1.0 / 3), channel(h), channel(h - 1.0 / 3));
}

std::vector<WaveformBar> waveformBars(const std::vector<std::uint8_t>& spectrum, QSizeF size) {
  std::vector<WaveformBar> bars;
  const std::size_t n = spectrum.size();
  if (n == 0 || size.isEmpty()) return bars;
  const qreal slot = size.width() / static_cast<qreal>(n);
  // Many bands fill their slots and few bands leave gaps: across 128 px, 64 bands are 2 px wide
  // each, while 32 bands have 4 px slots with 2.5 px bars.
  const qreal width = std::min(slot, kMaxBarWidth);
  const qreal height = size.height();
  bars.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    // One band has no range of hues: it is drawn green, like the lowest band.
    const qreal hue =
        n > 1 ? 120.0 + 240.0 * static_cast<qreal>(j) / static_cast<qreal>(n - 1) : 120.0;
    const qreal x = static_cast<qreal>(j) * slot + slot / 2;
    // The round caps add half the bar's width at each end, so one width is held back. At height 20
    // and width 2.5, a byte of 255 gives a 17.5 px line from 1.25 to 18.75, and its caps just
    // reach both edges.
    const qreal length = spectrum[j] / 255.0 * std::max(0.0, height - width);
    const qreal top = (height - length) / 2;
    bars.push_back({QLineF(x, top, x, top + length), width, colorFromHsl(hue, 0.8, 0.37)});
  }
  return bars;
}

void paintWaveform(QPainter& painter, const std::vector<std::uint8_t>& spectrum, QSizeF size) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(QRectF(QPointF(0, 0), size));
  for (const WaveformBar& bar : waveformBars(spectrum, size)) {
    if (bar.line.length() == 0.0) {
      // A zero-length round-capped line is a dot; draw it as one, as not every stroker does.
      painter.setPen(Qt::NoPen);
      painter.setBrush(bar.color);
      painter.drawEllipse(bar.line.p1(), bar.width / 2, bar.width / 2);
      continue;
    }
    painter.setPen(QPen(bar.color, bar.width, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(bar.line);
  }
  painter.restore();
}

std::string dinoTypeText(DinoType type) {
  switch (type) {
    case DinoType::doux: return "DinoType.doux";
    case DinoType::mort: return "DinoType.mort";
    case DinoType::tard: return "DinoType.tard";
    case DinoType::vita: return "DinoType.vita";
  }
  return {};
}

QString dinoStripPath(DinoType type) {
  const std::string text = dinoTypeText(type);
  // Takes the part after the dot, so the file names depend on the exact text of dinoTypeText():
  // "DinoType.mort" leads to dino_mort.png.
  return QStringLiteral(":/assets/images/sprites/dino_%1.png")
      .arg(QString::fromStdString(text.substr(text.find('.') + 1)));
}

int dinoFrameAt(qreal loopValue) {
  // A repeating animation can report exactly 1.0 at its loop boundary.
  const int frame = kFirstFrame + static_cast<int>(std::floor(5 * loopValue));
  // A loop value of 0.5 gives 4 + 2 = 6; a value of 1.0 would give 9, which the clamp holds at 8.
  return std::clamp(frame, kFirstFrame, kLastFrame);
}

std::vector<std::optional<qreal>> paradeLayout(qreal cycleValue, int completedCycles, qreal width,
                                               int count) {
  std::vector<std::optional<qreal>> edges(static_cast<std::size_t>(std::max(count, 0)));
  for (int j = 0; j < count; ++j) {
    const qreal position = cycleValue + static_cast<qreal>(j) / count;
    // In the first cycle a later mascot stays out until its position passes 1 and wraps to the
    // left edge. With six mascots, number 5 starts at 5/6 and so enters second, once the cycle
    // passes 1/6; number 1 enters last, after 5/6.
    if (completedCycles == 0 && j > 0 && position <= 1.0) continue;
    const qreal phase = position - std::floor(position);
    // The path runs from one 24 px box left of the widget to 24 px past its right edge, so the
    // wrap happens out of sight. At width 160, phase 0 gives -24, 0.5 gives 80, and values close
    // to 1 approach 184.
    edges[static_cast<std::size_t>(j)] = phase * (width + 48) - 24;
  }
  return edges;
}

std::vector<DinoType> shuffledParade(int count,
                                     std::function<void(std::vector<DinoType>&)> shuffle) {
  if (!shuffle) {
    shuffle = [](std::vector<DinoType>& copy) {
      std::mt19937 generator(QRandomGenerator::global()->generate());
      std::shuffle(copy.begin(), copy.end(), generator);
    };
  }
  // Rounds up to whole sets of the four types: a count of 6 gives 2 copies, so 8 entries. Each
  // copy is shuffled by itself, so the first four mascots are all different.
  const int copies =
      (count + static_cast<int>(kDinoTypes.size()) - 1) / static_cast<int>(kDinoTypes.size());
  std::vector<DinoType> mascots;
  for (int i = 0; i < copies; ++i) {
    std::vector<DinoType> copy(kDinoTypes.begin(), kDinoTypes.end());
    shuffle(copy);
    mascots.insert(mascots.end(), copy.begin(), copy.end());
  }
  return mascots;
}

DinoSprite::DinoSprite(DinoType type, QPixmap strip, QPixmap shadow, QObject* parent)
    : QObject(parent),
      type_(type),
      strip_(std::move(strip)),
      shadow_(std::move(shadow)),
      frame_(dinoFrameAt(0.0)) {
  walk_.setStartValue(0.0);
  walk_.setEndValue(1.0);
  walk_.setDuration(kFrameLoopMs);
  walk_.setLoopCount(-1);
  connect(&walk_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const int frame = dinoFrameAt(value.toReal());
    // The animation reports many values per loop but only five frames exist, so a repaint is
    // requested only when the frame changes.
    if (frame == frame_) return;
    frame_ = frame;
    emit frameChanged();
  });
  walk_.start();
}

void DinoSprite::paint(QPainter& painter, const QRectF& box) const {
  // Shadow and strip are checked separately, so if one image did not load the other is still
  // drawn.
  if (!shadow_.isNull()) painter.drawPixmap(box, shadow_, QRectF(shadow_.rect()));
  if (strip_.isNull()) return;
  // The strip holds 24 frames of equal width side by side; the chosen one is scaled into the box.
  const qreal frameWidth = strip_.width() / static_cast<qreal>(kStripFrames);
  painter.drawPixmap(box, strip_, QRectF(frame_ * frameWidth, 0, frameWidth, strip_.height()));
}

DinoParade::DinoParade(QWidget* parent)
    : QWidget(parent),
      mascots_(shuffledParade(kCount)),
      shadow_((ensureClassroomAssets(), QStringLiteral(":/assets/images/sprites/dino_shadow.png"))),
      sprites_(kCount) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Filled in the body, after the initializer of shadow_ has called ensureClassroomAssets(). The
  // order of kDinoTypes matches the enum's values, which lets walkIn() index strips_ by type.
  for (std::size_t i = 0; i < kDinoTypes.size(); ++i) {
    strips_[i] = QPixmap(dinoStripPath(kDinoTypes[i]));
  }
  cycle_.setStartValue(0.0);
  cycle_.setEndValue(1.0);
  cycle_.setDuration(kCycleMs);
  connect(&cycle_, &QVariantAnimation::valueChanged, this, [this] {
    walkIn();
    update();
  });
  connect(&cycle_, &QVariantAnimation::finished, this, [this] {
    // Counted before the restart: a cycle value near 0 with the count still 0 would make all
    // mascots but the first vanish again.
    ++completedCycles_;
    cycle_.start();
  });
  cycle_.start();
  // Mascot 0 has a place from the very start, so its sprite is made here without waiting for the
  // animation to report a value.
  walkIn();
}

DinoParade::~DinoParade() = default;

const DinoSprite* DinoParade::sprite(int j) const {
  if (j < 0 || j >= static_cast<int>(sprites_.size())) return nullptr;
  return sprites_[static_cast<std::size_t>(j)].get();
}

void DinoParade::walkIn() {
  const auto edges =
      paradeLayout(cycle_.currentValue().toReal(), completedCycles_, width(), kCount);
  for (std::size_t j = 0; j < edges.size(); ++j) {
    // A sprite is made once and then kept across cycles, so its step loop runs on without
    // restarting at each wrap.
    if (!edges[j] || sprites_[j]) continue;
    const DinoType type = mascots_[j % mascots_.size()];
    sprites_[j] =
        std::make_unique<DinoSprite>(type, strips_[static_cast<std::size_t>(type)], shadow_);
    connect(sprites_[j].get(), &DinoSprite::frameChanged, this, qOverload<>(&QWidget::update));
  }
}

void DinoParade::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath pill;
  pill.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  // The clip cuts mascots off along the pill's rounded ends as they enter and leave.
  painter.setClipPath(pill);
  const auto edges =
      paradeLayout(cycle_.currentValue().toReal(), completedCycles_, width(), kCount);
  const qreal top = (height() - DinoSprite::kSize) / 2.0;
  for (std::size_t j = 0; j < edges.size(); ++j) {
    if (!edges[j] || !sprites_[j]) continue;
    sprites_[j]->paint(painter, QRectF(*edges[j], top, DinoSprite::kSize, DinoSprite::kSize));
  }
}

StatusPillContent statusPillContent(VoiceInteractorState state, const Spectrum& spectrum) {
  // A spectrum wins over the state, so the waveform shows even while the teacher is responding.
  if (spectrum) return StatusPillContent::waveform;
  return state == VoiceInteractorState::responding ? StatusPillContent::parade
                                                   : StatusPillContent::nothing;
}

class TeacherStatusPill::WaveformView final : public QWidget {
 public:
  explicit WaveformView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setSpectrum(Spectrum spectrum) {
    // Compares the pointers, not the bytes: a new object with equal bytes still repaints.
    if (spectrum == spectrum_) return;
    spectrum_ = std::move(spectrum);
    update();
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    if (!spectrum_) return;
    QPainter painter(this);
    paintWaveform(painter, *spectrum_, size());
  }

 private:
  Spectrum spectrum_;
};

TeacherStatusPill::TeacherStatusPill(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("teacherStatusPill"));
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  panel_ = new FrostedPanel({.padding = std::nullopt,
                             .borderRadius = kHeight / 2.0,
                             .width = kWidth,
                             .height = kHeight,
                             .color = kPillTint},
                            nullptr, this);
  panel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  waveform_ = new WaveformView(this);
  // Leaves 128 × 20 px for the bars, clear of the round ends. The view is made after the panel and
  // so is stacked above it.
  waveform_->setGeometry(rect().adjusted(16, 10, -16, -10));
}

void TeacherStatusPill::setVoiceState(VoiceInteractorState state) {
  if (state_ == state) return;
  state_ = state;
  refreshContent();
}

void TeacherStatusPill::setSpectrum(Spectrum spectrum) {
  spectrum_ = std::move(spectrum);
  waveform_->setSpectrum(spectrum_);
  refreshContent();
}

void TeacherStatusPill::refreshContent() {
  const StatusPillContent next = statusPillContent(state_, spectrum_);
  // Spectrum frames arrive here one after another; returning early while the content stays the
  // same also keeps a running parade from being rebuilt.
  if (next == content_) return;
  content_ = next;
  // A fresh parade each time the pill turns to it: a new shuffle, the mascots walking in again.
  delete parade_;
  parade_ = nullptr;
  if (content_ == StatusPillContent::parade) {
    parade_ = new DinoParade(this);
    parade_->setGeometry(rect());
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    parade_->show();
  }
}

}  // namespace solvane::app
