#include "packages/audio_kit/linux/audio_recorder_manager.h"

#include "packages/audio_kit/linux/call_arguments.h"
#include "packages/audio_kit/linux/channel_conventions.h"
#include "packages/audio_kit/linux/pcm_convert.h"
#include "toolkit/channels/channel_args.h"
#include "toolkit/logging/logger.h"

namespace solvane::audio_kit {

AudioRecorderManager::AudioRecorderManager(channels::ChannelMessenger& messenger,
                                           AudioBackend& backend,
                                           std::chrono::milliseconds openDeadline)
    : backend_(backend),
      poster_(this, "audio_kit"),
      channel_(messenger, kRecorderChannel, channels::ChannelSide::host) {
  openDeadline_.setSingleShot(true);
  openDeadline_.setInterval(openDeadline);
  connect(&openDeadline_, &QTimer::timeout, this, &AudioRecorderManager::openOverdue);
  channel_.setMethodCallHandler([this](const channels::MethodCall& call,
                                       channels::MethodResult result) { handle(call, result); });
}

AudioRecorderManager::~AudioRecorderManager() {
  poster_.close();
  stopCapture();
}

void AudioRecorderManager::handle(const channels::MethodCall& call,
                                  const channels::MethodResult& result) {
  if (call.method == "start") {
    start(call, result);
  } else if (call.method == "stop") {
    stopCapture();
    result.success();
  } else {
    result.notImplemented();
  }
}

void AudioRecorderManager::stopCapture() {
  ++generation_;
  openDeadline_.stop();
  // A start still waiting for the server is answered first; its device closes as it opens.
  if (unansweredStart_) std::exchange(unansweredStart_, std::nullopt)->success();
  if (capture_) capture_->stop();
  capture_.reset();
}

void AudioRecorderManager::start(const channels::MethodCall& call,
                                 const channels::MethodResult& result) {
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  const auto requested = readStartArguments(args);
  if (!requested) {
    answerInvalidParameters(call, result);
    return;
  }
  // The gain is taken before the format checks and kept until another one replaces it.
  if (const auto gain = channels::getFloat32(*args, "darwinGain")) gain_ = *gain;
  if (!checkStartArguments(*requested, kMaxCaptureBlockFrames, result)) return;
  // A new start replaces the running capture; a failed one leaves the recorder idle.
  stopCapture();
  const std::uint64_t generation = generation_;
  const StreamFormat format = requested->format();
  // The gain travels by value to the audio thread: nothing is shared with it.
  const std::optional<float> gain = gain_;
  auto blocks = [poster = poster_, self = this, generation, gain](CaptureBlock block) {
    if (gain) scaleVolume(block, *gain);
    QByteArray pcm = floatToInt16(block);
    if (pcm.isEmpty()) return;
    poster.post([self, generation, pcm] { self->deliver(generation, pcm); });
  };
  // The poster runs its work only while this manager lives, so `this` is safe inside it.
  StreamEvents events{
      .opened = [poster = poster_, self = this,
                 generation] { poster.post([self, generation] { self->opened(generation); }); },
      .failed =
          [poster = poster_, self = this, generation](AppErrorPtr error) {
            poster.post([self, generation, error] { self->failed(generation, error); });
          },
  };
  // Answered when the device has opened or failed, however soon that is: a connected sound
  // server may still have no microphone to give.
  unansweredStart_ = result;
  openDeadline_.start();
  capture_ =
      backend_.openCapture(format, requested->bufferSize, std::move(blocks), std::move(events));
}

void AudioRecorderManager::opened(std::uint64_t generation) {
  if (generation != generation_) return;
  openDeadline_.stop();
  if (unansweredStart_) std::exchange(unansweredStart_, std::nullopt)->success();
}

void AudioRecorderManager::openOverdue() {
  if (!unansweredStart_) return;
  const auto seconds = std::chrono::duration<double>(openDeadline_.intervalAsDuration()).count();
  std::exchange(unansweredStart_, std::nullopt)
      ->error(kNativeError, "The microphone did not open within " +
                                QString::number(seconds).toStdString() + " s");
  stopCapture();
}

void AudioRecorderManager::failed(std::uint64_t generation, const AppErrorPtr& error) {
  if (generation != generation_) return;
  if (unansweredStart_) {
    std::exchange(unansweredStart_, std::nullopt)->error(kNativeError, error->toString());
  } else {
    // Nothing on this channel can carry it: the capture ends, and the next start opens the
    // microphone afresh.
    logging::Logger::get("audio_kit.AudioRecorder")
        .warning("The capture ended: " + error->toString());
  }
  stopCapture();
}

void AudioRecorderManager::deliver(std::uint64_t generation, const QByteArray& pcm) {
  if (generation != generation_ || !capture_) return;
  channel_.invokeMethod("onDataCaptured",
                        channels::ChannelMap{{"data", channels::ChannelValue::fromBytes(pcm)}});
}

}  // namespace solvane::audio_kit
