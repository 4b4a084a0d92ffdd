#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

namespace solvane::audio_kit::client {

// Turns a stream of 16-bit PCM chunks into spectrum frames: N-sample frames every N/2
// samples, Hann-windowed, each frame N/2 + 1 bytes (0–255), one per frequency bin from DC to
// Nyquist, mapped from [minDb, maxDb]. Samples that do not fill a frame are kept for the
// next chunk, so the output does not depend on how the stream is cut.
class SpectrumTransformer final {
 public:
  using Frame = std::vector<std::uint8_t>;

  explicit SpectrumTransformer(int size, double maxDb = -30, double minDb = -100);
  ~SpectrumTransformer();
  SpectrumTransformer(const SpectrumTransformer&) = delete;
  SpectrumTransformer& operator=(const SpectrumTransformer&) = delete;

  // The frames that this chunk completes (none for an empty chunk).
  std::vector<Frame> push(const QByteArray& chunk);

  // A level in dB to a byte, as the frames do.
  static std::uint8_t levelToByte(double levelDb, double minDb, double maxDb);
  static std::vector<float> hannWindow(int size);

 private:
  struct Fft;

  int size_;
  double maxDb_;
  double minDb_;
  std::vector<float> window_;
  std::vector<float> pending_;  // samples not yet part of a whole frame
  std::unique_ptr<Fft> fft_;
};

}  // namespace solvane::audio_kit::client
