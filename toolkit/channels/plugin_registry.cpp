/*
 * Hands out one registrar per plug-in key and releases registrars, and the objects they keep,
 * newest first.
 */
#include "toolkit/channels/plugin_registry.h"

namespace solvane::channels {

PluginRegistrar::~PluginRegistrar() {
  while (!kept_.empty()) kept_.pop_back();
}

PluginRegistry::~PluginRegistry() {
  while (!registrars_.empty()) registrars_.pop_back();
}

PluginRegistrar& PluginRegistry::registrarForPlugin(const std::string& key) {
  for (const auto& registrar : registrars_) {
    if (registrar->key() == key) return *registrar;
  }
  // Held by pointer, so references returned earlier survive the vector's growth.
  registrars_.push_back(std::make_unique<PluginRegistrar>(key, messenger_));
  return *registrars_.back();
}

std::vector<std::string> PluginRegistry::keys() const {
  std::vector<std::string> out;
  out.reserve(registrars_.size());
  for (const auto& registrar : registrars_) out.push_back(registrar->key());
  return out;
}

}  // namespace solvane::channels
