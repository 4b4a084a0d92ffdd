#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace solvane {
class ServiceRegistry;
namespace channels {
class ChannelMessenger;
}
namespace crash {
class CrashReporter;
}
}  // namespace solvane

namespace solvane::app {

class PlatformClients;

struct AppLaunchOptions {
  QString deepLink;  // a location such as "/app/wechat?code=…", or empty
};

// Everything App made while starting: the crash reporter, the platform's clients, the service
// registry and the root view. It is a child of the container it fills and takes the root view
// down first, then the services, then the clients, so nothing outlives what it uses.
class AppInstance final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AppInstance)

 public:
  AppInstance(channels::ChannelMessenger& messenger, QWidget& container);
  ~AppInstance() override;

  ServiceRegistry& registry() const { return *registry_; }
  crash::CrashReporter& crashReporter() const { return *crashReporter_; }
  channels::ChannelMessenger& messenger() const { return messenger_; }
  // The one client of each native plug-in for this run, handed to every page.
  PlatformClients& platform() const { return *platform_; }
  QWidget* rootView() const { return rootView_; }
  // Opens a location (a deep link) in the running app, as one from the command line would be.
  void openLocation(const QString& location);

 private:
  void startSendingCrashReports();
  friend AppInstance* runApp(channels::ChannelMessenger&, QWidget&, const AppLaunchOptions&);
  void runAppRunner(const AppLaunchOptions& options);

  channels::ChannelMessenger& messenger_;
  QWidget& container_;
  std::unique_ptr<crash::CrashReporter> crashReporter_;
  std::unique_ptr<PlatformClients> platform_;
  std::unique_ptr<ServiceRegistry> registry_;
  QPointer<QWidget> rootView_;
};

// What App's parts need before the application object exists (the web view's engine): the host
// calls it first thing in main.
void prepareBeforeApplication();

// The entry point the host calls once: sets up logging, starts crash reporting, registers the
// services and fills `container` with the app's root view. The result is owned by `container`.
AppInstance* runApp(channels::ChannelMessenger& messenger, QWidget& container,
                    const AppLaunchOptions& options = {});

}  // namespace solvane::app
