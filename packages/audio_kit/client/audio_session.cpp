/*
 * Builds the voice-chat preset, renders a configuration as multi-line text and keeps the
 * configuration a session is given. toString() passes each field to a text() overload chosen by
 * the field's type and collects the lines in one string. configure() replaces the stored value,
 * while activate() and deactivate() change nothing.
 */
#include "packages/audio_kit/client/audio_session.h"

namespace solvane::audio_kit::client {

namespace {

// A two-way choice: every value but playback prints as playAndRecord, so a third enumerator needs
// its own branch. The other conditional overloads for enums work the same way.
std::string text(AVAudioSessionCategory v) {
  return v == AVAudioSessionCategory::playback ? "AVAudioSessionCategory.playback"
                                               : "AVAudioSessionCategory.playAndRecord";
}
std::string text(AVAudioSessionMode v) {
  return v == AVAudioSessionMode::defaultMode ? "AVAudioSessionMode.defaultMode"
                                              : "AVAudioSessionMode.voiceChat";
}
// The argument is ignored because the enum has a single value; a second enumerator would print as
// this one until the parameter is read.
std::string text(AVAudioSessionRouteSharingPolicy) {
  return "AVAudioSessionRouteSharingPolicy.defaultPolicy";
}
std::string text(AVAudioSessionCategoryOption v) {
  switch (v) {
    case AVAudioSessionCategoryOption::allowBluetoothA2DP:
      return "AVAudioSessionCategoryOption.allowBluetoothA2DP";
    case AVAudioSessionCategoryOption::allowBluetoothHFP:
      return "AVAudioSessionCategoryOption.allowBluetoothHFP";
    case AVAudioSessionCategoryOption::duckOthers: return "AVAudioSessionCategoryOption.duckOthers";
  }
  // Reached only for a value outside the enumerators. With no default label, compilers can warn
  // when a new enumerator has no case.
  return "?";
}
std::string text(AndroidAudioContentType v) {
  return v == AndroidAudioContentType::music ? "AndroidAudioContentType.music"
                                             : "AndroidAudioContentType.speech";
}
std::string text(AndroidAudioUsage v) {
  return v == AndroidAudioUsage::media ? "AndroidAudioUsage.media"
                                       : "AndroidAudioUsage.voiceCommunication";
}
std::string text(AndroidAudioFocus) { return "AndroidAudioFocus.gain"; }
std::string text(OhosAudioConcurrencyMode v) {
  switch (v) {
    case OhosAudioConcurrencyMode::defaultMode: return "OhosAudioConcurrencyMode.defaultMode";
    case OhosAudioConcurrencyMode::mixWithOthers: return "OhosAudioConcurrencyMode.mixWithOthers";
    case OhosAudioConcurrencyMode::pauseOthers: return "OhosAudioConcurrencyMode.pauseOthers";
  }
  return "?";
}
std::string text(OhosAudioSessionScene) { return "OhosAudioSessionScene.media"; }
std::string text(OhosBluetoothAndNearlinkPreferredRecordCategory) {
  return "OhosBluetoothAndNearlinkPreferredRecordCategory.defaultCategory";
}
// Scoped enums do not convert to bool, so an enum without its own overload fails to compile
// instead of printing as true or false.
std::string text(bool v) { return v ? "true" : "false"; }

}  // namespace

// Starts from the member defaults and overrides only what differs, so a changed default in the
// struct also reaches this preset unless the field is set here.
AudioSessionConfiguration AudioSessionConfiguration::voiceChat() {
  AudioSessionConfiguration c;
  c.avAudioSessionCategory = AVAudioSessionCategory::playAndRecord;
  c.avAudioSessionMode = AVAudioSessionMode::voiceChat;
  // The order counts: toString() prints the options in it, and operator== compares them in it.
  c.avAudioSessionCategoryOptions = std::vector<AVAudioSessionCategoryOption>{
      AVAudioSessionCategoryOption::allowBluetoothA2DP,
      AVAudioSessionCategoryOption::allowBluetoothHFP, AVAudioSessionCategoryOption::duckOthers};
  c.androidAudioContentType = AndroidAudioContentType::speech;
  c.androidAudioUsage = AndroidAudioUsage::voiceCommunication;
  // The member default is a set false, so this reset is what removes the entry from toString().
  c.androidAcceptsDelayedFocusGain = std::nullopt;
  c.ohosConcurrencyMode = OhosAudioConcurrencyMode::pauseOthers;
  return c;
}

std::string AudioSessionConfiguration::toString() const {
  std::string out = "AudioSessionConfiguration(\n";
  // Each call appends one indented line, such as "  avAudioSessionMode:
  // AVAudioSessionMode.voiceChat," and a newline.
  auto line = [&out](const std::string& key, const std::string& value) {
    out += "  " + key + ": " + value + ",\n";
  };
  line("avAudioSessionCategory", text(avAudioSessionCategory));
  line("avAudioSessionMode", text(avAudioSessionMode));
  line("avAudioSessionRouteSharingPolicy", text(avAudioSessionRouteSharingPolicy));
  // Unset and empty differ: an unset list prints no line, an empty one prints "[]".
  if (avAudioSessionCategoryOptions) {
    std::string list = "[";
    for (std::size_t i = 0; i < avAudioSessionCategoryOptions->size(); ++i) {
      if (i > 0) list += ", ";
      list += text((*avAudioSessionCategoryOptions)[i]);
    }
    line("avAudioSessionCategoryOptions", list + "]");
  }
  line("avAudioSessionNotifyOthersOnDeactivation", text(avAudioSessionNotifyOthersOnDeactivation));
  line("androidAudioAttributes", "{contentType: " + text(androidAudioContentType) +
                                     ", usage: " + text(androidAudioUsage) + "}");
  // This tests whether a value is held, not what it is, so a held false still prints.
  if (androidAcceptsDelayedFocusGain) {
    line("androidAcceptsDelayedFocusGain", text(*androidAcceptsDelayedFocusGain));
  }
  line("androidAudioFocusGain", text(androidAudioFocusGain));
  if (androidForceDucking) line("androidForceDucking", text(*androidForceDucking));
  if (androidPauseWhenDucked) line("androidPauseWhenDucked", text(*androidPauseWhenDucked));
  line("ohosAudioSessionStrategy", "{concurrencyMode: " + text(ohosConcurrencyMode) + "}");
  line("ohosAudioSessionScene", text(ohosAudioSessionScene));
  line("ohosBluetoothAndNearlinkPreferredRecordCategory", text(ohosPreferredRecordCategory));
  line("ohosEnableMuteSuggestionWhenMixWithOthers",
       text(ohosEnableMuteSuggestionWhenMixWithOthers));
  return out + ")";
}

// The new configuration replaces the old one as a whole; nothing is merged. It is stored before
// the task completes, without any suspension.
QCoro::Task<VoidResult> AudioSession::configure(AudioSessionConfiguration configuration) {
  configuration_ = std::move(configuration);
  co_return VoidResult::ok();
}

// Succeeds whether or not configure() has run, and leaves configuration() as it was.
QCoro::Task<VoidResult> AudioSession::activate() { co_return VoidResult::ok(); }

QCoro::Task<VoidResult> AudioSession::deactivate() { co_return VoidResult::ok(); }

}  // namespace solvane::audio_kit::client
