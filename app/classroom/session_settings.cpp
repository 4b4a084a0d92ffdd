/*
 * Applies a user's stored preferences to the voice and the board, and turns audio session events
 * into interrupts of the voice. Once followed, each change in the repository starts a fresh load
 * that goes the same way. Loads and the configuration wait under one lifetime, and an empty answer
 * from its guard ends them before they touch anything.
 */
#include "app/classroom/session_settings.h"

#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"

namespace solvane::app {

using logging::appLogger;

namespace {

// Takes the session itself and no SessionSettings, so the deactivation that close() spawns does
// not depend on that object while it waits.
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
  if (!userId) co_return;
  auto loading = lifetime_.guard(repository_.load(*userId));
  const auto answered = co_await loading;
  if (!answered || answered->isError()) co_return;
  const Result<Preferences>& loaded = *answered;
  const Preferences& p = loaded.value();
  if (preferences_ != p) {
    preferences_ = p;
    if (preferencesChanged_) preferencesChanged_();
  }
  // Applied after each successful load, changed or not. With push-to-talk by key switched off the
  // binding is cleared, so an earlier key does not stay active.
  voice_.setBoundKeyId(p.physicalPttEnabled ? std::optional(p.pttKeyboardKeyId) : std::nullopt);
  board_.setPressureEnabled(p.boardPressureEnabled);
}

void SessionSettings::followPreferences(std::function<std::optional<std::int64_t>()> userId) {
  // A second call is ignored and the first `userId` stays. It is asked anew at each change, so a
  // switch of user is picked up then.
  if (preferencesListener_ || lifetime_.closed()) return;
  preferencesListener_ = repository_.addListener([this, userId = std::move(userId)] {
    crash::spawn(applyPreferences(userId()), "apply preferences");
  });
}

QCoro::Task<void> SessionSettings::configureAudioSession() {
  auto configuring = lifetime_.guard(
      session_.configure(audio_kit::client::AudioSessionConfiguration::voiceChat()));
  const auto answered = co_await configuring;
  if (!answered) co_return;
  const VoidResult& configured = *answered;
  const Lifetime::Watch alive = lifetime_.watch();
  // A failed configuration is only logged; the events are still followed, so interruptions stop
  // the turn all the same.
  if (!configured) {
    appLogger().warning("Audio session could not be configured for voice chat", configured.error());
  }
  interruptionEvents_ = session_.interruptionEvents().subscribe(
      [this, alive](const audio_kit::client::AudioInterruptionEvent& event) {
        if (alive.ended()) return;
        appLogger().debug(std::string("Audio session interruption event: ") +
                          (event.begin ? "begin" : "end"));
        if (event.begin) voice_.interrupt();
      });
  deviceChangeEvents_ = session_.deviceChangeEvents().subscribe(
      [this, alive](const audio_kit::client::AudioDeviceChangeEvent&) {
        if (alive.ended()) return;
        appLogger().debug("Audio session device change event: AudioDeviceChangeEvent");
        voice_.interrupt();
      });
}

void SessionSettings::close() {
  // Makes a second call do nothing, so the deactivation is spawned once.
  if (lifetime_.closed()) return;
  lifetime_.close();
  crash::spawn(deactivate(session_), "audio session deactivation");
  interruptionEvents_.cancel();
  deviceChangeEvents_.cancel();
  if (preferencesListener_) {
    repository_.removeListener(*preferencesListener_);
    preferencesListener_.reset();
  }
}

}  // namespace solvane::app
