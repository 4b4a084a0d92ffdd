#pragma once

#include "app/config/app_config.h"
#include "toolkit/registry/service_registry.h"

namespace solvane::app {

class PlatformClients;

// Registers the long-lived services of the app, in their fixed order. Nothing is created here:
// each service is built on its first read. A service that needs a native plug-in's client or
// the crash reporter takes it from `platform`, which outlives the registry.
void registerServices(ServiceRegistry& registry, const AppConfig& config,
                      PlatformClients& platform);

}  // namespace solvane::app
