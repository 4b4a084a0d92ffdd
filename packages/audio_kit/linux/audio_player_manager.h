#pragma once

#include "packages/audio_kit/linux/audio_backend.h"
#include "packages/audio_kit/linux/audio_player.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/core/thread_poster.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>

namespace solvane::audio_kit {

// The native end of "com.Vondri.audio_kit/audio_player": starts, feeds and stops players by
// id, and posts "onFrameProgress" as chunks are played. Lives on the GUI thread. A player
// exists from its "start" on: writes that come while its device opens wait and play in order.
class AudioPlayerManager final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(AudioPlayerManager)

 public:
  AudioPlayerManager(channels::ChannelMessenger& messenger, AudioBackend& backend);
  ~AudioPlayerManager() override;

  // Players in the table; the engine counts as running while this is above zero.
  std::size_t playerCount() const { return players_.size(); }
  std::shared_ptr<AudioPlayer> player(const std::string& id) const;
  // Stops every player (at shutdown).
  void stopAll();

 private:
  void handle(const channels::MethodCall& call, const channels::MethodResult& result);
  void start(const channels::MethodCall& call, const channels::MethodResult& result);
  void writeData(const channels::MethodCall& call, const channels::MethodResult& result);
  void writeDone(const channels::MethodCall& call, const channels::MethodResult& result);
  void stop(const channels::MethodCall& call, const channels::MethodResult& result);

  // What a call wants of the player it names: to write to it (a failed player answers with its
  // failure), or to stop it.
  enum class Use { write, stop };
  // The player a call names by its "id"; null once `result` has been answered because the call
  // names none, no such player is there, or it cannot serve `use`.
  std::shared_ptr<AudioPlayer> namedPlayer(const channels::MethodCall& call,
                                           const channels::MethodResult& result, Use use) const;

  StreamEvents eventsFor(const std::shared_ptr<AudioPlayer>& player);
  void outputOpened(const std::shared_ptr<AudioPlayer>& player);
  void outputFailed(const std::shared_ptr<AudioPlayer>& player, const AppErrorPtr& error);
  // Answers a "start" still waiting for the sound server, if `player`'s is.
  void answerStart(const AudioPlayer* player, const AppErrorPtr& error = nullptr);
  // Takes a player out of the table and stops it.
  void remove(const std::string& id);
  AudioPlayer::Progress progressFor(const std::string& id) const;

  AudioBackend& backend_;
  ThreadPoster poster_;
  channels::MethodChannel channel_;
  std::map<std::string, std::shared_ptr<AudioPlayer>> players_;
  // "start"s that came while the sound server was not connected: they are answered once it
  // is known whether the device opens.
  std::map<const AudioPlayer*, channels::MethodResult> unansweredStarts_;
};

}  // namespace solvane::audio_kit
