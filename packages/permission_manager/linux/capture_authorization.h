#pragma once

#include <functional>

namespace solvane::permission_manager {

// Whether the program may capture audio. Linux desktops have no per-program microphone
// consent: the sound-server backend answers from whether an input device is offered.
class CaptureAuthorization {
 public:
  enum class Status { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

  virtual ~CaptureAuthorization() = default;
  virtual Status status() = 0;
  // Asks for access; `granted` may run on any thread.
  virtual void requestAccess(std::function<void(bool granted)> granted) = 0;
};

// Authorised while the sound server offers an input device, restricted while it offers none.
class SoundServerAuthorization final : public CaptureAuthorization {
 public:
  Status status() override;
  void requestAccess(std::function<void(bool granted)> granted) override;
};

}  // namespace solvane::permission_manager
