#pragma once

#include "toolkit/channels/channel_value.h"
#include "toolkit/core/app_error.h"
#include "toolkit/core/type_name.h"

#include <cstdint>
#include <optional>
#include <string>

namespace solvane::permission_manager::client {

// Permission kinds as App names them; the number is what crosses the channel.
enum class Permission : std::int64_t {
  camera = 1,
  contacts = 2,
  location = 3,
  locationAlways = 4,
  locationWhenInUse = 5,
  mediaLibrary = 6,
  microphone = 7,
  phone = 8,
  photos = 9,
  photosAddOnly = 10,
  reminders = 11,
  sensors = 12,
  sms = 13,
  speech = 14,
  storage = 15,
  ignoreBatteryOptimizations = 16,
  notification = 17,
  accessMediaLocation = 18,
  activityRecognition = 19,
  bluetooth = 20,
  manageExternalStorage = 21,
  systemAlertWindow = 22,
  requestInstallPackages = 23,
  appTrackingTransparency = 24,
  criticalAlerts = 25,
  accessNotificationPolicy = 26,
  bluetoothScan = 27,
  bluetoothAdvertise = 28,
  bluetoothConnect = 29,
  nearbyWifiDevices = 30,
  videos = 31,
  audio = 32,
  scheduleExactAlarms = 33,
  sensorAlways = 34,
  calendarWriteOnly = 35,
  calendarFullAccess = 36,
  assistant = 37,
  backgroundRefresh = 38,
  readPasteboard = 998,
  unknown = 999,
};

enum class PermissionStatus : std::int64_t {
  denied = 0,
  granted = 1,
  restricted = 2,
  limited = 3,
  permanentlyDenied = 4,
  provisional = 5,
};

std::optional<Permission> permissionFromInt(std::int64_t number);
std::optional<PermissionStatus> permissionStatusFromInt(std::int64_t number);
std::string toString(Permission permission);    // "Permission.microphone"
std::string toString(PermissionStatus status);  // "PermissionStatus.granted"
// Text forms inside records and results.
inline std::string textOf(Permission permission) { return toString(permission); }
inline std::string textOf(PermissionStatus status) { return toString(status); }
inline std::int64_t toInt(Permission p) { return static_cast<std::int64_t>(p); }
inline std::int64_t toInt(PermissionStatus s) { return static_cast<std::int64_t>(s); }

// An error reply of the permission channel.
class PermissionError final : public AppError {
 public:
  PermissionError(std::string code, std::optional<std::string> message,
                  channels::ChannelValue details)
      : code_(std::move(code)), message_(std::move(message)), details_(std::move(details)) {}

  const std::string& code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }
  const channels::ChannelValue& details() const { return details_; }
  std::string toString() const override {
    return "PermissionError: " + code_ + ", " + message_.value_or("null") + ", " +
           details_.toString();
  }

 private:
  std::string code_;
  std::optional<std::string> message_;
  channels::ChannelValue details_;
};

}  // namespace solvane::permission_manager::client

namespace solvane {
template <>
struct TypeName<permission_manager::client::Permission> {
  static std::string name() { return "Permission"; }
};
template <>
struct TypeName<permission_manager::client::PermissionStatus> {
  static std::string name() { return "PermissionStatus"; }
};
}  // namespace solvane
