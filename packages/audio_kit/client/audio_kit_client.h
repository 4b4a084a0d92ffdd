#pragma once

#include "packages/audio_kit/client/audio_player.h"
#include "packages/audio_kit/client/audio_recorder.h"
#include "packages/audio_kit/client/audio_session.h"

#include <memory>

namespace solvane::audio_kit::client {

// The process-wide audio clients of one messenger: the recorder and the audio session exist
// once per messenger, held by whoever creates this object (the App's service registry), so
// there is no hidden global. Players are made per reply with `newPlayer`.
class AudioKitClient final {
 public:
  explicit AudioKitClient(channels::ChannelMessenger& messenger)
      : messenger_(messenger), recorder_(messenger) {}
  AudioKitClient(const AudioKitClient&) = delete;
  AudioKitClient& operator=(const AudioKitClient&) = delete;

  AudioRecorder& recorder() { return recorder_; }
  AudioSession& session() { return session_; }
  std::unique_ptr<AudioPlayer> newPlayer() { return std::make_unique<AudioPlayer>(messenger_); }

 private:
  channels::ChannelMessenger& messenger_;
  AudioRecorder recorder_;
  AudioSession session_;
};

}  // namespace solvane::audio_kit::client
