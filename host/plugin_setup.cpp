#include "host/plugin_setup.h"

namespace solvane::host {

std::vector<std::string> pluginOrder() {
  std::vector<std::string> keys;
  // The update plug-in comes first once it exists.
  return keys;
}

void registerPlugins(channels::PluginRegistry& registry) {
  for (const std::string& key : pluginOrder()) registry.registrarForPlugin(key);
}

}  // namespace solvane::host
