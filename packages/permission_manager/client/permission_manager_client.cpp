/*
 * Sends permission calls over the method channel and turns the replies into typed results. Each
 * method awaits its reply, lets failureOf pick out whatever is not a success, and only then
 * decodes the value. A value of the wrong type or an unknown number becomes a FormatException,
 * never a substituted status, so callers can tell a malformed reply from a denied permission.
 */
#include "packages/permission_manager/client/permission_manager_client.h"

namespace solvane::permission_manager::client {

namespace {

constexpr const char* kChannel = "permission_manager";

// Any reply that is not a success, as an error. Error replies become PermissionError only
// where the caller asks for it.
AppErrorPtr failureOf(const channels::MethodReply& reply, const std::string& method,
                      bool errorRepliesAsPermissionError) {
  // A null result means success and tells the caller to go on and decode the value.
  switch (reply.kind()) {
    case channels::MethodReply::Kind::success: return nullptr;
    case channels::MethodReply::Kind::error:
      // The check and the request pass true and keep code, message and details apart. Opening the
      // settings passes false and gets a single text: code "busy" without a message reads "busy,
      // null".
      if (errorRepliesAsPermissionError) {
        return makeAppError<PermissionError>(reply.errorCode(), reply.errorMessage(),
                                             reply.errorDetails());
      }
      return makeError("PlatformException",
                       reply.errorCode() + ", " + reply.errorMessage().value_or("null"));
    case channels::MethodReply::Kind::notImplemented:
    // A handler that lacks the method and a channel without a handler look the same to the caller.
    case channels::MethodReply::Kind::noHandler:
      return makeError("MissingPluginException",
                       "No implementation found for method " + method + " on channel " + kChannel);
  }
  return nullptr;
}

AppErrorPtr badReply(const std::string& what) { return makeError("FormatException", what); }

}  // namespace

QCoro::Task<Result<PermissionStatus>> PermissionManagerClient::checkPermissionStatus(
    Permission permission) {
  // Named before it is awaited: g++ 12 mishandles temporaries that live across a co_await.
  auto call = channel_.call("checkPermissionStatus",
                            channels::ChannelMap{{"permission", toInt(permission)}});
  const channels::MethodReply reply = co_await std::move(call);
  if (AppErrorPtr error = failureOf(reply, "checkPermissionStatus", true)) {
    co_return Result<PermissionStatus>::error(error);
  }
  const auto number = reply.value().toInt();
  // Decoding has two steps with separate errors: the value must be an integer, and the integer
  // must name a status.
  if (!number) co_return Result<PermissionStatus>::error(badReply("the status is not an integer"));
  const auto status = permissionStatusFromInt(*number);
  if (!status) {
    co_return Result<PermissionStatus>::error(
        badReply("no permission status has the number " + std::to_string(*number)));
  }
  co_return Result<PermissionStatus>::ok(*status);
}

QCoro::Task<Result<PermissionManagerClient::Statuses>> PermissionManagerClient::requestPermissions(
    std::vector<Permission> permissions) {
  channels::ChannelValue::List numbers;
  // Numbers go out in the caller's order, repeats included.
  for (const Permission p : permissions) numbers.emplace_back(toInt(p));
  auto call = channel_.call("requestPermissions",
                            channels::ChannelMap{{"permissions", std::move(numbers)}});
  const channels::MethodReply reply = co_await std::move(call);
  if (AppErrorPtr error = failureOf(reply, "requestPermissions", true)) {
    co_return Result<Statuses>::error(error);
  }
  const channels::ChannelMap* map = reply.value().map();
  if (map == nullptr) co_return Result<Statuses>::error(badReply("the answer is not a map"));
  Statuses statuses;
  // One bad entry fails the whole answer, and the statuses gathered so far are dropped.
  for (const auto& [key, value] : *map) {
    const auto permissionNumber = key.toInt();
    const auto statusNumber = value.toInt();
    if (!permissionNumber || !statusNumber) {
      co_return Result<Statuses>::error(badReply("the answer is not a map of integers"));
    }
    const auto permission = permissionFromInt(*permissionNumber);
    const auto status = permissionStatusFromInt(*statusNumber);
    if (!permission || !status) {
      co_return Result<Statuses>::error(badReply("the answer names an unknown value"));
    }
    // Entries follow the iteration order of the reply's map, not that of the request, and nothing
    // here checks that each requested permission was answered. Look statuses up by permission, not
    // by position.
    statuses.emplace_back(*permission, *status);
  }
  co_return Result<Statuses>::ok(std::move(statuses));
}

QCoro::Task<Result<bool>> PermissionManagerClient::openAppSettings(
    std::optional<Permission> permission) {
  // Without a permission the key is still sent, holding a default-built value.
  const channels::ChannelValue number =
      permission ? channels::ChannelValue(toInt(*permission)) : channels::ChannelValue();
  auto call = channel_.call("openAppSettings", channels::ChannelMap{{"permission", number}});
  const channels::MethodReply reply = co_await std::move(call);
  if (AppErrorPtr error = failureOf(reply, "openAppSettings", false)) {
    co_return Result<bool>::error(error);
  }
  const auto opened = reply.value().toBool();
  // A reply of false is a valid result and is passed on; only a value that is not a boolean is an
  // error.
  if (!opened) co_return Result<bool>::error(badReply("the answer is not a boolean"));
  co_return Result<bool>::ok(*opened);
}

}  // namespace solvane::permission_manager::client
