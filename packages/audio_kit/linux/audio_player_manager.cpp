#include "packages/audio_kit/linux/audio_player_manager.h"

#include "packages/audio_kit/linux/call_arguments.h"
#include "packages/audio_kit/linux/channel_conventions.h"
#include "toolkit/channels/channel_args.h"

namespace solvane::audio_kit {

AudioPlayerManager::AudioPlayerManager(channels::ChannelMessenger& messenger, AudioBackend& backend)
    : backend_(backend),
      poster_(this, "audio_kit"),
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
  while (!players_.empty()) remove(players_.begin()->first);
}

void AudioPlayerManager::remove(const std::string& id) {
  const auto it = players_.find(id);
  if (it == players_.end()) return;
  const std::shared_ptr<AudioPlayer> player = it->second;
  players_.erase(it);
  // A start still waiting for the server is answered before anything that follows it.
  answerStart(player.get());
  player->stop();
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
  const auto requested = readStartArguments(args);
  if (!id || !requested) {
    answerInvalidParameters(call, result);
    return;
  }
  // A chunk needs at least one byte, or the chunk loop would never end. Sizes that are not
  // whole frames are taken: each chunk's incomplete last frame is dropped.
  if (!checkStartArguments(*requested, kMaxChunkBytes, result)) return;
  const StreamFormat format = requested->format();
  // A player already under this id is stopped first rather than left playing unreported.
  remove(*id);
  const bool connected = backend_.isConnected();
  auto player = std::make_shared<AudioPlayer>(*id, format, requested->bufferSize);
  player->setOutput(backend_.openOutput(format, eventsFor(player)));
  players_[*id] = player;
  if (connected) {
    result.success();
  } else {
    // Whether the server can be reached at all is known within moments: a missing one is
    // an error at once, not a player that never plays.
    unansweredStarts_.emplace(player.get(), result);
  }
}

StreamEvents AudioPlayerManager::eventsFor(const std::shared_ptr<AudioPlayer>& player) {
  // The poster runs its work only while this manager lives, so `this` is safe inside it.
  std::weak_ptr<AudioPlayer> weak = player;
  return StreamEvents{
      .opened =
          [poster = poster_, self = this, weak] {
            poster.post([self, weak] {
              if (const auto p = weak.lock()) self->outputOpened(p);
            });
          },
      .failed =
          [poster = poster_, self = this, weak](AppErrorPtr error) {
            poster.post([self, weak, error] {
              if (const auto p = weak.lock()) self->outputFailed(p, error);
            });
          },
  };
}

void AudioPlayerManager::outputOpened(const std::shared_ptr<AudioPlayer>& player) {
  answerStart(player.get());
}

void AudioPlayerManager::outputFailed(const std::shared_ptr<AudioPlayer>& player,
                                      const AppErrorPtr& error) {
  if (this->player(player->id()) != player) return;
  if (unansweredStarts_.contains(player.get())) {
    // The start is answered with the failure; there is no player to stop afterwards.
    answerStart(player.get(), error);
    players_.erase(player->id());
    return;
  }
  // The player stays until "stop", and its writes are answered with what happened.
  player->setFailure(error);
}

void AudioPlayerManager::answerStart(const AudioPlayer* player, const AppErrorPtr& error) {
  const auto it = unansweredStarts_.find(player);
  if (it == unansweredStarts_.end()) return;
  const channels::MethodResult result = it->second;
  unansweredStarts_.erase(it);
  if (error) {
    result.error(kNativeError, error->toString());
  } else {
    result.success();
  }
}

AudioPlayer::Progress AudioPlayerManager::progressFor(const std::string& id) const {
  return [poster = poster_, self = this, id](std::int64_t framePosition) {
    poster.post([self, id, framePosition] {
      self->channel_.invokeMethod(
          "onFrameProgress", channels::ChannelMap{{"id", id}, {"framePosition", framePosition}});
    });
  };
}

std::shared_ptr<AudioPlayer> AudioPlayerManager::namedPlayer(const channels::MethodCall& call,
                                                             const channels::MethodResult& result,
                                                             Use use) const {
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  const auto id = args ? channels::getString(*args, "id") : std::nullopt;
  if (!id) {
    answerInvalidParameters(call, result);
    return nullptr;
  }
  auto target = player(*id);
  if (!target) {
    result.error(kNativeError, "No player found for id: " + *id);
    return nullptr;
  }
  if (use == Use::write && target->failure()) {
    result.error(kNativeError, target->failure()->toString());
    return nullptr;
  }
  return target;
}

void AudioPlayerManager::writeData(const channels::MethodCall& call,
                                   const channels::MethodResult& result) {
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  const auto* data = args ? channels::getBytes(*args, "data") : nullptr;
  if (data == nullptr) {
    answerInvalidParameters(call, result);
    return;
  }
  const auto target = namedPlayer(call, result, Use::write);
  if (!target) return;
  target->writeData(
      QByteArray(reinterpret_cast<const char*>(data->data()), static_cast<qsizetype>(data->size())),
      progressFor(target->id()));
  result.success();
}

void AudioPlayerManager::writeDone(const channels::MethodCall& call,
                                   const channels::MethodResult& result) {
  const auto target = namedPlayer(call, result, Use::write);
  if (!target) return;
  target->writeDone(progressFor(target->id()));
  result.success();
}

void AudioPlayerManager::stop(const channels::MethodCall& call,
                              const channels::MethodResult& result) {
  const auto target = namedPlayer(call, result, Use::stop);
  if (!target) return;
  // A device still opening is closed as soon as it has opened.
  remove(target->id());
  result.success();
}

}  // namespace solvane::audio_kit
