/*
 * Decides whether recording may start and, when it may not, leads the pupil through the system's
 * request. ensure() answers from the current status alone; for a denied one it starts request() on
 * the side, which shows the explanation, waits for requestStatus() and reports a refusal as a
 * dialog. Both flows await through lifetime_, so after close() they resume with nothing and stop
 * before touching the notices.
 */
#include "app/classroom/microphone_permission.h"

#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"

namespace solvane::app {

using logging::appLogger;

namespace {

const QString kMicrophoneExplanation =
    QStringLiteral("麦克风权限使用说明：\n用于和 AI 进行语音交流");

// Holds just the client and not the MicrophonePermission that started it, so it may outlast that
// object but not the client.
QCoro::Task<void> openSettings(permission_manager::client::PermissionManagerClient& permissions) {
  auto opening = permissions.openAppSettings(std::nullopt);
  const Result<bool> opened = co_await opening;
  if (opened.isError()) {
    appLogger().error("Failed to open the app settings: " + opened.error()->toString());
  }
}

}  // namespace

MicrophonePermission::MicrophonePermission(
    permission_manager::client::PermissionManagerClient& permissions, SessionNotices& notices,
    std::function<void()> explanationChanged)
    : permissions_(permissions),
      notices_(notices),
      explanationChanged_(std::move(explanationChanged)) {}

void MicrophonePermission::setExplanation(std::optional<QString> text) {
  // An unchanged text is dropped so the callback runs for real changes, and after close() it does
  // not run at all.
  if (lifetime_.closed() || explanation_ == text) return;
  explanation_ = std::move(text);
  if (explanationChanged_) explanationChanged_();
}

QCoro::Task<bool> MicrophonePermission::ensure(Permission permission) {
  if (permission != Permission::microphone) co_return false;
  auto checking = lifetime_.guard(permissions_.checkPermissionStatus(Permission::microphone));
  const auto checked = co_await checking;
  if (!checked) co_return false;
  const Result<PermissionStatus>& status = *checked;
  if (status.isError()) {
    // A check that fails cannot allow recording: it counts as refused and says so.
    appLogger().error("Failed to check microphone permission: " + status.error()->toString());
    notices_.emitAction(UIActionType::showPermissionErrorDialog);
    co_return false;
  }
  appLogger().debug("Microphone permission status: " +
                    permission_manager::client::toString(status.value()));
  switch (status.value()) {
    case PermissionStatus::granted:
    case PermissionStatus::limited:
    case PermissionStatus::provisional: co_return true;
    case PermissionStatus::restricted:
      notices_.emitAction(UIActionType::showPermissionRestrictedDialog);
      co_return false;
    case PermissionStatus::denied:
    case PermissionStatus::permanentlyDenied:
      // Not awaited: the caller gets false at once, and a grant counts from the next ensure(). The
      // dialog for a further refusal comes from request().
      crash::spawn(request(), "microphone permission request");
      co_return false;
  }
  co_return false;
}

QCoro::Task<void> MicrophonePermission::request() {
  setExplanation(kMicrophoneExplanation);
  auto requesting = lifetime_.guard(requestStatus());
  const auto requested = co_await requesting;
  if (!requested) co_return;
  const Result<PermissionStatus>& status = *requested;
  // Cleared before the result is examined, so the explanation goes away on an error as well as on
  // an answer.
  setExplanation(std::nullopt);
  if (status.isError()) {
    appLogger().error("Failed to request microphone permission: " + status.error()->toString());
    notices_.emitAction(UIActionType::showPermissionErrorDialog);
    co_return;
  }
  switch (status.value()) {
    case PermissionStatus::denied:
    case PermissionStatus::permanentlyDenied:
      notices_.emitAction(UIActionType::showPermissionDeniedDialog);
      break;
    case PermissionStatus::restricted:
      notices_.emitAction(UIActionType::showPermissionRestrictedDialog);
      break;
    // A grant needs no dialog, and no turn is started from here.
    case PermissionStatus::granted:
    case PermissionStatus::limited:
    case PermissionStatus::provisional: break;
  }
}

QCoro::Task<Result<MicrophonePermission::PermissionStatus>> MicrophonePermission::requestStatus() {
  auto requesting = permissions_.requestPermissions({Permission::microphone});
  const auto statuses = co_await requesting;
  if (statuses.isError()) co_return Result<PermissionStatus>::error(statuses.error());
  for (const auto& [permission, status] : statuses.value()) {
    if (permission == Permission::microphone) co_return Result<PermissionStatus>::ok(status);
  }
  // An answer that leaves out the microphone counts as a refusal, which makes request() show the
  // denied dialog.
  co_return Result<PermissionStatus>::ok(PermissionStatus::permanentlyDenied);
}

void MicrophonePermission::openAppSettings() {
  crash::spawn(openSettings(permissions_), "open the app settings");
}

}  // namespace solvane::app
