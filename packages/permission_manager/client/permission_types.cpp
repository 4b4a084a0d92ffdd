/*
 * Builds the printed names of permissions and statuses from two constant tables. Permissions are
 * searched by value, so the order of their pairs is free, whereas a status number serves directly
 * as an index, so the status names must keep the order of the numbers. Neither table is tied to
 * its enum by the compiler, so a new enum value needs its entry added here by hand.
 */
#include "packages/permission_manager/client/permission_types.h"

#include <array>
#include <utility>

namespace solvane::permission_manager {

namespace {

// The size must match the number of pairs. One pair too many does not compile, but one too few
// leaves a zeroed pair with a null name at the end.
constexpr std::array<std::pair<Permission, const char*>, 40> kPermissionNames{{
    {Permission::camera, "camera"},
    {Permission::contacts, "contacts"},
    {Permission::location, "location"},
    {Permission::locationAlways, "locationAlways"},
    {Permission::locationWhenInUse, "locationWhenInUse"},
    {Permission::mediaLibrary, "mediaLibrary"},
    {Permission::microphone, "microphone"},
    {Permission::phone, "phone"},
    {Permission::photos, "photos"},
    {Permission::photosAddOnly, "photosAddOnly"},
    {Permission::reminders, "reminders"},
    {Permission::sensors, "sensors"},
    {Permission::sms, "sms"},
    {Permission::speech, "speech"},
    {Permission::storage, "storage"},
    {Permission::ignoreBatteryOptimizations, "ignoreBatteryOptimizations"},
    {Permission::notification, "notification"},
    {Permission::accessMediaLocation, "accessMediaLocation"},
    {Permission::activityRecognition, "activityRecognition"},
    {Permission::bluetooth, "bluetooth"},
    {Permission::manageExternalStorage, "manageExternalStorage"},
    {Permission::systemAlertWindow, "systemAlertWindow"},
    {Permission::requestInstallPackages, "requestInstallPackages"},
    {Permission::appTrackingTransparency, "appTrackingTransparency"},
    {Permission::criticalAlerts, "criticalAlerts"},
    {Permission::accessNotificationPolicy, "accessNotificationPolicy"},
    {Permission::bluetoothScan, "bluetoothScan"},
    {Permission::bluetoothAdvertise, "bluetoothAdvertise"},
    {Permission::bluetoothConnect, "bluetoothConnect"},
    {Permission::nearbyWifiDevices, "nearbyWifiDevices"},
    {Permission::videos, "videos"},
    {Permission::audio, "audio"},
    {Permission::scheduleExactAlarms, "scheduleExactAlarms"},
    {Permission::sensorAlways, "sensorAlways"},
    {Permission::calendarWriteOnly, "calendarWriteOnly"},
    {Permission::calendarFullAccess, "calendarFullAccess"},
    {Permission::assistant, "assistant"},
    {Permission::backgroundRefresh, "backgroundRefresh"},
    {Permission::readPasteboard, "readPasteboard"},
    {Permission::unknown, "unknown"},
}};

// The position is the status number: 0 is denied, 1 granted, 4 permanentlyDenied. Add a name only
// at the position of its number.
constexpr std::array<const char*, 6> kStatusNames{"denied",  "granted",           "restricted",
                                                  "limited", "permanentlyDenied", "provisional"};

}  // namespace

std::string toString(Permission permission) {
  for (const auto& [p, name] : kPermissionNames) {
    if (p == permission) return std::string("Permission.") + name;
  }
  // Reached for a value that has no pair in the table. The listed value unknown prints as
  // "Permission.unknown" instead.
  return "Permission.?";
}

std::string toString(PermissionStatus status) {
  // The index is not checked, so the status number must lie between 0 and 5.
  return std::string("PermissionStatus.") + kStatusNames[static_cast<std::size_t>(toInt(status))];
}

}  // namespace solvane::permission_manager
