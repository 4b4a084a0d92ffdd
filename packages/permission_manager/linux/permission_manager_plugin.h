#pragma once

#include "packages/permission_manager/linux/permission_manager.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/channels/plugin_registry.h"
#include "toolkit/core/thread_poster.h"

#include <QObject>

#include <memory>

namespace solvane::permission_manager {

// The native end of the channel "permission_manager": permission status, requests and the
// settings page. Lives on the GUI thread.
class PermissionManagerPlugin final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(PermissionManagerPlugin)

 public:
  static constexpr const char* kChannelName = "permission_manager";
  static constexpr const char* kRegistrarKey = "PermissionManagerPlugin";

  // Registers the plug-in with the sound-server authorisation and the desktop settings opener.
  static void registerWith(channels::PluginRegistrar& registrar);

  PermissionManagerPlugin(channels::ChannelMessenger& messenger,
                          std::unique_ptr<CaptureAuthorization> authorization,
                          std::unique_ptr<SettingsOpener> opener);
  ~PermissionManagerPlugin() override;

 private:
  void handle(const channels::MethodCall& call, const channels::MethodResult& result);
  void checkPermissionStatus(const channels::MethodCall& call,
                             const channels::MethodResult& result);
  void requestPermissions(const channels::MethodCall& call, const channels::MethodResult& result);
  void openAppSettings(const channels::MethodCall& call, const channels::MethodResult& result);

  std::unique_ptr<CaptureAuthorization> authorization_;
  std::unique_ptr<SettingsOpener> opener_;
  PermissionManager permissionManager_;
  ThreadPoster poster_;  // completions of the sound server reach the GUI thread through it
  channels::MethodChannel channel_;
};

}  // namespace solvane::permission_manager
