/*
 * Converts between float samples and 16-bit little-endian PCM, with 32768 as the scale in both
 * directions. Bytes are assembled by hand, so the result does not depend on the machine's byte
 * order.
 */
#include "packages/audio_kit/linux/pcm_convert.h"

#include <cmath>
#include <cstdint>

namespace solvane::audio_kit {

void scaleVolume(std::vector<float>& samples, float gain) {
  for (float& s : samples) s *= gain;
}

QByteArray floatToInt16(const std::vector<float>& samples) {
  QByteArray out(static_cast<qsizetype>(samples.size() * 2), Qt::Uninitialized);
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float s = samples[i];
    long value = 0;
    // NaN would fail both range tests below and reach lround, whose result for it is unspecified.
    if (!std::isnan(s)) {
      const float scaled = s * 32768.0f;
      // Full scale has no positive counterpart in 16 bits: 1.0 scales to 32768 and is held at
      // 32767, while 0.5 becomes 16384, stored as 00 40.
      if (scaled >= 32767.0f) {
        value = 32767;
      } else if (scaled <= -32768.0f) {
        value = -32768;
      } else {
        value = std::lround(scaled);
      }
    }
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    bytes[2 * i] = static_cast<unsigned char>(u & 0xff);
    bytes[2 * i + 1] = static_cast<unsigned char>(u >> 8);
  }
  return out;
}

std::vector<float> int16ToFloat(const QByteArray& pcm) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.constData());
  const std::size_t count = static_cast<std::size_t>(pcm.size()) / 2;
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Bytes 00 80 join to 0x8000, which reads as -32768 once signed and gives -1.0.
    const auto u = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    out[i] = static_cast<float>(static_cast<std::int16_t>(u)) / 32768.0f;
  }
  return out;
}

}  // namespace solvane::audio_kit
