#pragma once

#include "packages/audio_kit/client/audio_player.h"
#include "packages/audio_kit/client/audio_recorder.h"
#include "packages/audio_kit/client/audio_session.h"

#include <chrono>
#include <memory>

namespace solvane::audio_kit::client {

// The audio clients of one messenger: the recorder and the audio session exist once per
// messenger. App's composition root makes one of these per run and hands it to the pages (see
// PlatformClients), so there is no hidden global. Players are made per reply with `newPlayer`.
class AudioKitClient final {
 public:
  explicit AudioKitClient(
      channels::ChannelMessenger& messenger,
      std::chrono::milliseconds playerDrainSlack = AudioPlayer::kDefaultDrainSlack)
      : messenger_(messenger), playerDrainSlack_(playerDrainSlack), recorder_(messenger) {}
  AudioKitClient(const AudioKitClient&) = delete;
  AudioKitClient& operator=(const AudioKitClient&) = delete;

  AudioRecorder& recorder() { return recorder_; }
  AudioSession& session() { return session_; }
  std::unique_ptr<AudioPlayer> newPlayer() {
    return std::make_unique<AudioPlayer>(messenger_, playerDrainSlack_);
  }

 private:
  channels::ChannelMessenger& messenger_;
  std::chrono::milliseconds playerDrainSlack_;
  AudioRecorder recorder_;
  AudioSession session_;
};

}  // namespace solvane::audio_kit::client
