/*
 * Registers a handler on the WeChat channel that checks the shape of each reported response and
 * replies with success, a failure or not-implemented. The values read are dropped at once.
 */
#include "app/login/we_chat_service.h"

#include "app/config/app_config.h"
#include "app/login/sign_in_call_arguments.h"

namespace solvane::app {

WeChatService::WeChatService(channels::ChannelMessenger& messenger, const AppConfig& config)
    : channel_(messenger, kChannel, channels::ChannelSide::app) {
  // The sign-in's return address is derived from the base address; a malformed one shows here.
  static_cast<void>(config.weChatRedirectUrl());
  // The handler captures nothing and handleCall is static, so no call depends on the service
  // object's state.
  channel_.setMethodCallHandler([](const channels::MethodCall& call,
                                   channels::MethodResult result) { handleCall(call, result); });
}

void WeChatService::handleCall(const channels::MethodCall& call,
                               const channels::MethodResult& result) {
  if (call.method != "onResponse") return answerNotImplemented(call, result);
  SignInCallArguments arguments(call.arguments);
  const auto type = arguments.text("type");
  // A missing type compares unequal to "auth" and is reported by the ok() check below. A response
  // of another type needs nothing beyond its type.
  if (type == "auth") {
    const auto errorCode = arguments.integer("errorCode");
    arguments.textOrNull("errorMessage");
    if (errorCode == 0) {
      // Read only for the check: a value that is neither a text nor null records a failure, an
      // absent one does not.
      for (const char* key : {"code", "state", "lang", "country"}) arguments.textOrNull(key);
    }
  }
  if (!arguments.ok()) return arguments.answerFailure(result);
  result.success();
}

}  // namespace solvane::app
