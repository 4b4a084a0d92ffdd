#pragma once

#include "packages/permission_manager/linux/capture_authorization.h"
#include "packages/permission_manager/linux/permission.h"
#include "packages/permission_manager/linux/permission_strategy.h"
#include "packages/permission_manager/linux/settings_opener.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace solvane::permission_manager {

// Answers permission questions with a fresh strategy per call: the audio/video strategy
// for the microphone, fixed answers for every other kind.
class PermissionManager final {
 public:
  using Statuses = std::vector<std::pair<Permission, PermissionStatus>>;
  using RequestOutcome = std::variant<Statuses, PermissionError>;

  PermissionManager(CaptureAuthorization& authorization, SettingsOpener& opener)
      : authorization_(authorization), opener_(opener) {}

  PermissionStatus checkPermissionStatus(Permission permission);

  // Asks for one permission; `completion` may run on another thread, or before this returns.
  void requestPermission(Permission permission, PermissionCompletion completion);

  bool openAppSettings(std::optional<Permission> permission);
  static SettingsPane paneFor(std::optional<Permission> permission);

 private:
  std::unique_ptr<PermissionStrategy> strategyFor(Permission permission);

  CaptureAuthorization& authorization_;
  SettingsOpener& opener_;
};

// The state of one "requestPermissions" call: the statuses known so far and the permissions
// still pending. Used on one thread only; the plug-in hands every completion to the GUI
// thread first. `finish` is called exactly once.
class PermissionRequest final {
 public:
  using Finish = std::function<void(PermissionManager::RequestOutcome)>;

  PermissionRequest(const std::vector<Permission>& permissions, Finish finish);

  void complete(Permission permission, const PermissionOutcome& outcome);

 private:
  std::vector<std::pair<Permission, PermissionStatus>> results_;
  std::vector<Permission> pending_;
  Finish finish_;
  bool finished_ = false;
};

}  // namespace solvane::permission_manager
