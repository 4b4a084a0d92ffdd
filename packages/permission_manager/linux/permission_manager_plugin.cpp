/*
 * Serves the host side of the permission channel: it decodes each method call, puts it to the
 * PermissionManager and replies with plain numbers, a flag or an error. The handler set in the
 * constructor dispatches by method name. A status check or a settings call is answered before its
 * handler returns. A request for several permissions is answered later, from a shared
 * PermissionRequest that gathers the completions handed over by the poster.
 */
#include "packages/permission_manager/linux/permission_manager_plugin.h"

#include "toolkit/channels/channel_args.h"

namespace solvane::permission_manager {

namespace {

constexpr const char* kInvalidArguments = "INVALID_ARGUMENTS";
constexpr const char* kExpectedInteger = "Expected integer argument for permission type";

channels::ChannelValue statusesToValue(const PermissionManager::Statuses& statuses) {
  channels::ChannelMap map;
  // Kind and status both cross as their enum numbers, so a granted microphone becomes the entry 7
  // -> 1.
  for (const auto& [permission, status] : statuses) map.set(toInt(permission), toInt(status));
  return map;
}

}  // namespace

void PermissionManagerPlugin::registerWith(channels::PluginRegistrar& registrar) {
  registrar.keep(std::make_shared<PermissionManagerPlugin>(
      registrar.messenger(), std::make_unique<DesktopCaptureAuthorization>(),
      std::make_unique<DesktopSettingsOpener>()));
}

// The manager keeps references to the two objects owned here, so `authorization_` and `opener_`
// must stay declared before `permissionManager_`: they are then built before it and destroyed
// after it.
PermissionManagerPlugin::PermissionManagerPlugin(
    channels::ChannelMessenger& messenger, std::unique_ptr<CaptureAuthorization> authorization,
    std::unique_ptr<SettingsOpener> opener)
    : authorization_(std::move(authorization)),
      opener_(std::move(opener)),
      permissionManager_(*authorization_, *opener_),
      poster_(this, "permission_manager"),
      channel_(messenger, kChannelName, channels::ChannelSide::host) {
  channel_.setMethodCallHandler([this](const channels::MethodCall& call,
                                       channels::MethodResult result) { handle(call, result); });
}

// The destructor body runs before any member is destroyed, so the poster is closed while the
// channel, the manager and the authorisation still exist.
PermissionManagerPlugin::~PermissionManagerPlugin() { poster_.close(); }

void PermissionManagerPlugin::handle(const channels::MethodCall& call,
                                     const channels::MethodResult& result) {
  if (call.method == "checkPermissionStatus") {
    checkPermissionStatus(call, result);
  } else if (call.method == "requestPermissions") {
    requestPermissions(call, result);
  } else if (call.method == "openAppSettings") {
    openAppSettings(call, result);
  } else {
    result.notImplemented();
  }
}

void PermissionManagerPlugin::checkPermissionStatus(const channels::MethodCall& call,
                                                    const channels::MethodResult& result) {
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  // Read as 64 bits: a number that only names a permission after truncation names none.
  const auto number = args ? channels::getInt(*args, "permission") : std::nullopt;
  const auto permission = number ? permissionFromInt(*number) : std::nullopt;
  // Arguments that are no map, a missing entry and a number without a permission end in the same
  // error. 39, for example, lies between backgroundRefresh (38) and readPasteboard (998) and names
  // none.
  if (!permission) {
    result.error(kInvalidArguments, kExpectedInteger);
    return;
  }
  result.success(toInt(permissionManager_.checkPermissionStatus(*permission)));
}

void PermissionManagerPlugin::requestPermissions(const channels::MethodCall& call,
                                                 const channels::MethodResult& result) {
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  const auto numbers = args ? channels::getIntList(*args, "permissions") : std::nullopt;
  if (!numbers) {
    result.error(kInvalidArguments, kExpectedInteger);
    return;
  }
  const std::vector<Permission> permissions = permissionsFromIntArray(*numbers);
  // With nothing to ask for, the loop below would start no request and no completion would ever
  // answer the call, so the empty map is sent here.
  if (permissions.empty()) {
    result.success(channels::ChannelMap{});
    return;
  }
  // Completions may come from the thread on which the system reports a decision; each is
  // handed to this (GUI) thread, so the request's state is only ever touched here.
  auto request = std::make_shared<PermissionRequest>(
      permissions, [result](PermissionManager::RequestOutcome outcome) {
        if (const auto* error = std::get_if<PermissionError>(&outcome)) {
          result.error(error->code, error->message);
        } else {
          result.success(statusesToValue(std::get<PermissionManager::Statuses>(outcome)));
        }
      });
  for (const Permission permission : permissions) {
    // Each completion holds its own copy of the poster and a share of the request, which therefore
    // outlives this method until the last completion is gone.
    permissionManager_.requestPermission(
        permission, [poster = poster_, request, permission](PermissionOutcome outcome) {
          poster.post([request, permission, outcome] { request->complete(permission, outcome); });
        });
  }
}

void PermissionManagerPlugin::openAppSettings(const channels::MethodCall& call,
                                              const channels::MethodResult& result) {
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  const auto number = args ? channels::getInt(*args, "permission") : std::nullopt;
  // Unlike the other two calls, a missing or unknown number is no error here: the manager gets an
  // empty optional and still tries to open a page.
  const auto permission = number ? permissionFromInt(*number) : std::nullopt;
  result.success(permissionManager_.openAppSettings(permission));
}

}  // namespace solvane::permission_manager
