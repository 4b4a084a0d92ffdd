/*
 * Builds the plug-in clients on demand over one shared messenger and keeps them until it is
 * destroyed itself. The getters take no lock, so first calls must not run on several threads at
 * once.
 */
#include "app/ui/platform_clients.h"

#include "packages/app_update/client/app_update_client.h"
#include "packages/app_update/client/app_update_service.h"
#include "packages/audio_kit/client/audio_kit_client.h"
#include "packages/permission_manager/client/permission_manager_client.h"

namespace solvane::app {

PlatformClients::PlatformClients(channels::ChannelMessenger& messenger,
                                 crash::CrashReporter& crashReporter)
    : messenger_(messenger), crashReporter_(crashReporter) {}

// Defined here because deleting through unique_ptr needs the complete client types, which the
// header only declares.
PlatformClients::~PlatformClients() = default;

audio_kit::client::AudioKitClient& PlatformClients::audioKit() {
  if (!audioKit_) audioKit_ = std::make_unique<audio_kit::client::AudioKitClient>(messenger_);
  return *audioKit_;
}

permission_manager::client::PermissionManagerClient& PlatformClients::permissionManager() {
  if (!permissionManager_) {
    permissionManager_ =
        std::make_unique<permission_manager::client::PermissionManagerClient>(messenger_);
  }
  return *permissionManager_;
}

app_update::client::AppUpdateService& PlatformClients::appUpdate() {
  if (!appUpdate_) {
    // The client must exist before the service built on it. Members are destroyed in reverse order
    // of declaration, so the service also goes first.
    appUpdateClient_ = std::make_unique<app_update::client::AppUpdateClient>(messenger_);
    appUpdate_ = std::make_unique<app_update::client::AppUpdateService>(*appUpdateClient_);
  }
  return *appUpdate_;
}

}  // namespace solvane::app
