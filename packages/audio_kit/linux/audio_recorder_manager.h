#pragma once

#include "packages/audio_kit/linux/audio_backend.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/core/thread_poster.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace solvane::audio_kit {

// The native end of "com.Vondri.audio_kit/audio_recorder": captures the default input in
// blocks of the requested frame count, applies the gain, and posts each block as 16-bit PCM
// in "onDataCaptured". Lives on the GUI thread; the samples are processed on the audio thread.
//
// "start" is answered once the microphone is open, or with the reason it cannot open (no sound
// server, no input device): a recording that never began is never reported as started. A
// microphone that neither opens nor fails within `openDeadline` (a sound server that stopped
// answering) is given up on and its start fails.
class AudioRecorderManager final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(AudioRecorderManager)

 public:
  static constexpr std::chrono::milliseconds kOpenDeadline{5000};

  AudioRecorderManager(channels::ChannelMessenger& messenger, AudioBackend& backend,
                       std::chrono::milliseconds openDeadline = kOpenDeadline);
  ~AudioRecorderManager() override;

  std::optional<float> gain() const { return gain_; }
  bool isCapturing() const { return capture_ != nullptr; }
  // Stops capturing (at shutdown and on "stop").
  void stopCapture();

 private:
  void handle(const channels::MethodCall& call, const channels::MethodResult& result);
  void start(const channels::MethodCall& call, const channels::MethodResult& result);
  void opened(std::uint64_t generation);
  void failed(std::uint64_t generation, const AppErrorPtr& error);
  void openOverdue();
  void deliver(std::uint64_t generation, const QByteArray& pcm);

  AudioBackend& backend_;
  ThreadPoster poster_;
  channels::MethodChannel channel_;
  std::optional<float> gain_;
  std::shared_ptr<CaptureSource> capture_;
  // The "start" of the capture that is opening, answered once the device opens or fails.
  std::optional<channels::MethodResult> unansweredStart_;
  QTimer openDeadline_;
  // Each start and stop begins a new generation; blocks and late opens of an older one are
  // dropped.
  std::uint64_t generation_ = 0;
};

}  // namespace solvane::audio_kit
