#pragma once

#include "toolkit/core/app_error.h"
#include "toolkit/core/result.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace solvane::audio_kit {

// 16-bit signed interleaved PCM at a rate and channel count.
struct StreamFormat {
  std::int64_t sampleRate = 16000;
  std::int64_t channelCount = 1;

  std::int64_t bytesPerFrame() const { return 2 * channelCount; }
  friend bool operator==(const StreamFormat&, const StreamFormat&) = default;
};

// A failure of the audio engine; its text is what the channel reports as the message.
class AudioEngineError final : public AppError {
 public:
  explicit AudioEngineError(std::string message) : message_(std::move(message)) {}
  std::string toString() const override { return message_; }

 private:
  std::string message_;
};

// One playing stream. Thread-safe. Chunks play in the order scheduled; each completion runs
// (on the engine's thread) once the device's played clock has passed the chunk's end.
class PcmOutput {
 public:
  virtual ~PcmOutput() = default;
  // Returns false, and keeps nothing, once the output has been stopped.
  virtual bool schedule(QByteArray pcm, std::function<void()> played) = 0;
  // Drops everything not yet played without running its completions, and closes the device.
  virtual void stop() = 0;
};

// One running capture. Thread-safe.
class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  // Stops capturing and closes the device; no block is delivered after it returns.
  virtual void stop() = 0;
};

// Interleaved float samples (−1…1) of exactly the requested number of frames.
using CaptureBlock = std::vector<float>;

// Opens devices. Completions run on any thread; callers hand them to their own thread.
class AudioBackend {
 public:
  using OutputOpened = std::function<void(Result<std::shared_ptr<PcmOutput>>)>;
  using CaptureOpened = std::function<void(Result<std::shared_ptr<CaptureSource>>)>;
  using BlockSink = std::function<void(CaptureBlock)>;

  virtual ~AudioBackend() = default;
  virtual void openOutput(StreamFormat format, OutputOpened done) = 0;
  // Captures at `format` and hands over blocks of exactly `blockFrames` frames, on the
  // engine's thread.
  virtual void openCapture(StreamFormat format, std::int64_t blockFrames, BlockSink blocks,
                           CaptureOpened done) = 0;
};

}  // namespace solvane::audio_kit
