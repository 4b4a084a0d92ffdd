/*
 * Builds the four kinds of reply and their text form; the factories fill only the fields their
 * kind uses and leave the others at their defaults.
 */
#include "toolkit/channels/method_call.h"

namespace solvane::channels {

MethodReply MethodReply::success(ChannelValue value) {
  MethodReply reply(Kind::success);
  reply.value_ = std::move(value);
  return reply;
}

MethodReply MethodReply::error(std::string code, std::optional<std::string> message,
                               ChannelValue details) {
  MethodReply reply(Kind::error);
  reply.code_ = std::move(code);
  reply.message_ = std::move(message);
  // Details share the field of the success value, so kind_ must be checked to know which one it
  // holds.
  reply.value_ = std::move(details);
  return reply;
}

MethodReply MethodReply::notImplemented() { return MethodReply(Kind::notImplemented); }

MethodReply MethodReply::noHandler() { return MethodReply(Kind::noHandler); }

std::string MethodReply::toString() const {
  switch (kind_) {
    case Kind::success: return "success(" + value_.toString() + ")";
    case Kind::error:
      // A missing message prints as a bare null, an empty one as a pair of quotes.
      return "error(" + code_ + ", " + (message_ ? "\"" + *message_ + "\"" : "null") + ", " +
             value_.toString() + ")";
    case Kind::notImplemented: return "notImplemented";
    case Kind::noHandler: return "noHandler";
  }
  return "?";
}

}  // namespace solvane::channels
