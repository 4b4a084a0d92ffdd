#pragma once

#include "app/classroom/session_notices.h"
#include "packages/permission_manager/client/permission_manager_client.h"
#include "toolkit/core/lifetime.h"
#include "toolkit/core/result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace solvane::app {

// The steps before a turn may record: the microphone permission's check, the request with
// its explanation, and the dialogs for a refusal or a failure.
class MicrophonePermission final {
 public:
  using Permission = permission_manager::client::Permission;
  using PermissionStatus = permission_manager::client::PermissionStatus;

  // `explanationChanged` runs after each change of the explanation.
  MicrophonePermission(permission_manager::client::PermissionManagerClient& permissions,
                       SessionNotices& notices, std::function<void()> explanationChanged);

  // While a request runs: why the app asks.
  const std::optional<QString>& explanation() const { return explanation_; }

  // Whether recording may start; a refusal starts a request and answers false.
  QCoro::Task<bool> ensure(Permission permission);
  QCoro::Task<void> request();
  QCoro::Task<Result<PermissionStatus>> requestStatus();
  // Opens the system's settings for the app; not awaited.
  void openAppSettings();
  // Flows under way touch nothing more.
  void close() { lifetime_.close(); }

 private:
  void setExplanation(std::optional<QString> text);

  permission_manager::client::PermissionManagerClient& permissions_;
  SessionNotices& notices_;
  std::function<void()> explanationChanged_;
  std::optional<QString> explanation_;
  Lifetime lifetime_;
};

}  // namespace solvane::app
