#include "app/app_entry.h"

#include "app/account/api_client.h"
#include "app/app_root.h"
#include "app/config/app_config.h"
#include "app/config/trusted_roots.h"
#include "app/crash_report_sender.h"
#include "app/legal/web_engine_setup.h"
#include "app/log_bridge.h"
#include "app/service_setup.h"
#include "app/ui/alert.h"
#include "app/ui/platform_clients.h"
#include "app/whiteboard/drawing_threads.h"
#include "app/whiteboard/whiteboard_store.h"
#include "solvane/build_settings.h"
#include "solvane/version.h"
#include "toolkit/core/work_in_flight.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"
#include "toolkit/registry/service_registry.h"
#include "toolkit/router/router.h"

#include <QDir>
#include <QHostAddress>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace solvane::app {
namespace {

constexpr double kTracesSampleRate = 0.01;
// How long quitting waits for the board's last saves to reach the disk.
constexpr std::chrono::milliseconds kBoardSaveWaitAtExit{3000};
// How long quitting waits for the work still under way once the pages have closed (a player
// stopping its native end, the lesson socket's close, a call awaiting its answer).
constexpr std::chrono::milliseconds kClosingWorkWaitAtExit{2000};
// How long quitting waits for the boards' drawing jobs to end once the boards are gone.
constexpr std::chrono::milliseconds kDrawingWaitAtExit{2000};

// Sends this run's crash reports to a crash-report service on this machine instead of the
// build's project: the local lesson service of a development run or of the end-to-end test.
// Only an address of a loopback host is taken, so nothing in a pupil's environment can send the
// reports elsewhere.
constexpr const char* kLocalCrashProjectVariable = "SOLVANE_LOCAL_CRASH_PROJECT";

bool isLoopbackHost(const QString& host) {
  QHostAddress address;
  return host == QLatin1String("localhost") || (address.setAddress(host) && address.isLoopback());
}

QString crashProjectAddress() {
  const QString local = qEnvironmentVariable(kLocalCrashProjectVariable);
  if (!local.isEmpty()) {
    const auto address = crash::ProjectAddress::parse(local);
    if (address && isLoopbackHost(address->host)) return local;
    logging::appLogger().warning(std::string(kLocalCrashProjectVariable) +
                                 " ignored: it may name only a service on this machine");
  }
  return QString::fromUtf8(build::kCrashProjectAddress);
}

QString outboxDirectory() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QStringLiteral("crash-reports"));
}

// The sender of the crash-report outbox, for a project address that names a reachable service
// (one under the reserved "invalid" domain names none).
CrashReportSender* makeCrashReportSender(const crash::CrashOptions& options, QObject* parent) {
  const auto address = crash::ProjectAddress::parse(options.projectAddress);
  if (!address || !address->namesAService()) {
    logging::appLogger().info("Crash reports stay in the outbox: no project to send them to");
    return nullptr;
  }
  CrashReportSender::Options sending;
  sending.clientFactory = ApiClient::defaultClientFactory();
  sending.tls = TrustedRoots::fromEnvironment().sslConfiguration();
  sending.inactivityTimeout = ApiClient::kInactivityTimeout;
  sending.deadline = ApiClient::kCallDeadline;
  sending.client = QStringLiteral("solvane/%1").arg(QString::fromUtf8(build::kVersion));
  return new CrashReportSender(*address, crash::CrashOutbox(options.outboxDirectory),
                               std::move(sending), parent);
}

// The apps of this process (one in the program; tests may run several), each on its messenger.
std::vector<AppInstance*>& runningApps() {
  static std::vector<AppInstance*> apps;
  return apps;
}

// Calls a host alert's callback once: with the answer given, or as dismissed if none came (the
// alert's coroutine ended another way).
class AnswerOnce final {
 public:
  explicit AnswerOnce(std::function<void(HostAlertAnswer)> answered)
      : answered_(std::move(answered)) {}
  AnswerOnce(const AnswerOnce&) = delete;
  AnswerOnce& operator=(const AnswerOnce&) = delete;
  ~AnswerOnce() { give(HostAlertAnswer::dismissed); }

  void give(HostAlertAnswer answer) {
    auto answered = std::exchange(answered_, nullptr);
    if (answered) answered(answer);
  }

 private:
  std::function<void(HostAlertAnswer)> answered_;
};

QCoro::Task<> presentHostAlert(QPointer<QWidget> over, HostAlert alert,
                               std::function<void(HostAlertAnswer)> answered) {
  AnswerOnce once(std::move(answered));
  AlertOptions options;
  options.message = std::move(alert.message);
  options.confirmText = std::move(alert.confirmText);
  options.cancelText = std::move(alert.cancelText);
  auto shown = showAlert(over.data(), std::move(alert.title), std::move(options));
  const std::optional<bool> answer = co_await std::move(shown);
  if (!answer) {
    once.give(HostAlertAnswer::dismissed);
  } else {
    once.give(*answer ? HostAlertAnswer::confirmed : HostAlertAnswer::cancelled);
  }
}

}  // namespace

