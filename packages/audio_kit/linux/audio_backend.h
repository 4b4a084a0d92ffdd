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

// What a stream tells its owner, on the engine's thread; owners hand it to their own thread.
struct StreamEvents {
  // The device is open: scheduled chunks play, captured blocks flow.
  std::function<void()> opened;
  // The stream has ended for good: the device could not be opened or went away, or the sound
  // server could not be reached or was lost. Nothing plays or is delivered after it.
  std::function<void(AppErrorPtr)> failed;
};

// One playing stream. Thread-safe. Chunks may be scheduled before the device has opened; they
// play in the order scheduled, and each completion runs (on the engine's thread) once the
// device's played clock has passed the chunk's end.
class PcmOutput {
 public:
  virtual ~PcmOutput() = default;
  // Returns false, and keeps nothing, once the output has been stopped or has failed.
  virtual bool schedule(QByteArray pcm, std::function<void()> played) = 0;
  // Drops everything not yet played without running its completions, and closes the device
  // (at once, or as soon as it has opened).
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

// Opens streams on the sound server. Opening never waits: the stream exists at once and tells
// through its events whether the device opened.
class AudioBackend {
 public:
  using BlockSink = std::function<void(CaptureBlock)>;

  virtual ~AudioBackend() = default;
  // Whether the sound server is connected right now. When it is not, the next open tries to
  // reach it again.
  virtual bool isConnected() const = 0;
  virtual std::shared_ptr<PcmOutput> openOutput(StreamFormat format, StreamEvents events) = 0;
  // Captures at `format` and hands over blocks of exactly `blockFrames` frames, on the
  // engine's thread.
  virtual std::shared_ptr<CaptureSource> openCapture(StreamFormat format, std::int64_t blockFrames,
                                                     BlockSink blocks, StreamEvents events) = 0;
};

}  // namespace solvane::audio_kit
