#pragma once

#include <memory>

namespace solvane {
namespace audio_kit::client {
class AudioKitClient;
}
namespace permission_manager::client {
class PermissionManagerClient;
}
namespace app_update::client {
class AppUpdateClient;
class AppUpdateService;
}  // namespace app_update::client
namespace channels {
class ChannelMessenger;
}
namespace crash {
class CrashReporter;
}
}  // namespace solvane

namespace solvane::app {

// What pages need from the platform besides the registry's services: the App end of each
// native plug-in and the crash reporter. The composition root makes one per run and hands it to
// every page in its PageContext, so each client exists once per run; a client is made at its
// first use. It must outlive the pages and the registry's services.
class PlatformClients final {
 public:
  PlatformClients(channels::ChannelMessenger& messenger, crash::CrashReporter& crashReporter);
  PlatformClients(const PlatformClients&) = delete;
  PlatformClients& operator=(const PlatformClients&) = delete;
  ~PlatformClients();

  channels::ChannelMessenger& messenger() const { return messenger_; }
  crash::CrashReporter& crashReporter() const { return crashReporter_; }
  audio_kit::client::AudioKitClient& audioKit();
  permission_manager::client::PermissionManagerClient& permissionManager();
  // The update plug-in's client behind the service that sends "init" once per run.
  app_update::client::AppUpdateService& appUpdate();

 private:
  channels::ChannelMessenger& messenger_;
  crash::CrashReporter& crashReporter_;
  std::unique_ptr<audio_kit::client::AudioKitClient> audioKit_;
  std::unique_ptr<permission_manager::client::PermissionManagerClient> permissionManager_;
  std::unique_ptr<app_update::client::AppUpdateClient> appUpdateClient_;
  std::unique_ptr<app_update::client::AppUpdateService> appUpdate_;
};

}  // namespace solvane::app
