#pragma once

namespace solvane::audio_kit {

// Names and texts shared by the audio channels.
inline constexpr const char* kRootChannel = "com.Vondri.audio_kit";
inline constexpr const char* kSessionChannel = "com.Vondri.audio_kit/av_audio_session";
inline constexpr const char* kPlayerChannel = "com.Vondri.audio_kit/audio_player";
inline constexpr const char* kRecorderChannel = "com.Vondri.audio_kit/audio_recorder";

inline constexpr const char* kInvalidParameter = "INVALID_PARAMETER";
inline constexpr const char* kNativeError = "NATIVE_ERROR";
inline constexpr const char* kInvalidStart = "Invalid parameters for start method";
inline constexpr const char* kUnsupportedSampleFormat = "Unsupported sample format: ";
inline constexpr const char* kFailedAudioFormat = "Failed to create audio format";

// The stream formats the sound server can carry; anything outside cannot be made.
inline constexpr long long kMaxSampleRate = 384000;
inline constexpr long long kMaxChannels = 32;
// The largest chunk a player accepts, in bytes.
inline constexpr long long kMaxChunkBytes = 0xFFFFFFFFLL;
// The largest tap block the recorder accepts, in frames.
inline constexpr long long kMaxCaptureBlockFrames = 1 << 20;

}  // namespace solvane::audio_kit
