#pragma once

#include "toolkit/channels/channel_messenger.h"

#include <memory>
#include <string>
#include <vector>

namespace solvane::channels {

// What a native plug-in receives when it registers: the messenger to open its channels on,
// and a place to keep its objects alive for as long as the registry lives.
class PluginRegistrar final {
 public:
  PluginRegistrar(std::string key, ChannelMessenger& messenger)
      : key_(std::move(key)), messenger_(messenger) {}
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;
  ~PluginRegistrar();

  const std::string& key() const { return key_; }
  ChannelMessenger& messenger() const { return messenger_; }

  // Keeps `object` alive until the registry is destroyed; returns it for convenience.
  template <class T>
  T& keep(std::shared_ptr<T> object) {
    T& ref = *object;
    kept_.push_back(std::move(object));
    return ref;
  }

 private:
  std::string key_;
  ChannelMessenger& messenger_;
  std::vector<std::shared_ptr<void>> kept_;
};

// The host's list of registered plug-ins, in registration order. Plug-ins are released in
// reverse order when the registry is destroyed, which must happen before the messenger goes.
class PluginRegistry final {
 public:
  explicit PluginRegistry(ChannelMessenger& messenger) : messenger_(messenger) {}
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;
  ~PluginRegistry();

  // The registrar of `key`, created on first use; a key is recorded once.
  PluginRegistrar& registrarForPlugin(const std::string& key);
  std::vector<std::string> keys() const;
  ChannelMessenger& messenger() const { return messenger_; }

 private:
  ChannelMessenger& messenger_;
  std::vector<std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace solvane::channels
