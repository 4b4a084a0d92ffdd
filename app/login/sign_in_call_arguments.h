#pragma once

#include "toolkit/channels/channel_value.h"
#include "toolkit/channels/method_call.h"
#include "toolkit/channels/method_result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace solvane::app {

// Reads the arguments of a call from a sign-in kit, each with exactly the stated type (no
// conversions: the integer 0 is not the text "0"). The first failure is kept; later reads
// after a failure do nothing.
class SignInCallArguments final {
 public:
  explicit SignInCallArguments(const channels::ChannelValue& arguments);

  // A text that must be present.
  std::optional<std::string> text(std::string_view key);
  // A text, or null (an absent key counts as null).
  std::optional<std::string> textOrNull(std::string_view key);
  // An integer that must be present.
  std::optional<std::int64_t> integer(std::string_view key);

  bool ok() const { return !failure_; }
  // Answers the call with the first failure; call only when !ok().
  void answerFailure(const channels::MethodResult& result) const;

  static constexpr const char* kErrorCode = "INVALID_ARGUMENTS";

 private:
  void fail(std::string_view key, std::string_view expected);

  const channels::ChannelMap* map_ = nullptr;
  std::optional<std::string> failure_;
};

// The answer of a sign-in channel to a method it does not handle: the channel's not-implemented
// reply, as every other channel gives.
void answerNotImplemented(const channels::MethodCall& call, const channels::MethodResult& result);

}  // namespace solvane::app
