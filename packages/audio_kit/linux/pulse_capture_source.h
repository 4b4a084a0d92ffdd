#pragma once

#include "packages/audio_kit/linux/audio_backend.h"
#include "packages/audio_kit/linux/pulse_stream.h"

#include <vector>

namespace solvane::audio_kit {

// A record stream in small fragments of float samples (the server converts rate and
// channels), cut into blocks of exactly the requested frame count.
class PulseCaptureSource final : public PulseStream, public CaptureSource {
 public:
  PulseCaptureSource(std::shared_ptr<PulseEngine> engine, StreamFormat format,
                     std::int64_t blockFrames, AudioBackend::BlockSink blocks, std::string device,
                     StreamEvents events);
  ~PulseCaptureSource() override;

  void stop() override { close(); }

 private:
  pa_stream* create(pa_context* context, const char* device, pa_stream_flags_t flags) override;
  void onEnded() override { pending_.clear(); }
  void readAvailable();
  void take(const float* samples, std::size_t count);
  static void onReadable(pa_stream* stream, std::size_t bytes, void* self);

  const StreamFormat format_;
  const std::size_t blockSamples_;
  AudioBackend::BlockSink blocks_;
  CaptureBlock pending_;
};

}  // namespace solvane::audio_kit
