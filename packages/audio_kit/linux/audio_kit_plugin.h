#pragma once

#include "packages/audio_kit/linux/audio_backend.h"
#include "packages/audio_kit/linux/audio_player_manager.h"
#include "packages/audio_kit/linux/audio_recorder_manager.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/channels/plugin_registry.h"

#include <QObject>

#include <memory>
#include <string>

namespace solvane::audio_kit {

// "com.Vondri.audio_kit/av_audio_session": nothing to configure on this platform, so every
// call is answered as not implemented.
class AudioSession final {
 public:
  explicit AudioSession(channels::ChannelMessenger& messenger);

 private:
  channels::MethodChannel channel_;
};

// The audio plug-in: the root channel ("getPlatformVersion"), the audio session, the player
// and the recorder, over one audio backend.
class AudioKitPlugin final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(AudioKitPlugin)

 public:
  static constexpr const char* kRegistrarKey = "AudioKitPlugin";

  // Registers the plug-in over the sound server's client library, with its own audio thread.
  static void registerWith(channels::PluginRegistrar& registrar);

  AudioKitPlugin(channels::ChannelMessenger& messenger, std::unique_ptr<AudioBackend> backend);
  ~AudioKitPlugin() override;

  static std::string platformVersion();

  AudioPlayerManager& players() { return *audioPlayerManager_; }
  AudioRecorderManager& recorder() { return *audioRecorderManager_; }

 private:
  void handle(const channels::MethodCall& call, const channels::MethodResult& result);

  // Declared first so that it outlives the managers that use it.
  std::unique_ptr<AudioBackend> backend_;
  channels::MethodChannel rootChannel_;
  std::unique_ptr<AudioSession> audioSession_;
  std::unique_ptr<AudioPlayerManager> audioPlayerManager_;
  std::unique_ptr<AudioRecorderManager> audioRecorderManager_;
};

}  // namespace solvane::audio_kit
