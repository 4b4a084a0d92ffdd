#include "packages/audio_kit/linux/audio_recorder_manager.h"

#include "packages/audio_kit/linux/channel_conventions.h"
#include "packages/audio_kit/linux/pcm_convert.h"
#include "toolkit/channels/channel_args.h"

namespace solvane::audio_kit {

AudioRecorderManager::AudioRecorderManager(channels::ChannelMessenger& messenger,
                                           AudioBackend& backend)
    : backend_(backend),
      poster_(this),
      channel_(messenger, kRecorderChannel, channels::ChannelSide::host) {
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
  if (capture_) capture_->stop();
  capture_.reset();
}

void AudioRecorderManager::start(const channels::MethodCall& call,
                                 const channels::MethodResult& result) {
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  const auto sampleFormat = args ? channels::getInt(*args, "sampleFormat") : std::nullopt;
  const auto sampleRate = args ? channels::getInt(*args, "sampleRate") : std::nullopt;
  const auto channelCount = args ? channels::getInt(*args, "channelCount") : std::nullopt;
  const auto bufferSize = args ? channels::getInt(*args, "bufferSize") : std::nullopt;
  if (!sampleFormat || !sampleRate || !channelCount || !bufferSize) {
    result.error(kInvalidParameter, kInvalidStart);
    return;
  }
  // The gain is taken before the format checks and kept until another one replaces it.
  if (const auto gain = channels::getFloat32(*args, "darwinGain")) gain_ = *gain;
  if (*sampleFormat != 1) {
    result.error(kInvalidParameter, kUnsupportedSampleFormat + std::to_string(*sampleFormat));
    return;
  }
  if (*sampleRate < 1 || *sampleRate > kMaxSampleRate || *channelCount < 1 ||
      *channelCount > kMaxChannels) {
    result.error(kInvalidParameter, kFailedAudioFormat);
    return;
  }
  if (*bufferSize < 1 || *bufferSize > kMaxCaptureBlockFrames) {
    result.error(kInvalidParameter, kInvalidStart);
    return;
  }
  // A new start replaces the running capture; a failed one leaves the recorder idle.
  stopCapture();
  const std::uint64_t generation = generation_;
  const StreamFormat format{*sampleRate, *channelCount};
  // The gain travels by value to the audio thread: nothing is shared with it.
  const std::optional<float> gain = gain_;
  auto blocks = [poster = poster_, self = this, generation, gain](CaptureBlock block) {
    if (gain) scaleVolume(block, *gain);
    QByteArray pcm = floatToInt16(block);
    if (pcm.isEmpty()) return;
    poster.post([self, generation, pcm] { self->deliver(generation, pcm); });
  };
  // The poster runs its work only while this manager lives, so `this` is safe inside it.
  backend_.openCapture(format, *bufferSize, std::move(blocks),
                       [poster = poster_, self = this, generation,
                        result](Result<std::shared_ptr<CaptureSource>> capture) mutable {
                         const bool posted =
                             poster.post([self, generation, capture, result]() mutable {
                               self->opened(generation, std::move(capture), result);
                             });
                         if (!posted && capture.isOk()) capture.value()->stop();
                       });
}

void AudioRecorderManager::opened(std::uint64_t generation,
                                  Result<std::shared_ptr<CaptureSource>> capture,
                                  const channels::MethodResult& result) {
  if (capture.isError()) {
    if (generation == generation_) stopCapture();
    result.error(kNativeError, capture.error()->toString());
    return;
  }
  if (generation != generation_) {
    // A "stop" or another "start" came while the device was opening: never leave it open.
    capture.value()->stop();
    result.success();
    return;
  }
  capture_ = std::move(capture).value();
  result.success();
}

void AudioRecorderManager::deliver(std::uint64_t generation, const QByteArray& pcm) {
  if (generation != generation_ || !capture_) return;
  channel_.invokeMethod("onDataCaptured",
                        channels::ChannelMap{{"data", channels::ChannelValue::fromBytes(pcm)}});
}

}  // namespace solvane::audio_kit
