#pragma once

#include "packages/audio_kit/linux/audio_backend.h"
#include "packages/audio_kit/linux/audio_player.h"
#include "toolkit/channels/gui_poster.h"
#include "toolkit/channels/method_channel.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>

namespace solvane::audio_kit {

// The native end of "com.Vondri.audio_kit/audio_player": starts, feeds and stops players by
// id, and posts "onFrameProgress" as chunks are played. Lives on the GUI thread.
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
  void started(const std::string& id, std::uint64_t startId, StreamFormat format,
               std::int64_t bufferSize, Result<std::shared_ptr<PcmOutput>> output,
               const channels::MethodResult& result);
  AudioPlayer::Progress progressFor(const std::string& id) const;

  AudioBackend& backend_;
  channels::GuiPoster poster_;
  channels::MethodChannel channel_;
  std::map<std::string, std::shared_ptr<AudioPlayer>> players_;
  // The newest "start" of each id whose device is still opening. A "stop" (or a newer
  // "start") removes it, and the device is closed as soon as it has opened.
  std::map<std::string, std::uint64_t> opening_;
  std::uint64_t nextStartId_ = 0;
};

}  // namespace solvane::audio_kit
