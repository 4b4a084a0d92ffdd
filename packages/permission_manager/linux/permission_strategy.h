/*
 * Defines how a single permission is checked or requested, with one strategy backed by the capture
 * authorisation and one with fixed answers. A check returns its status directly, while a request
 * delivers a status or an error through its completion. Neither strategy here reports the error
 * alternative itself.
 */
#pragma once

#include "packages/permission_manager/linux/capture_authorization.h"
#include "packages/permission_manager/linux/permission.h"

#include <functional>
#include <memory>
#include <variant>

namespace solvane::permission_manager {

using PermissionOutcome = std::variant<PermissionStatus, PermissionError>;
// May run on any thread, possibly before `requestPermission` returns.
using PermissionCompletion = std::function<void(PermissionOutcome)>;

class PermissionStrategy {
 public:
  virtual ~PermissionStrategy() = default;
  virtual PermissionStatus checkPermissionStatus(Permission permission) = 0;
  virtual void requestPermission(Permission permission, PermissionCompletion completion) = 0;
};

// The microphone through the capture-device authorisation.
class AudioVideoPermissionStrategy final : public PermissionStrategy {
 public:
  explicit AudioVideoPermissionStrategy(CaptureAuthorization& authorization)
      : authorization_(authorization) {}

  PermissionStatus checkPermissionStatus(Permission permission) override;
  void requestPermission(Permission permission, PermissionCompletion completion) override;

  // Static because the mapping depends on the given status alone and needs no authorisation
  // object.
  static PermissionStatus permissionStatus(CaptureAuthorization::Status status);

 private:
  // Not owned: the authorisation must outlive the strategy.
  CaptureAuthorization& authorization_;
};

// Fixed answers for every kind the platform has no consent for.
class UnknownPermissionStrategy final : public PermissionStrategy {
 public:
  PermissionStatus checkPermissionStatus(Permission) override { return PermissionStatus::denied; }
  void requestPermission(Permission, PermissionCompletion completion) override {
    // Completes before returning, and with a firmer answer than the check gives: asking again
    // cannot change it.
    completion(PermissionStatus::permanentlyDenied);
  }
};

}  // namespace solvane::permission_manager
