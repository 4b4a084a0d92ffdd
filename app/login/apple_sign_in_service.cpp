/*
 * Receives the sign-in channel's method calls and answers each one. A call's arguments are read
 * one by one, then ok() decides between the failure answer and plain success.
 */
#include "app/login/apple_sign_in_service.h"

#include "app/login/sign_in_call_arguments.h"
#include "toolkit/logging/app_logger.h"

namespace solvane::app {

AppleSignInService::AppleSignInService(channels::ChannelMessenger& messenger)
    : channel_(messenger, kChannel, channels::ChannelSide::app) {
  // The handler captures nothing, as handleCall() is static and works from the call and its result
  // alone.
  channel_.setMethodCallHandler([](const channels::MethodCall& call,
                                   channels::MethodResult result) { handleCall(call, result); });
}

void AppleSignInService::handleCall(const channels::MethodCall& call,
                                    const channels::MethodResult& result) {
  SignInCallArguments arguments(call.arguments);
  if (call.method == "onAuthorizationDidComplete") {
    // The values read are dropped on purpose: the reads matter only for what ok() reports
    // afterwards, so they must come before it.
    arguments.text("authorizationCode");
    arguments.text("identityToken");
    arguments.textOrNull("fullName");
    arguments.textOrNull("email");
    if (!arguments.ok()) return arguments.answerFailure(result);
    logging::appLogger().debug("Apple Sign-In authorized");
    return result.success();
  }
  if (call.method == "onAuthorizationError") {
    arguments.text("code");
    arguments.text("message");
    if (!arguments.ok()) return arguments.answerFailure(result);
    return result.success();
  }
  // Both known methods have returned by here, so only other names arrive.
  answerNotImplemented(call, result);
}

}  // namespace solvane::app
