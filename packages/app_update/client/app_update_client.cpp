/*
 * Sends update requests to the host over one method channel and turns the host's own calls into
 * published events. Outgoing calls await a reply and map it to a result, keeping a missing plug-in
 * apart from an error answer. Incoming calls are read in full before anything is published, so
 * subscribers never get a half-read event.
 */
#include "packages/app_update/client/app_update_client.h"

#include "toolkit/channels/channel_args.h"

namespace solvane::app_update::client {
namespace {

bool isMissingPlugin(const channels::MethodReply& reply) {
  return reply.isNoHandler() || reply.isNotImplemented();
}

// A code text the host sends that is not in the table gives `unknown`; the message is passed on
// beside it.
AppErrorPtr errorOf(const channels::MethodReply& reply) {
  return makeAppError<AppUpdateError>(appUpdateErrorCodeFrom(reply.errorCode()),
                                      reply.errorMessage());
}

// A text or null under `key`; false when the value is of another kind.
bool readOptionalText(const channels::ChannelMap& map, const char* key,
                      std::optional<QString>& out) {
  const channels::ChannelValue* value = channels::getValue(map, key);
  // An absent key counts like an explicit null: both pass and leave `out` as it was.
  if (value == nullptr || value->isNull()) return true;
  if (!value->isString()) return false;
  out = QString::fromStdString(*value->string());
  return true;
}

}  // namespace

AppUpdateClient::AppUpdateClient(channels::ChannelMessenger& messenger)
    : channel_(messenger, kChannelName, channels::ChannelSide::app) {
  // The handler captures `this`, so the client has to stay where it was built; the deleted copy
  // operations see to that.
  channel_.setMethodCallHandler(
      [this](const channels::MethodCall& call, const channels::MethodResult& result) {
        handleHostCall(call, result);
      });
}

QCoro::Task<VoidResult> AppUpdateClient::init(AppUpdateConfig config) {
  // Named before it is awaited: g++ 12 mishandles temporaries that live across a co_await.
  auto call = channel_.call("init", config.toChannelValue());
  const channels::MethodReply reply = co_await std::move(call);
  if (reply.isError()) co_return VoidResult::error(errorOf(reply));
  co_return VoidResult::ok();  // the answer's value means nothing; no plug-in counts as done
}

QCoro::Task<Result<bool>> AppUpdateClient::checkForUpdate(bool isSilent) {
  auto call = channel_.call("checkForUpdate", channels::ChannelMap{{"isSilent", isSilent}});
  const channels::MethodReply reply = co_await std::move(call);
  // Tested before the error and the value, so a host without the plug-in gives false whatever else
  // its reply holds.
  if (isMissingPlugin(reply)) co_return Result<bool>::ok(false);
  if (reply.isError()) co_return Result<bool>::error(errorOf(reply));
  if (reply.value().isNull()) co_return Result<bool>::ok(false);
  if (const auto taken = reply.value().toBool()) co_return Result<bool>::ok(*taken);
  co_return Result<bool>::error(
      makeError("FormatException",
                "the update check answered " + reply.value().toString() + " instead of a boolean"));
}

void AppUpdateClient::handleHostCall(const channels::MethodCall& call,
                                     const channels::MethodResult& result) {
  if (call.method != "onEvent") {
    result.notImplemented();
    return;
  }
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  const auto code = args ? channels::getInt(*args, "code") : std::nullopt;
  AppUpdateEvent event;
  // `code` is empty when the arguments are not a string-keyed map, so testing it first keeps the
  // null `args` from being dereferenced by the reads after it.
  if (!code || !readOptionalText(*args, "version", event.version) ||
      !readOptionalText(*args, "buildNumber", event.buildNumber) ||
      !readOptionalText(*args, "downloadUrl", event.downloadUrl)) {
    result.error("error", "Malformed onEvent arguments: " + call.arguments.toString());
    return;
  }
  // A number that is not listed, say 9, is not malformed: it becomes `unknown` and is still
  // published and answered with success.
  event.code = appUpdateEventCodeFrom(*code);
  events_.publish(event);
  result.success();
}

}  // namespace solvane::app_update::client
