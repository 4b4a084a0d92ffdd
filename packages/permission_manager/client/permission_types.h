/*
 * Declares the text forms of the permission kinds, makes those kinds usable from the client
 * namespace and defines the client's error for a failed permission call. The using lines name the
 * same types, not copies, so values pass between the namespaces without conversion. The TypeName
 * specialisations stand in the solvane namespace because C++ wants them in a namespace that
 * encloses the template.
 */
#pragma once

#include "packages/permission_manager/shared/permission_kinds.h"
#include "toolkit/channels/channel_value.h"
#include "toolkit/core/app_error.h"
#include "toolkit/core/type_name.h"

#include <cstdint>
#include <optional>
#include <string>

namespace solvane::permission_manager {

// Text forms, beside the kinds so that lookup by argument finds them.
std::string toString(Permission permission);    // "Permission.microphone"
std::string toString(PermissionStatus status);  // "PermissionStatus.granted"
// Text forms inside records and results.
inline std::string textOf(Permission permission) { return toString(permission); }
inline std::string textOf(PermissionStatus status) { return toString(status); }

}  // namespace solvane::permission_manager

namespace solvane::permission_manager::client {

using permission_manager::Permission;
using permission_manager::permissionFromInt;
using permission_manager::PermissionStatus;
using permission_manager::permissionStatusFromInt;
using permission_manager::textOf;
using permission_manager::toInt;
using permission_manager::toString;

// An error reply of the permission channel.
class PermissionError final : public AppError {
 public:
  // Not the PermissionError struct of permission.h, which lies one namespace further out and
  // carries no details.
  PermissionError(std::string code, std::optional<std::string> message,
                  channels::ChannelValue details)
      : code_(std::move(code)), message_(std::move(message)), details_(std::move(details)) {}

  const std::string& code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }
  // A missing message prints as null: code "busy" with details that print as "x" gives
  // "PermissionError: busy, null, x".
  std::string toString() const override {
    return "PermissionError: " + code_ + ", " + message_.value_or("null") + ", " +
           details_.toString();
  }

 private:
  std::string code_;
  std::optional<std::string> message_;
  // Has no accessor; the details appear only in the text form.
  channels::ChannelValue details_;
};

}  // namespace solvane::permission_manager::client

namespace solvane {
template <>
struct TypeName<permission_manager::Permission> {
  static std::string name() { return "Permission"; }
};
template <>
struct TypeName<permission_manager::PermissionStatus> {
  static std::string name() { return "PermissionStatus"; }
};
}  // namespace solvane
