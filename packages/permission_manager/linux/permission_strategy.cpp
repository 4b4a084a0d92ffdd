/*
 * Translates the state of the capture authorisation into permission statuses and asks for access
 * only while that state is undecided. Both entry points answer `denied` for kinds other than the
 * microphone without consulting the authorisation. A request on a settled state completes before
 * the call returns.
 */
#include "packages/permission_manager/linux/permission_strategy.h"

namespace solvane::permission_manager {

PermissionStatus AudioVideoPermissionStrategy::permissionStatus(
    CaptureAuthorization::Status status) {
  switch (status) {
    // An undecided state reads as plain `denied`, which leaves room to ask; a real refusal becomes
    // `permanentlyDenied`.
    case CaptureAuthorization::Status::notDetermined: return PermissionStatus::denied;
    case CaptureAuthorization::Status::restricted: return PermissionStatus::restricted;
    case CaptureAuthorization::Status::denied: return PermissionStatus::permanentlyDenied;
    case CaptureAuthorization::Status::authorized: return PermissionStatus::granted;
  }
  // Reached only by a value outside the four enumerators.
  return PermissionStatus::denied;
}

PermissionStatus AudioVideoPermissionStrategy::checkPermissionStatus(Permission permission) {
  if (permission != Permission::microphone) return PermissionStatus::denied;
  return permissionStatus(authorization_.status());
}

void AudioVideoPermissionStrategy::requestPermission(Permission permission,
                                                     PermissionCompletion completion) {
  if (permission != Permission::microphone) {
    completion(PermissionStatus::denied);
    return;
  }
  switch (authorization_.status()) {
    case CaptureAuthorization::Status::restricted: completion(PermissionStatus::restricted); return;
    case CaptureAuthorization::Status::denied:
      completion(PermissionStatus::permanentlyDenied);
      return;
    case CaptureAuthorization::Status::authorized: completion(PermissionStatus::granted); return;
    case CaptureAuthorization::Status::notDetermined: break;
  }
  // The callback holds the completion but not `this`, so the strategy may be gone when the
  // decision arrives.
  authorization_.requestAccess([completion = std::move(completion)](bool granted) {
    completion(granted ? PermissionStatus::granted : PermissionStatus::permanentlyDenied);
  });
}

}  // namespace solvane::permission_manager
