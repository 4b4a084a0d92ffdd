/*
 * Assembles the host side of the audio plug-in and ties its lifetime to the registrar and the
 * application. registerWith() creates it over the PulseAudio backend, and the constructor gives
 * the player and recorder managers the same messenger and backend. Calls on the root channel go to
 * handle(), which answers the version query alone.
 */
#include "packages/audio_kit/linux/audio_kit_plugin.h"

#include "packages/audio_kit/linux/channel_conventions.h"
#include "packages/audio_kit/linux/pulse_audio_backend.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace solvane::audio_kit {

AudioSession::AudioSession(channels::ChannelMessenger& messenger)
    : channel_(messenger, kSessionChannel, channels::ChannelSide::host) {
  channel_.setMethodCallHandler(
      [](const channels::MethodCall&, channels::MethodResult result) { result.notImplemented(); });
}

// A QCoreApplication must exist by now, since it is the sender of the signal connected below.
void AudioKitPlugin::registerWith(channels::PluginRegistrar& registrar) {
  auto plugin = std::make_shared<AudioKitPlugin>(registrar.messenger(),
                                                 std::make_unique<PulseAudioBackend>());
  // Sound devices are released before the application object goes away.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, plugin.get(),
                   [p = plugin.get()] {
                     // The plug-in is also the connection's context object, so this raw pointer is
                     // not used once the plug-in has been destroyed.
                     p->players().stopAll();
                     p->recorder().stopCapture();
                   });
  // Without this hand-over the last reference would end here and the plug-in would be destroyed on
  // return.
  registrar.keep(std::move(plugin));
}

// The managers are given *backend_, not the parameter, which has been moved from by then. This
// relies on backend_ being declared before them.
AudioKitPlugin::AudioKitPlugin(channels::ChannelMessenger& messenger,
                               std::unique_ptr<AudioBackend> backend)
    : backend_(std::move(backend)),
      rootChannel_(messenger, kRootChannel, channels::ChannelSide::host),
      audioSession_(std::make_unique<AudioSession>(messenger)),
      audioPlayerManager_(std::make_unique<AudioPlayerManager>(messenger, *backend_)),
      audioRecorderManager_(std::make_unique<AudioRecorderManager>(messenger, *backend_)) {
  rootChannel_.setMethodCallHandler(
      [this](const channels::MethodCall& call, channels::MethodResult result) {
        handle(call, result);
      });
}

AudioKitPlugin::~AudioKitPlugin() {
  // The recorder goes before the player, both while the backend still exists. The explicit resets
  // keep this order even if the two manager fields are swapped.
  audioRecorderManager_.reset();
  audioPlayerManager_.reset();
}

std::string AudioKitPlugin::platformVersion() {
  return "Linux " + QSysInfo::prettyProductName().toStdString();
}

void AudioKitPlugin::handle(const channels::MethodCall& call,
                            const channels::MethodResult& result) {
  if (call.method == "getPlatformVersion") {
    result.success(platformVersion());
  } else {
    result.notImplemented();
  }
}

}  // namespace solvane::audio_kit
