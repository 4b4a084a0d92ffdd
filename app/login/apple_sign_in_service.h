#pragma once

#include "toolkit/channels/method_channel.h"

namespace solvane::app {

// The App end of Sign in with Apple's channel: it checks what the kit reports and keeps
// nothing of it. The credentials are never logged.
class AppleSignInService final {
 public:
  static constexpr const char* kChannel = "com.Vondri.Halcyra/sign_in_with_apple";

  explicit AppleSignInService(channels::ChannelMessenger& messenger);
  AppleSignInService(const AppleSignInService&) = delete;
  AppleSignInService& operator=(const AppleSignInService&) = delete;

 private:
  static void handleCall(const channels::MethodCall& call, const channels::MethodResult& result);

  channels::MethodChannel channel_;
};

}  // namespace solvane::app
