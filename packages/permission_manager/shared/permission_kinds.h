#pragma once

#include <cstdint>
#include <optional>

// The kinds of permission and their statuses as both ends of the permission channel know them.
// Header only: the client and the native side include it, and nothing else of either.
namespace solvane::permission_manager {

// Permission kinds; the number is what crosses the channel.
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

// A permission's status; the number is what crosses the channel.
enum class PermissionStatus : std::int64_t {
  denied = 0,
  granted = 1,
  restricted = 2,
  limited = 3,
  permanentlyDenied = 4,
  provisional = 5,
};

inline constexpr std::int64_t toInt(Permission p) { return static_cast<std::int64_t>(p); }
inline constexpr std::int64_t toInt(PermissionStatus s) { return static_cast<std::int64_t>(s); }

// The permission with this number, or none when the number names no permission.
inline constexpr std::optional<Permission> permissionFromInt(std::int64_t number) {
  if ((number >= toInt(Permission::camera) && number <= toInt(Permission::backgroundRefresh)) ||
      number == toInt(Permission::readPasteboard) || number == toInt(Permission::unknown)) {
    return static_cast<Permission>(number);
  }
  return std::nullopt;
}

// The status with this number, or none when the number names no status.
inline constexpr std::optional<PermissionStatus> permissionStatusFromInt(std::int64_t number) {
  if (number < toInt(PermissionStatus::denied) || number > toInt(PermissionStatus::provisional)) {
    return std::nullopt;
  }
  return static_cast<PermissionStatus>(number);
}

}  // namespace solvane::permission_manager
