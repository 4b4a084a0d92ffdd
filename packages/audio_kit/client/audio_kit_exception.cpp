/*
 * Turns a channel reply into the error it stands for: error replies keep their code and message,
 * while unimplemented methods and absent handlers both become a missing plugin error naming method
 * and channel.
 */
#include "packages/audio_kit/client/audio_kit_exception.h"

namespace solvane::audio_kit::client {

AppErrorPtr audioErrorOf(const channels::MethodReply& reply, const std::string& method,
                         const std::string& channel) {
  switch (reply.kind()) {
    case channels::MethodReply::Kind::success: return nullptr;
    case channels::MethodReply::Kind::error:
      return makeAppError<AudioKitException>(reply.errorCode(), reply.errorMessage());
    case channels::MethodReply::Kind::notImplemented:
    case channels::MethodReply::Kind::noHandler:
      return makeAppError<MissingPluginException>(method, channel);
  }
  return nullptr;
}

}  // namespace solvane::audio_kit::client
