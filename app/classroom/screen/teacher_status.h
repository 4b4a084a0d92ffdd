#pragma once

#include "app/classroom/voice_state.h"

#include <QColor>
#include <QLineF>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace solvane::app {

class FrostedPanel;

// The voice spectrum as the interactor publishes it: one byte per band, lowest first. A new
// frame is a new object, so painters repaint on identity, not content.
using Spectrum = std::shared_ptr<const std::vector<std::uint8_t>>;

// An opaque colour from hue (degrees), saturation and lightness (0..1) by the usual formula.
QColor colorFromHsl(qreal hueDegrees, qreal saturation, qreal lightness);

struct WaveformBar {
  QLineF line;  // a zero-length line for a silent band
  qreal width = 0.0;
  QColor color;
};

// The bars of a spectrum painted into width × height: green for the lowest band through to red
// for the highest, each as long as its byte says, centred vertically.
std::vector<WaveformBar> waveformBars(const std::vector<std::uint8_t>& spectrum, QSizeF size);

void paintWaveform(QPainter& painter, const std::vector<std::uint8_t>& spectrum, QSizeF size);

// The four mascots.
enum class DinoType { doux, mort, tard, vita };
inline constexpr std::array kDinoTypes{DinoType::doux, DinoType::mort, DinoType::tard,
                                       DinoType::vita};
// "DinoType.doux" and so on.
std::string dinoTypeText(DinoType type);
// ":/assets/images/sprites/dino_doux.png" and so on.
QString dinoStripPath(DinoType type);

// The strip frame shown at this point of the sprite's 750 ms loop: frames 4 to 8, 150 ms each.
int dinoFrameAt(qreal loopValue);

// Where the parade's mascots are: each entry the left edge of mascot j, or none while it has
// not walked in yet (in the first cycle they enter one after another from the left).
std::vector<std::optional<qreal>> paradeLayout(qreal cycleValue, int completedCycles, qreal width,
                                               int count);

// Two shuffled copies of the four mascots.
std::vector<DinoType> shuffledParade(int count,
                                     std::function<void(std::vector<DinoType>&)> shuffle = {});

// One walking mascot: the shadow and one frame of its type's strip in a 24 × 24 box. It walks
// through its frames on a loop of its own that starts when the sprite is made, so mascots that
// walk in at different moments step out of time with each other.
class DinoSprite final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(DinoSprite)

 public:
  static constexpr int kSize = 24;

  DinoSprite(DinoType type, QPixmap strip, QPixmap shadow, QObject* parent = nullptr);

  DinoType type() const { return type_; }
  // The strip frame shown now (4 to 8).
  int frame() const { return frame_; }
  void paint(QPainter& painter, const QRectF& box) const;

 signals:
  void frameChanged();

 private:
  DinoType type_;
  QPixmap strip_;
  QPixmap shadow_;
  QVariantAnimation walk_;
  int frame_;
};

// Six mascots walking across, left to right, one cycle every 8 s.
class DinoParade final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCount = 6;
  static constexpr int kCycleMs = 8000;

  explicit DinoParade(QWidget* parent = nullptr);
  ~DinoParade() override;

  const std::vector<DinoType>& mascots() const { return mascots_; }
  int completedCycles() const { return completedCycles_; }
  // Mascot j's sprite, or null while it has not walked in yet.
  const DinoSprite* sprite(int j) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Makes the sprite of each mascot that has just walked in.
  void walkIn();

  std::vector<DinoType> mascots_;
  QVariantAnimation cycle_;
  int completedCycles_ = 0;
  std::array<QPixmap, 4> strips_;
  QPixmap shadow_;
  std::vector<std::unique_ptr<DinoSprite>> sprites_;
};

// What the teacher-status pill shows for a voice state and spectrum.
enum class StatusPillContent { nothing, waveform, parade };
StatusPillContent statusPillContent(VoiceInteractorState state, const Spectrum& spectrum);

// The pill beside the push-to-talk button: the live spectrum while someone speaks, the
// walking mascots while the teacher thinks. It only informs: the pointer passes through.
class TeacherStatusPill final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TeacherStatusPill)

 public:
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 40;

  explicit TeacherStatusPill(QWidget* parent = nullptr);

  void setVoiceState(VoiceInteractorState state);
  void setSpectrum(Spectrum spectrum);

  StatusPillContent content() const { return content_; }
  DinoParade* parade() const { return parade_; }

 private:
  class WaveformView;
  void refreshContent();

  VoiceInteractorState state_ = VoiceInteractorState::idle;
  Spectrum spectrum_;
  StatusPillContent content_ = StatusPillContent::nothing;
  FrostedPanel* panel_ = nullptr;
  WaveformView* waveform_ = nullptr;
  DinoParade* parade_ = nullptr;
};

}  // namespace solvane::app
