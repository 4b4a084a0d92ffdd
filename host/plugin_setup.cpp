#include "host/plugin_setup.h"

#include "packages/app_update/linux/app_update_plugin.h"
#include "packages/audio_kit/linux/audio_kit_plugin.h"
#include "packages/permission_manager/linux/permission_manager_plugin.h"

#include <functional>
#include <utility>

namespace solvane::host {
namespace {

using Registration = std::pair<std::string, std::function<void(channels::PluginRegistrar&)>>;

// The fixed order: update, audio, permission.
std::vector<Registration> registrations() {
  return {
      {app_update::AppUpdatePlugin::kRegistrarKey, &app_update::AppUpdatePlugin::registerWith},
      {audio_kit::AudioKitPlugin::kRegistrarKey, &audio_kit::AudioKitPlugin::registerWith},
      {permission_manager::PermissionManagerPlugin::kRegistrarKey,
       &permission_manager::PermissionManagerPlugin::registerWith},
  };
}

}  // namespace

std::vector<std::string> pluginOrder() {
  std::vector<std::string> keys;
  for (const Registration& registration : registrations()) keys.push_back(registration.first);
  return keys;
}

void registerPlugins(channels::PluginRegistry& registry) {
  for (const auto& [key, registerWith] : registrations()) {
    registerWith(registry.registrarForPlugin(key));
  }
}

}  // namespace solvane::host
