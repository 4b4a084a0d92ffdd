/*
 * Reads the integers of a "start" call into StartArguments, then checks them before a stream is
 * built from them. Reading leaves the answer to the caller, while a failed check has already
 * answered the call, so the caller just returns.
 */
#include "packages/audio_kit/linux/call_arguments.h"

#include "packages/audio_kit/linux/channel_conventions.h"
#include "toolkit/channels/channel_args.h"

#include <string>

namespace solvane::audio_kit {

void answerInvalidParameters(const channels::MethodCall& call,
                             const channels::MethodResult& result) {
  result.error(kInvalidParameter, "Invalid parameters for " + call.method + " method");
}

std::optional<StartArguments> readStartArguments(const channels::ChannelMap* args) {
  if (args == nullptr) return std::nullopt;
  const auto sampleFormat = channels::getInt(*args, "sampleFormat");
  const auto sampleRate = channels::getInt(*args, "sampleRate");
  const auto channelCount = channels::getInt(*args, "channelCount");
  const auto bufferSize = channels::getInt(*args, "bufferSize");
  if (!sampleFormat || !sampleRate || !channelCount || !bufferSize) return std::nullopt;
  return StartArguments{*sampleFormat, *sampleRate, *channelCount, *bufferSize};
}

bool checkStartArguments(const StartArguments& start, std::int64_t maxBufferSize,
                         const channels::MethodResult& result) {
  if (start.sampleFormat != 1) {
    result.error(kInvalidParameter, kUnsupportedSampleFormat + std::to_string(start.sampleFormat));
    return false;
  }
  // The bounds also keep the capture stream's casts to a 32-bit rate and an 8-bit channel count
  // lossless: unchecked, 257 channels would become 1.
  if (start.sampleRate < 1 || start.sampleRate > kMaxSampleRate || start.channelCount < 1 ||
      start.channelCount > kMaxChannels) {
    result.error(kInvalidParameter, kFailedAudioFormat);
    return false;
  }
  // The unit is the caller's: bytes for a player, frames for the recorder. A block of zero frames
  // would keep the capture loop from ever advancing.
  if (start.bufferSize < 1 || start.bufferSize > maxBufferSize) {
    result.error(kInvalidParameter, kInvalidStart);
    return false;
  }
  return true;
}

}  // namespace solvane::audio_kit
