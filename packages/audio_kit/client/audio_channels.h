#pragma once

namespace solvane::audio_kit::client {

inline constexpr const char* kPlayerChannel = "com.Vondri.audio_kit/audio_player";
inline constexpr const char* kRecorderChannel = "com.Vondri.audio_kit/audio_recorder";
inline constexpr const char* kOhosAudioManagerChannel = "com.Vondri.audio_kit/ohos_audio_manager";

// Wire codes of the stream settings. The codes of other platforms' options are sent for
// completeness; this host reads none of them.
inline constexpr int kSampleFormatPcm16 = 1;
inline constexpr int kChannelLayoutMono = 1;
inline constexpr int kSampleRate = 16000;
inline constexpr int kChannelCount = 1;
inline constexpr int kPlayerBufferSize = 4096;    // bytes per native chunk
inline constexpr int kRecorderBufferSize = 2048;  // frames per native tap
inline constexpr int kAndroidAudioUsageMedia = 1;
inline constexpr int kOhosAudioStreamUsageMusic = 1;
inline constexpr int kOhosAudioVolumeModeSystemGlobal = 0;
inline constexpr int kOhosAudioPrivacyTypePublic = 0;
inline constexpr int kAndroidMediaRecorderAudioSourceDefault = 0;
inline constexpr int kOhosAudioSourceTypeMic = 0;

}  // namespace solvane::audio_kit::client