AppInstance::AppInstance(channels::ChannelMessenger& messenger, QWidget& container)
    : QObject(&container),
      messenger_(messenger),
      container_(container),
      crashReporter_(std::make_unique<crash::CrashReporter>()),
      platform_(std::make_unique<PlatformClients>(messenger, *crashReporter_)) {
  runningApps().push_back(this);
}

AppInstance::~AppInstance() {
  shutDown();
  registry_.reset();
  platform_.reset();
  crashReporter_.reset();
}

void AppInstance::shutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  std::erase(runningApps(), this);
  crashReporter_->setStoredListener({});
  // Closing the pages saves what the board still held and stops what they had running; the
  // saves land before the store goes, and the rest finishes before the platform goes.
  delete rootView_.data();
  // What the boards still draw is dropped when done; the drawing ends before the application
  // goes.
  if (!whiteboard::waitForDrawingJobs(kDrawingWaitAtExit)) {
    logging::appLogger().warning("Quitting without waiting longer for " +
                                 std::to_string(whiteboard::drawingJobsInFlight()) +
                                 " drawing jobs");
  }
  if (registry_ && registry_->isCreated<whiteboard::WhiteboardStore>()) {
    registry_->get<whiteboard::WhiteboardStore>().flushBeforeExit(kBoardSaveWaitAtExit);
  }
  if (!WorkInFlight::settle(kClosingWorkWaitAtExit)) {
    logging::appLogger().warning("Quitting without waiting longer for " +
                                 std::to_string(WorkInFlight::count()) + " pieces of work");
  }
}

void AppInstance::startSendingCrashReports() {
  CrashReportSender* sender = makeCrashReportSender(crashReporter_->options(), this);
  if (!sender) return;
  // Events may be captured on any thread: the sender hears of them on its own.
  crashReporter_->setStoredListener([sender] {
    QMetaObject::invokeMethod(sender, &CrashReportSender::wake, Qt::QueuedConnection);
  });
  // What waits from earlier runs (a terminating process's last report among them) goes first,
  // once the event loop runs.
  QMetaObject::invokeMethod(sender, &CrashReportSender::wake, Qt::QueuedConnection);
}

void AppInstance::openLocation(const QString& location) {
  if (auto* root = qobject_cast<AppRoot*>(rootView_.data())) root->openLocation(location);
}

void AppInstance::runAppRunner(const AppLaunchOptions& options) {
  startSendingCrashReports();
  registry_ = std::make_unique<ServiceRegistry>();
  registerServices(*registry_, AppConfig::instance(), *platform_);

  auto* layout = new QVBoxLayout(&container_);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* root = new AppRoot(*registry_, *platform_, &container_);
  layout->addWidget(root);
  rootView_ = root;
  if (!options.deepLink.isEmpty()) root->openLocation(options.deepLink);
}

HostAlertPresenter hostAlertPresenter(channels::ChannelMessenger& messenger) {
  // Only compared, never followed: the messenger may be gone when an alert is asked for.
  const channels::ChannelMessenger* on = &messenger;
  return [on](HostAlert alert, std::function<void(HostAlertAnswer)> answered) {
    const auto& apps = runningApps();
    const auto app = std::find_if(apps.begin(), apps.end(),
                                  [on](const AppInstance* a) { return &a->messenger() == on; });
    auto* root = app == apps.end() ? nullptr : qobject_cast<AppRoot*>((*app)->rootView());
    if (!root) return false;
    crash::spawn(
        presentHostAlert(&root->router().navigator(), std::move(alert), std::move(answered)),
        "host alert");
    return true;
  };
}

void prepareBeforeApplication() { prepareWebEngine(); }

AppInstance* runApp(channels::ChannelMessenger& messenger, QWidget& container,
                    const AppLaunchOptions& options) {
  setUpLogging();
  auto* instance = new AppInstance(messenger, container);
  instance->crashReporter_->init(
      [](crash::CrashOptions& crashOptions) {
        crashOptions.projectAddress = crashProjectAddress();
        crashOptions.sendDefaultPii = true;
        crashOptions.tracesSampleRate = kTracesSampleRate;
        crashOptions.release =
            QStringLiteral("solvane@%1+%2")
                .arg(QString::fromUtf8(build::kVersion), QString::fromUtf8(build::kBuildNumber));
        crashOptions.outboxDirectory = outboxDirectory();
        crashOptions.captureNativeCrashes = true;
      },
      [instance, options] { instance->runAppRunner(options); });
  return instance;
}

}  // namespace solvane::app
