// libsolvane_app.so: the UI and logic library. Its entry point is solvane::app::runApp
// (app/shell/app_entry.h).
//
// The host uses some toolkit objects too (the messenger, the plug-in registry, the crash
// reporter, the loggers). Naming one symbol of each here keeps their whole object files in this
// library, so the host binds to the library's copy and both sides share one set of globals.
#include "app/shell/app_entry.h"
#include "toolkit/channels/channel_messenger.h"
#include "toolkit/channels/plugin_registry.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"
#include "toolkit/logging/logger.h"

namespace solvane::app {
namespace {
[[gnu::used]] const void* const kExported[] = {
    reinterpret_cast<const void*>(&runApp),
    reinterpret_cast<const void*>(&crash::CrashReporter::active),
    reinterpret_cast<const void*>(&crash::runGuarded),
    reinterpret_cast<const void*>(&logging::Logger::get),
    reinterpret_cast<const void*>(&logging::AppLogger::instance),
};
[[gnu::used]] const auto kRegistryKeys = &channels::PluginRegistry::keys;
[[gnu::used]] const auto kMessengerHasHandler = &channels::ChannelMessenger::hasHandler;
}  // namespace
}  // namespace solvane::app
