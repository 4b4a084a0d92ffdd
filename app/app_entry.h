#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace solvane {
class ServiceRegistry;
namespace audio_kit::client {
class AudioKitClient;
}
namespace permission_manager::client {
class PermissionManagerClient;
}
namespace channels {
class ChannelMessenger;
}
namespace crash {
class CrashReporter;
}
}  // namespace solvane

namespace solvane::app {

struct AppLaunchOptions {
  QString deepLink;  // a location such as "/app/wechat?code=…", or empty
};

// Everything App made while starting: the crash reporter, the service registry and the root
// view. It is a child of the container it fills and takes the root view down first, then the
// services, so no view outlives a service it uses.
class AppInstance final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AppInstance)

 public:
  AppInstance(channels::ChannelMessenger& messenger, QWidget& container);
  ~AppInstance() override;

  ServiceRegistry& registry() const { return *registry_; }
  crash::CrashReporter& crashReporter() const { return *crashReporter_; }
  channels::ChannelMessenger& messenger() const { return messenger_; }
  // The one client of each native plug-in for this run, made at first use.
  audio_kit::client::AudioKitClient& audioKit();
  permission_manager::client::PermissionManagerClient& permissionManager();
  QWidget* rootView() const { return rootView_; }

 private:
  friend AppInstance* runApp(channels::ChannelMessenger&, QWidget&, const AppLaunchOptions&);
  void runAppRunner(const AppLaunchOptions& options);

  channels::ChannelMessenger& messenger_;
  QWidget& container_;
  std::unique_ptr<crash::CrashReporter> crashReporter_;
  std::unique_ptr<ServiceRegistry> registry_;
  std::unique_ptr<audio_kit::client::AudioKitClient> audioKit_;
  std::unique_ptr<permission_manager::client::PermissionManagerClient> permissionManager_;
  QPointer<QWidget> rootView_;
};

// The entry point the host calls once: sets up logging, starts crash reporting, registers the
// services and fills `container` with the app's root view. The result is owned by `container`.
AppInstance* runApp(channels::ChannelMessenger& messenger, QWidget& container,
                    const AppLaunchOptions& options = {});

}  // namespace solvane::app
