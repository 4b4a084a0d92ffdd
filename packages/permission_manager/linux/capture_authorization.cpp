/*
 * Grants capture unconditionally; the callback runs on the caller's thread, before requestAccess
 * returns.
 */
#include "packages/permission_manager/linux/capture_authorization.h"

namespace solvane::permission_manager {

CaptureAuthorization::Status DesktopCaptureAuthorization::status() { return Status::authorized; }

void DesktopCaptureAuthorization::requestAccess(std::function<void(bool granted)> granted) {
  granted(true);
}

}  // namespace solvane::permission_manager
