#pragma once

#include <QByteArray>

#include <vector>

namespace solvane::audio_kit {

// Multiplies every sample by `gain`, in place.
void scaleVolume(std::vector<float>& samples, float gain);

// Float samples (−1…1) to 16-bit signed little-endian PCM, rounded and saturated (never
// wrapped); NaN becomes silence.
QByteArray floatToInt16(const std::vector<float>& samples);

// 16-bit signed little-endian PCM to float samples (s / 32768); a trailing odd byte is ignored.
std::vector<float> int16ToFloat(const QByteArray& pcm);

}  // namespace solvane::audio_kit
