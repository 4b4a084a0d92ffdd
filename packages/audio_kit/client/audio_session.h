/*
 * Describes an audio session as plain comparable values and provides the object that holds the
 * current one. A configuration starts from the defaults or from voiceChat(), goes in through
 * configure() and is read back through configuration(). Optional fields separate "not stated" from
 * a stated value, which shows in both comparison and printing.
 */
#pragma once

#include "toolkit/core/event_stream.h"
#include "toolkit/core/result.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <vector>

namespace solvane::audio_kit::client {

// The text() overloads in audio_session.cpp spell out the names of these enums, so a new
// enumerator in any of them needs a change there too.
enum class AVAudioSessionCategory { playback, playAndRecord };
enum class AVAudioSessionMode { defaultMode, voiceChat };
enum class AVAudioSessionRouteSharingPolicy { defaultPolicy };
enum class AVAudioSessionCategoryOption { allowBluetoothA2DP, allowBluetoothHFP, duckOthers };
enum class AndroidAudioFocus { gain };
enum class AndroidAudioContentType { music, speech };
enum class AndroidAudioUsage { media, voiceCommunication };
enum class OhosAudioSessionScene { media };
enum class OhosBluetoothAndNearlinkPreferredRecordCategory { defaultCategory };
enum class OhosAudioConcurrencyMode { defaultMode, mixWithOthers, pauseOthers };

// How the audio session should behave; only other platforms act on it.
struct AudioSessionConfiguration {
  AVAudioSessionCategory avAudioSessionCategory = AVAudioSessionCategory::playback;
  AVAudioSessionMode avAudioSessionMode = AVAudioSessionMode::defaultMode;
  AVAudioSessionRouteSharingPolicy avAudioSessionRouteSharingPolicy =
      AVAudioSessionRouteSharingPolicy::defaultPolicy;
  // An unset list and an empty list are different values: they compare unequal and print
  // differently.
  std::optional<std::vector<AVAudioSessionCategoryOption>> avAudioSessionCategoryOptions;
  bool avAudioSessionNotifyOthersOnDeactivation = true;
  AndroidAudioContentType androidAudioContentType = AndroidAudioContentType::music;
  AndroidAudioUsage androidAudioUsage = AndroidAudioUsage::media;
  // Has three states: unset, false and true. It starts as a set false, unlike the two Android
  // flags below, which start unset.
  std::optional<bool> androidAcceptsDelayedFocusGain = false;
  AndroidAudioFocus androidAudioFocusGain = AndroidAudioFocus::gain;
  std::optional<bool> androidForceDucking;
  std::optional<bool> androidPauseWhenDucked;
  OhosAudioConcurrencyMode ohosConcurrencyMode = OhosAudioConcurrencyMode::defaultMode;
  OhosAudioSessionScene ohosAudioSessionScene = OhosAudioSessionScene::media;
  OhosBluetoothAndNearlinkPreferredRecordCategory ohosPreferredRecordCategory =
      OhosBluetoothAndNearlinkPreferredRecordCategory::defaultCategory;
  bool ohosEnableMuteSuggestionWhenMixWithOthers = false;

  // The configuration of a spoken lesson: play and record, voice chat.
  static AudioSessionConfiguration voiceChat();

  // "AudioSessionConfiguration(", one "  key: value," line per set entry, ")".
  std::string toString() const;
  // Compares member by member. An unset optional equals only another unset one, and the same
  // options in a different order are unequal.
  friend bool operator==(const AudioSessionConfiguration&,
                         const AudioSessionConfiguration&) = default;
};

// A default-made event has begin set; two events are equal exactly when this flag matches.
struct AudioInterruptionEvent {
  bool begin = true;
  friend bool operator==(const AudioInterruptionEvent&, const AudioInterruptionEvent&) = default;
};
// Carries no data, so any two compare equal and a comparison cannot tell one change from another.
struct AudioDeviceChangeEvent {
  friend bool operator==(const AudioDeviceChangeEvent&, const AudioDeviceChangeEvent&) = default;
};

// Holds the audio-session configuration. This platform has no audio-session manager, so
// configure, activate and deactivate complete at once without a channel call, and nothing
// feeds the two event streams.
class AudioSession final {
 public:
  AudioSession() = default;
  // Deleting the copy operations also leaves the class without implicit moves, so the streams
  // handed out by reference stay with one object.
  AudioSession(const AudioSession&) = delete;
  AudioSession& operator=(const AudioSession&) = delete;

  QCoro::Task<VoidResult> configure(AudioSessionConfiguration configuration);
  QCoro::Task<VoidResult> activate();
  QCoro::Task<VoidResult> deactivate();

  // Empty until the first configure(). The reference follows the member, so a caller that needs
  // the earlier configuration after a later configure() must copy it.
  const std::optional<AudioSessionConfiguration>& configuration() const { return configuration_; }
  // The caller must not use this reference after the session is gone, as the stream is a member.
  EventStream<AudioInterruptionEvent>& interruptionEvents() { return interruptionEvents_; }
  EventStream<AudioDeviceChangeEvent>& deviceChangeEvents() { return deviceChangeEvents_; }

 private:
  std::optional<AudioSessionConfiguration> configuration_;
  EventStream<AudioInterruptionEvent> interruptionEvents_;
  EventStream<AudioDeviceChangeEvent> deviceChangeEvents_;
};

}  // namespace solvane::audio_kit::client
