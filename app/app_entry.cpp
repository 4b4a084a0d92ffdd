#include "app/app_entry.h"

#include "app/account/api_client.h"
#include "app/app_root.h"
#include "app/config/app_config.h"
#include "app/config/trusted_roots.h"
#include "app/crash_report_sender.h"
#include "app/legal/web_engine_setup.h"
#include "app/log_bridge.h"
#include "app/service_setup.h"
#include "app/ui/platform_clients.h"
#include "app/whiteboard/whiteboard_store.h"
#include "solvane/build_settings.h"
#include "solvane/version.h"
#include "toolkit/core/work_in_flight.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/logging/app_logger.h"
#include "toolkit/registry/service_registry.h"

#include <QDir>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <chrono>

namespace solvane::app {
namespace {

constexpr double kTracesSampleRate = 0.01;
// How long quitting waits for the board's last saves to reach the disk.
constexpr std::chrono::milliseconds kBoardSaveWaitAtExit{3000};
// How long quitting waits for the work still under way once the pages have closed (a player
// stopping its native end, the lesson socket's close, a call awaiting its answer).
constexpr std::chrono::milliseconds kClosingWorkWaitAtExit{2000};

QString outboxDirectory() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QStringLiteral("crash-reports"));
}

// The sender of the crash-report outbox, for a project address that names a reachable service
// (one under the reserved ".invalid" domain names none).
CrashReportSender* makeCrashReportSender(const crash::CrashOptions& options, QObject* parent) {
  const auto address = crash::ProjectAddress::parse(options.projectAddress);
  if (!address || address->host.endsWith(QLatin1String(".invalid"))) {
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

}  // namespace

AppInstance::AppInstance(channels::ChannelMessenger& messenger, QWidget& container)
    : QObject(&container),
      messenger_(messenger),
      container_(container),
      crashReporter_(std::make_unique<crash::CrashReporter>()),
      platform_(std::make_unique<PlatformClients>(messenger, *crashReporter_)) {}

AppInstance::~AppInstance() {
  crashReporter_->setStoredListener({});
  // Closing the pages saves what the board still held and stops what they had running; the
  // saves land before the store goes, and the rest finishes before the platform goes.
  delete rootView_.data();
  if (registry_ && registry_->isCreated<whiteboard::WhiteboardStore>()) {
    registry_->get<whiteboard::WhiteboardStore>().flushBeforeExit(kBoardSaveWaitAtExit);
  }
  if (!WorkInFlight::settle(kClosingWorkWaitAtExit)) {
    logging::appLogger().warning("Quitting without waiting longer for " +
                                 std::to_string(WorkInFlight::count()) + " pieces of work");
  }
  registry_.reset();
  platform_.reset();
  crashReporter_.reset();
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

void prepareBeforeApplication() { prepareWebEngine(); }

AppInstance* runApp(channels::ChannelMessenger& messenger, QWidget& container,
                    const AppLaunchOptions& options) {
  setUpLogging();
  auto* instance = new AppInstance(messenger, container);
  instance->crashReporter_->init(
      [](crash::CrashOptions& crashOptions) {
        crashOptions.projectAddress = QString::fromUtf8(build::kCrashProjectAddress);
        crashOptions.sendDefaultPii = true;
        crashOptions.tracesSampleRate = kTracesSampleRate;
        crashOptions.release =
            QStringLiteral("solvane@%1+%2")
                .arg(QString::fromUtf8(build::kVersion), QString::fromUtf8(build::kBuildNumber));
        crashOptions.outboxDirectory = outboxDirectory();
      },
      [instance, options] { instance->runAppRunner(options); });
  return instance;
}

}  // namespace solvane::app
