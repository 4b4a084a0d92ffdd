#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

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

// An alert the host's native parts ask the app to show in its own look: a title, a plain-text
// message and one or two actions.
struct HostAlert {
  QString title;
  QString message;
  QString confirmText;
  // Without a cancel label the alert has only the confirm action.
  std::optional<QString> cancelText;
};

// How a host alert ended: with its confirm action, its cancel action, or another way (the
// window closed, the app went).
enum class HostAlertAnswer { confirmed, cancelled, dismissed };

// Shows a host alert and later calls the callback exactly once with its answer. Nothing blocks:
// the alert is an overlay in the app's window. Returns false, without calling the callback, when
// there is no app to show it in.
using HostAlertPresenter =
    std::function<bool(HostAlert alert, std::function<void(HostAlertAnswer)> answered)>;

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

  // Takes App down while the host's windows are still whole: the pages close, the board's last
  // saves land (bounded), then the event loop runs until no work is in flight (bounded). The
  // host calls it once its event loop has returned; destroying the instance calls it too.
  void shutDown();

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
  bool shutDown_ = false;
};

// Shows host alerts over the pages of the app that runs on `messenger` when one is asked for
// (the app may start after the presenter is made, and end before it).
HostAlertPresenter hostAlertPresenter(channels::ChannelMessenger& messenger);

// What App's parts need before the application object exists (the web view's engine): the host
// calls it first thing in main.
void prepareBeforeApplication();

// The entry point the host calls once: sets up logging, starts crash reporting, registers the
// services and fills `container` with the app's root view. The result is owned by `container`.
AppInstance* runApp(channels::ChannelMessenger& messenger, QWidget& container,
                    const AppLaunchOptions& options = {});

}  // namespace solvane::app
