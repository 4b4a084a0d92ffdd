#pragma once

#include "toolkit/channels/method_channel.h"
#include "toolkit/core/event_stream.h"
#include "toolkit/core/result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>

#include <string>

namespace solvane::audio_kit::client {

enum class AudioRecorderState { idle, starting, started };
std::string toString(AudioRecorderState state);  // "AudioRecorderState.idle"

// Captures the microphone as 16-bit PCM at 16 kHz mono through the native recorder.
// One per messenger (see AudioKitClient); everything runs on the GUI thread.
class AudioRecorder final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(AudioRecorder)

 public:
  explicit AudioRecorder(channels::ChannelMessenger& messenger, QObject* parent = nullptr);

  AudioRecorderState state() const { return state_; }

  QCoro::Task<VoidResult> start();
  // Stops a started recorder. A stop while starting is carried out as soon as the start
  // completes, so the microphone is never left open.
  QCoro::Task<VoidResult> stop();

  // The captured chunks, while started.
  EventStream<QByteArray>& audio() { return audio_; }

 private:
  void handleNative(const channels::MethodCall& call, const channels::MethodResult& result);
  QCoro::Task<VoidResult> sendStop();

  channels::MethodChannel channel_;
  AudioRecorderState state_ = AudioRecorderState::idle;
  bool stopRequested_ = false;
  EventStream<QByteArray> audio_;
};

}  // namespace solvane::audio_kit::client
