#pragma once

#include "toolkit/channels/plugin_registry.h"

#include <string>
#include <vector>

namespace solvane::host {

// Registers the native plug-ins in their fixed order: update, audio, permission. The other
// platform plug-ins of the original list (file-open panel, app information, crash bridge,
// preferences, URL opener, web view) are Qt facilities that App calls directly.
void registerPlugins(channels::PluginRegistry& registry);

// The registrar keys in registration order, as registerPlugins uses them.
std::vector<std::string> pluginOrder();

}  // namespace solvane::host
