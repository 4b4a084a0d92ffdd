#pragma once

#include "packages/audio_kit/linux/audio_backend.h"
#include "toolkit/channels/gui_poster.h"
#include "toolkit/channels/method_channel.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

namespace solvane::audio_kit {

// The native end of "com.Vondri.audio_kit/audio_recorder": captures the default input in
// blocks of the requested frame count, applies the gain, and posts each block as 16-bit PCM
// in "onDataCaptured". Lives on the GUI thread; the samples are processed on the audio thread.
class AudioRecorderManager final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(AudioRecorderManager)

 public:
  AudioRecorderManager(channels::ChannelMessenger& messenger, AudioBackend& backend);
  ~AudioRecorderManager() override;

  std::optional<float> gain() const { return gain_; }
  bool isCapturing() const { return capture_ != nullptr; }
  // Stops capturing (at shutdown and on "stop").
  void stopCapture();

 private:
  void handle(const channels::MethodCall& call, const channels::MethodResult& result);
  void start(const channels::MethodCall& call, const channels::MethodResult& result);
  void opened(std::uint64_t generation, Result<std::shared_ptr<CaptureSource>> capture,
              const channels::MethodResult& result);
  void deliver(std::uint64_t generation, const QByteArray& pcm);

  AudioBackend& backend_;
  channels::GuiPoster poster_;
  channels::MethodChannel channel_;
  std::optional<float> gain_;
  std::shared_ptr<CaptureSource> capture_;
  // Each start and stop begins a new generation; blocks and late opens of an older one are
  // dropped.
  std::uint64_t generation_ = 0;
};

}  // namespace solvane::audio_kit
