#include "packages/audio_kit/linux/audio_player_manager.h"

#include "packages/audio_kit/linux/channel_conventions.h"
#include "toolkit/channels/channel_args.h"

namespace solvane::audio_kit {

namespace {

constexpr const char* kInvalidWriteData = "Invalid parameters for writeData method";
constexpr const char* kInvalidWriteDone = "Invalid parameters for writeDone method";
constexpr const char* kInvalidStop = "Invalid parameters for stop method";

std::string noPlayer(const std::string& id) { return "No player found for id: " + id; }

}  // namespace

AudioPlayerManager::AudioPlayerManager(channels::ChannelMessenger& messenger, AudioBackend& backend)
    : backend_(backend),
      poster_(this),
      channel_(messenger, kPlayerChannel, channels::ChannelSide::host) {
  channel_.setMethodCallHandler([this](const channels::MethodCall& call,
                                       channels::MethodResult result) { handle(call, result); });
}

AudioPlayerManager::~AudioPlayerManager() {
  poster_.close();
  stopAll();
}

std::shared_ptr<AudioPlayer> AudioPlayerManager::player(const std::string& id) const {
  const auto it = players_.find(id);
  return it == players_.end() ? nullptr : it->second;
}

void AudioPlayerManager::stopAll() {
  opening_.clear();
  for (const auto& [id, player] : players_) player->stop();
  players_.clear();
}

void AudioPlayerManager::handle(const channels::MethodCall& call,
                                const channels::MethodResult& result) {
  if (call.method == "start") {
    start(call, result);
  } else if (call.method == "writeData") {
    writeData(call, result);
  } else if (call.method == "writeDone") {
    writeDone(call, result);
  } else if (call.method == "stop") {
    stop(call, result);
  } else {
    result.notImplemented();
  }
}

void AudioPlayerManager::start(const channels::MethodCall& call,
                               const channels::MethodResult& result) {
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  const auto id = args ? channels::getString(*args, "id") : std::nullopt;
  const auto sampleFormat = args ? channels::getInt(*args, "sampleFormat") : std::nullopt;
  const auto sampleRate = args ? channels::getInt(*args, "sampleRate") : std::nullopt;
  const auto channelCount = args ? channels::getInt(*args, "channelCount") : std::nullopt;
  const auto bufferSize = args ? channels::getInt(*args, "bufferSize") : std::nullopt;
  if (!id || !sampleFormat || !sampleRate || !channelCount || !bufferSize) {
    result.error(kInvalidParameter, kInvalidStart);
    return;
  }
  if (*sampleFormat != 1) {
    result.error(kInvalidParameter, kUnsupportedSampleFormat + std::to_string(*sampleFormat));
    return;
  }
  if (*sampleRate < 1 || *sampleRate > kMaxSampleRate || *channelCount < 1 ||
      *channelCount > kMaxChannels) {
    result.error(kInvalidParameter, kFailedAudioFormat);
    return;
  }
  const StreamFormat format{*sampleRate, *channelCount};
  // A chunk must hold whole frames: a non-positive size never ends the chunk loop, and a
  // misaligned one shifts every later chunk by part of a frame.
  if (*bufferSize <= 0 || *bufferSize % format.bytesPerFrame() != 0) {
    result.error(kInvalidParameter, kInvalidStart);
    return;
  }
  const std::uint64_t startId = ++nextStartId_;
  opening_[*id] = startId;
  // The device is opened on the audio thread; the answer follows once it plays.
  // The poster runs its work only while this manager lives, so `this` is safe inside it.
  backend_.openOutput(
      format, [poster = poster_, self = this, id = *id, startId, format, bufferSize = *bufferSize,
               result](Result<std::shared_ptr<PcmOutput>> output) mutable {
        const bool posted =
            poster.post([self, id, startId, format, bufferSize, result, output]() mutable {
              self->started(id, startId, format, bufferSize, std::move(output), result);
            });
        if (!posted && output.isOk()) output.value()->stop();
      });
}

void AudioPlayerManager::started(const std::string& id, std::uint64_t startId, StreamFormat format,
                                 std::int64_t bufferSize, Result<std::shared_ptr<PcmOutput>> output,
                                 const channels::MethodResult& result) {
  const auto opening = opening_.find(id);
  const bool wanted = opening != opening_.end() && opening->second == startId;
  if (wanted) opening_.erase(opening);
  if (output.isError()) {
    result.error(kNativeError, output.error()->toString());
    return;
  }
  if (!wanted) {
    // A "stop" or a newer "start" for this id came while the device was opening: the
    // device is closed at once instead of playing on with nobody to stop it.
    output.value()->stop();
    result.success();
    return;
  }
  // A player already under this id is stopped first rather than left playing unreported.
  if (const auto displaced = player(id)) displaced->stop();
  players_[id] = std::make_shared<AudioPlayer>(id, format, bufferSize, std::move(output).value());
  result.success();
}

AudioPlayer::Progress AudioPlayerManager::progressFor(const std::string& id) const {
  return [poster = poster_, self = this, id](std::int64_t framePosition) {
    poster.post([self, id, framePosition] {
      self->channel_.invokeMethod(
          "onFrameProgress", channels::ChannelMap{{"id", id}, {"framePosition", framePosition}});
    });
  };
}

void AudioPlayerManager::writeData(const channels::MethodCall& call,
                                   const channels::MethodResult& result) {
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  const auto id = args ? channels::getString(*args, "id") : std::nullopt;
  const auto* data = (args && id) ? channels::getBytes(*args, "data") : nullptr;
  if (!id || data == nullptr) {
    result.error(kInvalidParameter, kInvalidWriteData);
    return;
  }
  const auto target = player(*id);
  if (!target) {
    result.error(kNativeError, noPlayer(*id));
    return;
  }
  target->writeData(
      QByteArray(reinterpret_cast<const char*>(data->data()), static_cast<qsizetype>(data->size())),
      progressFor(*id));
  result.success();
}

void AudioPlayerManager::writeDone(const channels::MethodCall& call,
                                   const channels::MethodResult& result) {
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  const auto id = args ? channels::getString(*args, "id") : std::nullopt;
  if (!id) {
    result.error(kInvalidParameter, kInvalidWriteDone);
    return;
  }
  const auto target = player(*id);
  if (!target) {
    result.error(kNativeError, noPlayer(*id));
    return;
  }
  target->writeDone(progressFor(*id));
  result.success();
}

void AudioPlayerManager::stop(const channels::MethodCall& call,
                              const channels::MethodResult& result) {
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  const auto id = args ? channels::getString(*args, "id") : std::nullopt;
  if (!id) {
    result.error(kInvalidParameter, kInvalidStop);
    return;
  }
  // A start of this id whose device is still opening is stopped as soon as it opens.
  const bool wasOpening = opening_.erase(*id) > 0;
  const auto it = players_.find(*id);
  if (it == players_.end()) {
    if (wasOpening) {
      result.success();
    } else {
      result.error(kNativeError, noPlayer(*id));
    }
    return;
  }
  it->second->stop();
  players_.erase(it);
  result.success();
}

}  // namespace solvane::audio_kit
