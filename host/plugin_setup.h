#pragma once

#include "app/app_entry.h"
#include "packages/app_update/linux/updater.h"
#include "toolkit/channels/plugin_registry.h"

#include <memory>
#include <string>
#include <vector>

namespace solvane::host {

// Registers the native plug-ins in their fixed order: update, audio, permission. The other
// platform plug-ins of the original list (file-open panel, app information, crash bridge,
// preferences, URL opener, web view) are Qt facilities that App calls directly. The update
// plug-in's interactive check speaks to the pupil in the alert of the app on the registry's
// messenger.
void registerPlugins(channels::PluginRegistry& registry);

// The registrar keys in registration order, as registerPlugins uses them.
std::vector<std::string> pluginOrder();

// The interactive update check's windows in the app's alert, shown by `presenter`: the plug-in's
// own message boxes instead when there is no presenter, or no app to show the alert in.
std::unique_ptr<app_update::UpdatePrompts> appAlertUpdatePrompts(app::HostAlertPresenter presenter);

}  // namespace solvane::host
