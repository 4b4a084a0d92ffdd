/*
 * Drives a native microphone capture over a method channel and republishes the chunks it sends
 * back. A small state machine steers this: start() moves idle to starting, the reply moves that to
 * started or back to idle, and sendStop() returns to idle. stop() either sends the stop itself or
 * leaves a flag that start() reads once its reply is in. Data calls from the native side enter
 * through handleNative().
 */
#include "packages/audio_kit/client/audio_recorder.h"

#include "packages/audio_kit/client/audio_channels.h"
#include "packages/audio_kit/client/audio_kit_exception.h"
#include "toolkit/channels/channel_args.h"

#include <QPointer>

namespace solvane::audio_kit::client {

std::string toString(AudioRecorderState state) {
  switch (state) {
    case AudioRecorderState::idle: return "AudioRecorderState.idle";
    case AudioRecorderState::starting: return "AudioRecorderState.starting";
    case AudioRecorderState::started: return "AudioRecorderState.started";
  }
  // Reached only for a value outside the three enumerators.
  return "AudioRecorderState.?";
}

AudioRecorder::AudioRecorder(channels::ChannelMessenger& messenger, QObject* parent)
    : QObject(parent), channel_(messenger, kRecorderChannel, channels::ChannelSide::app) {
  channel_.setMethodCallHandler(
      [this](const channels::MethodCall& call, channels::MethodResult result) {
        handleNative(call, result);
      });
}

QCoro::Task<VoidResult> AudioRecorder::start() {
  // The state is checked and changed before the first suspension, so a second start() made while
  // the first still awaits its reply gets this error.
  if (state_ != AudioRecorderState::idle) {
    co_return VoidResult::error(makeAppError<AudioKitException>(
        AudioKitException::kInvalidState, "AudioRecorder is already started or starting"));
  }
  state_ = AudioRecorderState::starting;
  stopRequested_ = false;
  // The recorder may be destroyed while the reply is pending. The pointer then reads null, and the
  // coroutine has to leave without touching a member.
  QPointer<AudioRecorder> self(this);
  // Named before it is awaited: g++ 12 mishandles temporaries that live across a co_await.
  auto call =
      channel_.call("start", channels::ChannelMap{
                                 {"sampleFormat", kSampleFormatPcm16},
                                 {"sampleRate", kSampleRate},
                                 {"channelCount", kChannelCount},
                                 {"channelLayout", kChannelLayoutMono},
                                 {"bufferSize", kRecorderBufferSize},
                                 {"darwinGain", nullptr},
                                 {"androidAudioSource", kAndroidMediaRecorderAudioSourceDefault},
                                 {"androidIsPrivacySensitive", false},
                                 {"ohosCapturerSource", kOhosAudioSourceTypeMic},
                                 {"ohosMuteWhenInterrupted", true},
                             });
  const channels::MethodReply reply = co_await std::move(call);
  if (!self) co_return VoidResult::ok();
  // A failed start also drops a stop asked for meanwhile; otherwise the flag would outlive the
  // attempt it belonged to.
  if (AppErrorPtr error = audioErrorOf(reply, "start", kRecorderChannel)) {
    state_ = AudioRecorderState::idle;
    stopRequested_ = false;
    co_return VoidResult::error(std::move(error));
  }
  state_ = AudioRecorderState::started;
  // For start(), then stop() before the reply, the state runs starting, started, idle, and the
  // caller of start() receives the result of the stop call.
  if (stopRequested_) {
    stopRequested_ = false;
    auto stopping = sendStop();
    co_return co_await std::move(stopping);
  }
  co_return VoidResult::ok();
}

QCoro::Task<VoidResult> AudioRecorder::stop() {
  if (state_ == AudioRecorderState::starting) {
    // This returns ok before the native side has been told anything; an error from the later stop
    // reaches the caller of start() instead.
    stopRequested_ = true;
    co_return VoidResult::ok();
  }
  if (state_ != AudioRecorderState::started) co_return VoidResult::ok();
  auto stopping = sendStop();
  co_return co_await std::move(stopping);
}

QCoro::Task<VoidResult> AudioRecorder::sendStop() {
  // Going idle before the call makes a second stop() a no-op and drops captures that arrive while
  // the reply is pending. The state stays idle even if the stop fails. No member is read after the
  // await, so there is no QPointer here as in start().
  state_ = AudioRecorderState::idle;
  auto call = channel_.call("stop");
  const channels::MethodReply reply = co_await std::move(call);
  if (AppErrorPtr error = audioErrorOf(reply, "stop", kRecorderChannel)) {
    co_return VoidResult::error(std::move(error));
  }
  co_return VoidResult::ok();
}

void AudioRecorder::handleNative(const channels::MethodCall& call,
                                 const channels::MethodResult& result) {
  if (call.method != "onDataCaptured") {
    result.error("error", "Method " + call.method + " not implemented in AudioRecorder");
    return;
  }
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  const channels::ChannelValue* data = args ? channels::getValue(*args, "data") : nullptr;
  if (data == nullptr || !data->isBytes()) {
    result.error("error", "Invalid arguments for onDataCaptured");
    return;
  }
  // The native side gets a success for well-formed data in every state, even when the chunk is
  // then dropped.
  result.success();
  // Captures that arrive before the start's answer or after the stop are dropped.
  if (state_ == AudioRecorderState::started) audio_.publish(data->toQByteArray());
}

}  // namespace solvane::audio_kit::client
