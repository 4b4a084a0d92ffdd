#pragma once

#include "app/account/preferences.h"
#include "app/account/preferences_repository.h"
#include "app/classroom/voice_interactor.h"
#include "app/whiteboard/whiteboard_controller.h"
#include "packages/audio_kit/client/audio_session.h"
#include "toolkit/core/event_stream.h"
#include "toolkit/core/lifetime.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

namespace solvane::app {

// What the session sets up before the lesson and keeps up to date: the pupil's preferences
// (the push-to-talk key and the pen's pressure) and the audio session for voice chat, whose
// interruptions and device changes interrupt the turn under way.
class SessionSettings final {
 public:
  // `preferencesChanged` runs after each change of `preferences()`.
  SessionSettings(PreferencesRepository& repository, audio_kit::client::AudioSession& session,
                  VoiceInteractor& voice, whiteboard::WhiteboardController& board,
                  std::function<void()> preferencesChanged);

  const std::optional<Preferences>& preferences() const { return preferences_; }

  // Loads the preferences of `userId` (nothing without one) and applies them.
  QCoro::Task<void> applyPreferences(std::optional<std::int64_t> userId);
  // From now on each change of the stored preferences applies those of `userId()`.
  void followPreferences(std::function<std::optional<std::int64_t>()> userId);
  QCoro::Task<void> configureAudioSession();
  // Deactivates the audio session and follows nothing more.
  void close();

 private:
  PreferencesRepository& repository_;
  audio_kit::client::AudioSession& session_;
  VoiceInteractor& voice_;
  whiteboard::WhiteboardController& board_;
  std::function<void()> preferencesChanged_;
  std::optional<Preferences> preferences_;
  std::optional<Notifier::ListenerId> preferencesListener_;
  EventStream<audio_kit::client::AudioInterruptionEvent>::Subscription interruptionEvents_;
  EventStream<audio_kit::client::AudioDeviceChangeEvent>::Subscription deviceChangeEvents_;
  Lifetime lifetime_;
};

}  // namespace solvane::app
