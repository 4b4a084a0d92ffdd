#pragma once

#include "app/config/app_config.h"
#include "toolkit/registry/service_registry.h"

namespace solvane::crash {
class CrashReporter;
}

namespace solvane::app {

// Registers the long-lived services of the app, in their fixed order. Nothing is created here:
// each service is built on its first read.
void registerServices(ServiceRegistry& registry, const AppConfig& config,
                      crash::CrashReporter* crashReporter);

}  // namespace solvane::app
