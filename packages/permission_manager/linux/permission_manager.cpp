/*
 * Routes each permission to a strategy that answers for it, and gathers the answers to a request
 * for several permissions. PermissionManager builds a new strategy for each call and keeps none.
 * PermissionRequest tracks which permissions are still open and calls its finish callback at most
 * once, with the results when none is left or with the first error.
 */
#include "packages/permission_manager/linux/permission_manager.h"

#include <algorithm>

namespace solvane::permission_manager {

std::unique_ptr<PermissionStrategy> PermissionManager::strategyFor(Permission permission) {
  if (permission == Permission::microphone) {
    return std::make_unique<AudioVideoPermissionStrategy>(authorization_);
  }
  return std::make_unique<UnknownPermissionStrategy>();
}

PermissionStatus PermissionManager::checkPermissionStatus(Permission permission) {
  return strategyFor(permission)->checkPermissionStatus(permission);
}

void PermissionManager::requestPermission(Permission permission, PermissionCompletion completion) {
  // The strategy is destroyed when this statement ends, so a completion that runs later must not
  // rely on it.
  strategyFor(permission)->requestPermission(permission, std::move(completion));
}

SettingsPane PermissionManager::paneFor(std::optional<Permission> permission) {
  // An empty optional equals no permission, so it falls through to the general pane.
  if (permission == Permission::camera) return SettingsPane::camera;
  if (permission == Permission::microphone) return SettingsPane::microphone;
  return SettingsPane::general;
}

bool PermissionManager::openAppSettings(std::optional<Permission> permission) {
  return opener_.open(paneFor(permission));
}

PermissionRequest::PermissionRequest(const std::vector<Permission>& permissions, Finish finish)
    : finish_(std::move(finish)) {
  for (const Permission p : permissions) {
    // Repeats are dropped and the first place is kept: microphone, camera, microphone becomes
    // microphone, camera.
    if (std::find(pending_.begin(), pending_.end(), p) == pending_.end()) pending_.push_back(p);
  }
}

void PermissionRequest::complete(Permission permission, const PermissionOutcome& outcome) {
  if (finished_) return;
  if (const auto* error = std::get_if<PermissionError>(&outcome)) {
    // Set before the callback, so an outcome arriving from inside it is ignored.
    finished_ = true;
    finish_(*error);
    return;
  }
  const PermissionStatus status = std::get<PermissionStatus>(outcome);
  const auto known = std::find_if(results_.begin(), results_.end(),
                                  [permission](const auto& e) { return e.first == permission; });
  if (known != results_.end()) {
    // A second answer for a permission replaces the first and keeps its place; otherwise results
    // stand in order of arrival.
    known->second = status;
  } else {
    results_.emplace_back(permission, status);
  }
  pending_.erase(std::remove(pending_.begin(), pending_.end(), permission), pending_.end());
  if (pending_.empty()) {
    finished_ = true;
    finish_(results_);
  }
}

}  // namespace solvane::permission_manager
