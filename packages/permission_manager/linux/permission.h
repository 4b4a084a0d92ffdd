#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  scheduleExactAlarm = 33,
  sensorsAlways = 34,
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

// The permission with this number, or none when the number names no permission.
std::optional<Permission> permissionFromInt(std::int64_t number);
// The permissions of `numbers` in order, repeats kept, numbers naming none dropped.
std::vector<Permission> permissionsFromIntArray(const std::vector<std::int64_t>& numbers);

inline std::int64_t toInt(Permission p) { return static_cast<std::int64_t>(p); }
inline std::int64_t toInt(PermissionStatus s) { return static_cast<std::int64_t>(s); }

// A failure a strategy may complete a request with.
struct PermissionError {
  std::string code;
  std::optional<std::string> message;
  friend bool operator==(const PermissionError&, const PermissionError&) = default;
};

}  // namespace solvane::permission_manager
