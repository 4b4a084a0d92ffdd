/*
 * Builds the classroom page and connects it to the services of this run. The builder collects them
 * from the registry and the platform, gives them to a session together with a board, and moves
 * that session into the page. The page also gets callbacks for key names, the logout reason and
 * the update client's start-up. That start-up is only prepared here: it runs once the hook is
 * called, as a coroutine that waits for the certificates and then starts the client if it still
 * exists.
 */
#include "app/classroom_route.h"

#include "app/account/api_client.h"
#include "app/account/auth_repository.h"
#include "app/account/preferences_repository.h"
#include "app/classroom/chat_socket_service.h"
#include "app/classroom/class_session_view_model.h"
#include "app/classroom/screen/classroom_page.h"
#include "app/config/app_config.h"
#include "app/config/trusted_roots.h"
#include "app/placeholder_notifier.h"
#include "app/ui/logical_keys.h"
#include "app/ui/platform_clients.h"
#include "app/update_finding_prompt.h"
#include "app/whiteboard/board_controller.h"
#include "app/whiteboard/whiteboard_store.h"
#include "packages/app_update/client/app_update_service.h"
#include "solvane/version.h"
#include "toolkit/core/url_opener.h"
#include "toolkit/core/work_in_flight.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/registry/service_registry.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

namespace solvane::app {
namespace {

// The update client's start-up, once the authorities REST trusts have been read (on a worker):
// the feed is read with the same authorities, by the same rule.
QCoro::Task<> startUpdates(QPointer<app_update::client::AppUpdateService> updates,
                           std::optional<QFuture<TrustedRoots>> trust) {
  const AppConfig& config = AppConfig::instance();
  app_update::client::AppUpdateConfig update;
  update.versionQueryUrl = config.versionQueryUrl().toString();
  update.iosAppStoreAppId = config.iosAppStoreAppId();
  update.macFeedUrl = config.macFeedUrl().toString();
  update.winFeedUrl = config.winFeedUrl().toString();
  if (trust) {
    // The token lives to the end of this block, so it spans the wait for the worker.
    const WorkInFlight::Token working;
    // Encoding the certificates also runs on a worker thread. Without a trust future,
    // trustedCertificates keeps its default.
    auto pem = trust->then(QtFuture::Launch::Async, [](const TrustedRoots& r) { return r.pem(); });
    update.trustedCertificates = co_await pem;
  }
  // The service may have been destroyed during the wait above; the QPointer is then null and must
  // not be dereferenced.
  if (!updates) co_return;
  auto starting = app_update::client::runUpdateStartup(*updates, std::move(update));
  co_await starting;
}

}  // namespace

QWidget* buildClassroomPage(const PageContext& context) {
  ServiceRegistry& registry = context.registry;
  AuthRepository& auth = registry.get<AuthRepository>();
  registry.get<PlaceholderNotifier>();  // made now, not kept
  ClassSessionServices services{auth,
                                registry.get<ApiClient>(),
                                registry.get<ChatSocketService>(),
                                registry.get<PreferencesRepository>(),
                                registry.get<whiteboard::WhiteboardStore>(),
                                context.platform.audioKit(),
                                context.platform.permissionManager(),
                                &context.platform.crashReporter()};
  auto board = std::make_unique<whiteboard::BoardController>(services.boardStore);
  auto session = std::make_unique<ClassSessionViewModel>(services, std::move(board));

  ClassroomPageHooks hooks;
  hooks.keyIdOf = [](const QKeyEvent& event) { return logicalKeyIdOf(event); };
  // The hook keeps a reference, so the repository must outlive the page's hooks.
  hooks.takeLogoutReason = [&auth] { return auth.takeLogoutReason(); };
  // The trust future is fetched now, while the page is built, not when the hook runs.
  // startUpdates() takes both captures by value, so its coroutine does not depend on this lambda
  // staying alive.
  hooks.runUpdateStartup = [updates = QPointer(&context.platform.appUpdate()),
                            trust = services.api.trustedRoots()] {
    crash::spawn(startUpdates(updates, trust), "update start-up");
  };
  // Created without a parent: whoever receives the returned pointer has to take ownership.
  auto* page = new ClassRoomPage(std::move(session), std::move(hooks));
  offerUpdateFindings(*page, context.platform.appUpdate(), QString::fromUtf8(build::kVersion),
                      desktopUrlOpener());
  return page;
}

}  // namespace solvane::app
