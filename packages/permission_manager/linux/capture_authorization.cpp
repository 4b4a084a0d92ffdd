#include "packages/permission_manager/linux/capture_authorization.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace solvane::permission_manager {

CaptureAuthorization::Status SoundServerAuthorization::status() {
  return QMediaDevices::audioInputs().isEmpty() ? Status::restricted : Status::authorized;
}

void SoundServerAuthorization::requestAccess(std::function<void(bool granted)> granted) {
  granted(status() == Status::authorized);
}

}  // namespace solvane::permission_manager
