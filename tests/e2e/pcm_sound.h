#pragma once

#include <QByteArray>

namespace solvane::e2e {

// 16-bit little-endian mono PCM: the format of the lesson's voice on the wire.
constexpr int kSampleRate = 16000;

// A sine tone of `seconds` at `frequency` Hz and `amplitude` (of 32767).
QByteArray sineTone(double frequency, double seconds, int amplitude);

// What a stretch of PCM sounds like: how long it is loud and at which pitch.
struct SoundSummary {
  double seconds = 0;      // the whole length
  double loudSeconds = 0;  // the length of its 10 ms blocks whose RMS passes a quiet room's
  double frequency = 0;    // the pitch of the loud blocks from their zero crossings (0: none)
};
SoundSummary summarise(const QByteArray& pcm);

}  // namespace solvane::e2e
