#pragma once

#include "packages/audio_kit/linux/audio_backend.h"

#include <memory>
#include <string>

namespace solvane::audio_kit {

class PulseEngine;

// The audio engine on the sound server's own client library (PulseAudio, or PipeWire through
// its PulseAudio server): one connection, and one audio thread on which every stream runs.
// Streams go to the server's default devices and follow them as the user changes them; the
// desktop's sound settings list them under the application's name.
class PulseAudioBackend final : public AudioBackend {
 public:
  struct Options {
    std::string server;  // empty: the session's sound server
    // Devices by name, kept even when the defaults change; empty: the defaults.
    std::string sinkName;
    std::string sourceName;
  };

  explicit PulseAudioBackend(Options options = {});
  ~PulseAudioBackend() override;
  PulseAudioBackend(const PulseAudioBackend&) = delete;
  PulseAudioBackend& operator=(const PulseAudioBackend&) = delete;

  bool isConnected() const override;
  std::shared_ptr<PcmOutput> openOutput(StreamFormat format, StreamEvents events) override;
  std::shared_ptr<CaptureSource> openCapture(StreamFormat format, std::int64_t blockFrames,
                                             BlockSink blocks, StreamEvents events) override;

 private:
  Options options_;
  std::shared_ptr<PulseEngine> engine_;
};

}  // namespace solvane::audio_kit
