/*
 * Builds a sine tone as 16-bit little-endian mono PCM and measures a recording's length, loud time
 * and pitch, judging loudness block by block.
 */
#include "tests/e2e/pcm_sound.h"

#include <QtEndian>

#include <cmath>
#include <numbers>

namespace solvane::e2e {
namespace {

constexpr int kBlock = kSampleRate / 100;  // 10 ms
constexpr double kLoudRms = 500;           // far above silence, far below a spoken voice

qint16 sampleAt(const QByteArray& pcm, qsizetype index) {
  return qFromLittleEndian<qint16>(pcm.constData() + index * 2);
}

}  // namespace

// The amplitude must stay within 32767 to fit a sample; a fraction of a sample is cut from the
// length.
QByteArray sineTone(double frequency, double seconds, int amplitude) {
  const auto count = static_cast<qsizetype>(seconds * kSampleRate);
  QByteArray pcm(count * 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < count; ++i) {
    const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / kSampleRate;
    qToLittleEndian(static_cast<qint16>(std::lround(amplitude * std::sin(phase))),
                    pcm.data() + i * 2);
  }
  return pcm;
}

SoundSummary summarise(const QByteArray& pcm) {
  const qsizetype count = pcm.size() / 2;
  SoundSummary summary;
  summary.seconds = static_cast<double>(count) / kSampleRate;
  qsizetype loudSamples = 0;
  qsizetype crossings = 0;
  // A tail shorter than one block counts in the total seconds but is never judged loud.
  for (qsizetype start = 0; start + kBlock <= count; start += kBlock) {
    double energy = 0;
    for (qsizetype i = start; i < start + kBlock; ++i) {
      const double sample = sampleAt(pcm, i);
      energy += sample * sample;
    }
    // Skipping quiet blocks keeps faint noise around zero from adding crossings to the pitch.
    if (std::sqrt(energy / kBlock) < kLoudRms) continue;
    loudSamples += kBlock;
    for (qsizetype i = start + 1; i < start + kBlock; ++i) {
      if ((sampleAt(pcm, i - 1) < 0) != (sampleAt(pcm, i) < 0)) ++crossings;
    }
  }
  summary.loudSeconds = static_cast<double>(loudSamples) / kSampleRate;
  // A sine crosses zero twice per cycle, so 880 crossings in one loud second give 440 Hz; without
  // loud samples the division is skipped.
  if (loudSamples > 0) summary.frequency = crossings / 2.0 / summary.loudSeconds;
  return summary;
}

}  // namespace solvane::e2e
