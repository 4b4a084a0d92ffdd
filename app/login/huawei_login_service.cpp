/*
 * Asks the other end of the channel for a Huawei authorization and turns its reply into a Result.
 * The kind of reply is sorted first, then the value has to be a map, then each of the four fields
 * has to be text. The first check that fails decides the error, and it is returned as a value, so
 * callers branch on the Result.
 */
#include "app/login/huawei_login_service.h"

#include "app/login/login_with_huawei_error.h"
#include "app/login/sign_in_call_arguments.h"
#include "toolkit/channels/channel_args.h"

namespace solvane::app {
namespace {

using R = Result<HuaweiAuthorization>;

constexpr const char* kRequestAuthorization = "requestAuthorization";

}  // namespace

HuaweiLoginService::HuaweiLoginService(channels::ChannelMessenger& messenger)
    : channel_(messenger, kChannel, channels::ChannelSide::app) {
  channel_.setMethodCallHandler(&answerNotImplemented);
}

QCoro::Task<Result<HuaweiAuthorization>> HuaweiLoginService::requestAuthorization() {
  // Named before it is awaited: g++ 12 mishandles temporaries that live across a co_await.
  auto call = channel_.call(kRequestAuthorization);
  // Kept in a local until the end because the map read below is only a pointer obtained from its
  // value.
  const channels::MethodReply reply = co_await std::move(call);
  switch (reply.kind()) {
    case channels::MethodReply::Kind::success: break;
    case channels::MethodReply::Kind::error:
      // The code is translated into this app's own error code, and a reply without a message gets
      // the general text.
      co_return R::error(makeAppError<LoginWithHuaweiException>(
          loginWithHuaweiErrorCodeFromCode(reply.errorCode()),
          reply.errorMessage().value_or(LoginWithHuaweiException::kUnknownMessage)));
    case channels::MethodReply::Kind::notImplemented:
    case channels::MethodReply::Kind::noHandler:
      co_return R::error(makeError("MissingPluginException",
                                   std::string("No implementation found for method ") +
                                       kRequestAuthorization + " on channel " + kChannel));
  }

  const channels::ChannelMap* map = channels::asStringKeyedMap(reply.value());
  if (!map) co_return R::error(makeError("FormatException", "the authorization is not a map"));
  HuaweiAuthorization authorization;
  // Each key is paired with the member it fills, so the loop writes straight into the result. On a
  // bad field the half-filled authorization is dropped and only the error goes back.
  const std::pair<const char*, QString*> fields[] = {
      {"authorizationCode", &authorization.authorizationCode},
      {"idToken", &authorization.idToken},
      {"openId", &authorization.openId},
      {"unionId", &authorization.unionId},
  };
  for (const auto& [key, field] : fields) {
    const auto text = channels::getString(*map, key);
    if (!text) {
      co_return R::error(makeError(
          "FormatException", std::string("the authorization's \"") + key + "\" is not a text"));
    }
    *field = QString::fromStdString(*text);
  }
  co_return R::ok(std::move(authorization));
}

}  // namespace solvane::app
