#pragma once

#include "packages/audio_kit/linux/audio_backend.h"
#include "toolkit/channels/method_channel.h"

#include <cstdint>
#include <optional>

// How the player's and the recorder's native ends read and check the arguments of the calls
// they take, and the errors they answer when the arguments will not do.
namespace solvane::audio_kit {

// Answers `call` with INVALID_PARAMETER, "Invalid parameters for <method> method".
void answerInvalidParameters(const channels::MethodCall& call,
                             const channels::MethodResult& result);

// The stream a "start" asks for, as the call carries it.
struct StartArguments {
  std::int64_t sampleFormat = 0;
  std::int64_t sampleRate = 0;
  std::int64_t channelCount = 0;
  std::int64_t bufferSize = 0;

  StreamFormat format() const { return StreamFormat{sampleRate, channelCount}; }
};

// The stream arguments of a "start" (whose arguments map `args` may be null); none when one of
// them is missing or is not an integer.
std::optional<StartArguments> readStartArguments(const channels::ChannelMap* args);

// Whether `start` asks for a stream the sound server can carry, with a buffer of 1 to
// `maxBufferSize`; when it does not, `result` is answered with why.
bool checkStartArguments(const StartArguments& start, std::int64_t maxBufferSize,
                         const channels::MethodResult& result);

}  // namespace solvane::audio_kit
