#pragma once

#include "packages/permission_manager/client/permission_types.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/core/result.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>
#include <vector>

namespace solvane::permission_manager::client {

// The App end of "permission_manager". App's composition root makes one per run and hands it to
// the pages (see PlatformClients): there is no hidden global. Error replies of the check and the
// request come back as PermissionError; a missing native end and malformed replies as
// their own errors.
class PermissionManagerClient final {
 public:
  using Statuses = std::vector<std::pair<Permission, PermissionStatus>>;

  explicit PermissionManagerClient(channels::ChannelMessenger& messenger)
      : channel_(messenger, "permission_manager", channels::ChannelSide::app) {}
  PermissionManagerClient(const PermissionManagerClient&) = delete;
  PermissionManagerClient& operator=(const PermissionManagerClient&) = delete;

  QCoro::Task<Result<PermissionStatus>> checkPermissionStatus(Permission permission);
  QCoro::Task<Result<Statuses>> requestPermissions(std::vector<Permission> permissions);
  QCoro::Task<Result<bool>> openAppSettings(std::optional<Permission> permission = std::nullopt);

 private:
  channels::MethodChannel channel_;
};

}  // namespace solvane::permission_manager::client
