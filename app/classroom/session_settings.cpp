#include "app/classroom/session_settings.h"

#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"

namespace solvane::app {

using logging::appLogger;

namespace {

QCoro::Task<void> deactivate(audio_kit::client::AudioSession& session) {
  auto deactivating = session.deactivate();
  static_cast<void>(co_await deactivating);
}

}  // namespace

SessionSettings::SessionSettings(PreferencesRepository& repository,
                                 audio_kit::client::AudioSession& session, VoiceInteractor& voice,
                                 whiteboard::WhiteboardController& board,
                                 std::function<void()> preferencesChanged)
    : repository_(repository),
      session_(session),
      voice_(voice),
      board_(board),
      preferencesChanged_(std::move(preferencesChanged)) {}

QCoro::Task<void> SessionSettings::applyPreferences(std::optional<std::int64_t> userId) {
  const Lifetime::Watch alive = lifetime_.watch();
  if (!userId) co_return;
  auto loading = repository_.load(*userId);
  const Result<Preferences> loaded = co_await loading;
  if (alive.ended() || closed_ || loaded.isError()) co_return;
  const Preferences& p = loaded.value();
  if (preferences_ != p) {
    preferences_ = p;
    if (preferencesChanged_) preferencesChanged_();
  }
  voice_.setBoundKeyId(p.physicalPttEnabled ? std::optional(p.pttKeyboardKeyId) : std::nullopt);
  board_.setPressureEnabled(p.boardPressureEnabled);
}

void SessionSettings::followPreferences(std::function<std::optional<std::int64_t>()> userId) {
  if (preferencesListener_ || closed_) return;
  preferencesListener_ = repository_.addListener([this, userId = std::move(userId)] {
    crash::spawn(applyPreferences(userId()), "apply preferences");
  });
}

QCoro::Task<void> SessionSettings::configureAudioSession() {
  const Lifetime::Watch alive = lifetime_.watch();
  auto configuring = session_.configure(audio_kit::client::AudioSessionConfiguration::voiceChat());
  const VoidResult configured = co_await configuring;
  if (alive.ended() || closed_) co_return;
  if (!configured) {
    appLogger().warning("Audio session could not be configured for voice chat", configured.error());
  }
  interruptionEvents_ = session_.interruptionEvents().subscribe(
      [this, alive](const audio_kit::client::AudioInterruptionEvent& event) {
        if (alive.ended() || closed_) return;
        appLogger().debug(std::string("Audio session interruption event: ") +
                          (event.begin ? "begin" : "end"));
        if (event.begin) voice_.interrupt();
      });
  deviceChangeEvents_ = session_.deviceChangeEvents().subscribe(
      [this, alive](const audio_kit::client::AudioDeviceChangeEvent&) {
        if (alive.ended() || closed_) return;
        appLogger().debug("Audio session device change event: AudioDeviceChangeEvent");
        voice_.interrupt();
      });
}

void SessionSettings::close() {
  if (closed_) return;
  closed_ = true;
  crash::spawn(deactivate(session_), "audio session deactivation");
  interruptionEvents_.cancel();
  deviceChangeEvents_.cancel();
  if (preferencesListener_) {
    repository_.removeListener(*preferencesListener_);
    preferencesListener_.reset();
  }
}

}  // namespace solvane::app
