/*
 * Converts PCM bytes into overlapping, windowed spectra scaled to bytes. push() decodes samples
 * onto pending_, transforms each full frame through the shared Fft buffers, then erases what no
 * later frame needs. Since pending_ and those buffers carry over between calls, each stream needs
 * its own transformer and calls to push() must not overlap.
 */
#include "packages/audio_kit/client/frequency_transformer.h"

#include <kiss_fft.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace solvane::audio_kit::client {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// A complex transform of the frame: kiss_fftr needs an even size, and N = 1 must work too.
struct SpectrumTransformer::Fft {
  // The 0 selects the forward transform. The null arguments make kiss_fft allocate the
  // configuration itself, so the destructor has to free it.
  explicit Fft(int n)
      : config(kiss_fft_alloc(n, 0, nullptr, nullptr)),
        in(static_cast<std::size_t>(n)),
        out(static_cast<std::size_t>(n)) {}
  ~Fft() { kiss_fft_free(config); }
  Fft(const Fft&) = delete;
  Fft& operator=(const Fft&) = delete;

  kiss_fft_cfg config;
  std::vector<kiss_fft_cpx> in;
  std::vector<kiss_fft_cpx> out;
};

SpectrumTransformer::SpectrumTransformer(int size, double maxDb, double minDb)
    : size_(size),
      maxDb_(maxDb),
      minDb_(minDb),
      window_(hannWindow(size)),
      fft_(std::make_unique<Fft>(size)) {
  assert(size > 0 && maxDb > minDb);
}

// Defined here because unique_ptr can delete an Fft only where that type is complete.
SpectrumTransformer::~SpectrumTransformer() = default;

std::vector<float> SpectrumTransformer::hannWindow(int size) {
  std::vector<float> w(static_cast<std::size_t>(size), 1.0f);
  // A size of 1 would divide by zero below, so its single weight stays 1.
  if (size == 1) return w;
  for (int i = 0; i < size; ++i) {
    // The window is symmetric and reaches zero at both ends: size 5 gives 0, 0.5, 1, 0.5, 0.
    w[static_cast<std::size_t>(i)] =
        static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / (size - 1)));
  }
  return w;
}

std::uint8_t SpectrumTransformer::levelToByte(double levelDb, double minDb, double maxDb) {
  const double level = std::clamp(levelDb, minDb, maxDb);
  // Needs maxDb above minDb. With -100 and -30, a level of -65 gives 35 / 70 * 255 = 127.5, stored
  // as 127.
  const double v = std::clamp((level - minDb) / (maxDb - minDb) * 255.0, 0.0, 255.0);
  return static_cast<std::uint8_t>(v);  // truncated toward zero
}

std::vector<SpectrumTransformer::Frame> SpectrumTransformer::push(const QByteArray& chunk) {
  std::vector<Frame> frames;
  if (chunk.isEmpty()) return frames;
  const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.constData());
  const qsizetype count = chunk.size() / 2;  // a trailing odd byte is ignored
  pending_.reserve(pending_.size() + static_cast<std::size_t>(count));
  for (qsizetype i = 0; i < count; ++i) {
    // Reads little-endian whatever the host's byte order. The bytes 00 80 make 0x8000, which is
    // -32768 as a signed value and becomes -1.0.
    const auto s = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    pending_.push_back(static_cast<float>(s) / 32768.0f);
  }
  const std::size_t n = static_cast<std::size_t>(size_);
  // For N = 1 the half is 0, and a zero hop would keep the loop from advancing.
  const std::size_t hop = std::max<std::size_t>(1, n / 2);
  std::size_t start = 0;
  // With N = 4 and 7 samples, frames start at 0 and 2. The loop ends with start at 4, so samples 4
  // to 6 stay pending.
  for (; start + n <= pending_.size(); start += hop) {
    for (std::size_t i = 0; i < n; ++i) {
      fft_->in[i].r = pending_[start + i] * window_[i];
      fft_->in[i].i = 0;
    }
    kiss_fft(fft_->config, fft_->in.data(), fft_->out.data());
    // Real input gives a mirrored spectrum, so the bins above N/2 add nothing: N = 4 keeps 3 bins.
    Frame frame(n / 2 + 1);
    for (std::size_t k = 0; k < frame.size(); ++k) {
      const double re = fft_->out[k].r;
      const double im = fft_->out[k].i;
      const double m = std::sqrt(re * re + im * im);
      // The small term keeps the logarithm finite on silence, which comes out at -200 dB and is
      // then clamped to minDb. The factor turns a natural logarithm into decibels.
      const double level = std::log(m / size_ + 1e-10) * (20.0 / std::log(10.0));
      frame[k] = levelToByte(level, minDb_, maxDb_);
    }
    frames.push_back(std::move(frame));
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
  return frames;
}

}  // namespace solvane::audio_kit::client
