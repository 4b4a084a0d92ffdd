#pragma once

#include <functional>

namespace solvane::permission_manager {

// Whether the program may capture audio.
class CaptureAuthorization {
 public:
  enum class Status { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

  virtual ~CaptureAuthorization() = default;
  virtual Status status() = 0;
  // Asks for access; `granted` may run on any thread.
  virtual void requestAccess(std::function<void(bool granted)> granted) = 0;
};

// Linux desktops let every program of the user capture audio: always authorised, answered at
// once without asking the sound server. Whether a microphone can be opened (a sound server, an
// input device) is for the recorder's start to say.
class DesktopCaptureAuthorization final : public CaptureAuthorization {
 public:
  Status status() override;
  void requestAccess(std::function<void(bool granted)> granted) override;
};

}  // namespace solvane::permission_manager
