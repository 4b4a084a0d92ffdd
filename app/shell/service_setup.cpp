/*
 * Registers a factory that builds the chat endpoint from its own copy of the config, so the
 * caller's config may go afterwards.
 */
#include "app/shell/service_setup.h"

#include "app/shell/config/chat_endpoint.h"

namespace solvane::app {

void registerServices(ServiceRegistry& registry, const AppConfig& config) {
  registry.registerLazy<ChatEndpoint>("ChatEndpoint", [config](ServiceRegistry&) {
    auto endpoint = std::make_unique<ChatEndpoint>();
    endpoint->socketBase = config.socketBase();
    endpoint->origin = config.origin();
    return endpoint;
  });
}

}  // namespace solvane::app
