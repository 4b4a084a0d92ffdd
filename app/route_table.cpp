/*
 * Ties the app's routes to the pages behind them. standardPages fills a table of factories and
 * builds no page itself; a factory, when called, takes the services its page needs from the
 * context's registry and platform and returns a new widget. Services are handed over by reference
 * or captured that way in callbacks, so they must outlive the pages that use them.
 */
#include "app/route_table.h"

#include "app/account/account_service.h"
#include "app/account/auth_repository.h"
#include "app/account/diagnostics_uploader.h"
#include "app/account/preferences_repository.h"
#include "app/classroom_route.h"
#include "app/config/app_config.h"
#include "app/legal/web_content_page.h"
#include "app/login/login_page.h"
#include "app/settings/about_page.h"
#include "app/settings/delete_account_page.h"
#include "app/settings/diagnostics_page.h"
#include "app/settings/settings_page.h"
#include "app/ui/platform_clients.h"
#include "app/whiteboard/whiteboard_store.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/registry/service_registry.h"

namespace solvane::app {
namespace {

// How long a logout from the settings waits for the board's saves (as the classroom's does).
constexpr std::chrono::milliseconds kBoardSaveWaitAtLogout{3000};

// Maps the diagnostics page's subject to the whiteboard's own enumeration, name by name, so the
// two need not share an order. No subject stays no subject. A new subject needs its case here, or
// it falls through to none.
std::optional<whiteboard::SnapshotSubject> boardSubject(std::optional<DiagnosticsSubject> subject) {
  if (!subject) return std::nullopt;
  switch (*subject) {
    case DiagnosticsSubject::math: return whiteboard::SnapshotSubject::math;
    case DiagnosticsSubject::english: return whiteboard::SnapshotSubject::english;
    case DiagnosticsSubject::chinese: return whiteboard::SnapshotSubject::chinese;
  }
  return std::nullopt;
}

QWidget* buildDiagnosticsPage(const PageContext& context) {
  ServiceRegistry& registry = context.registry;
  whiteboard::WhiteboardStore& boards = registry.get<whiteboard::WhiteboardStore>();
  // The values are matched by position, so their order has to follow DiagnosticsServices.
  DiagnosticsServices services{
      registry.get<AuthRepository>(), registry.get<PreferencesRepository>(),
      registry.get<DiagnosticsUploader>(),
      [&boards](std::optional<DiagnosticsSubject> subject, std::int64_t userId) {
        // Runs when the page asks for a snapshot, not when the page is built, so it reads the
        // board as it is then.
        return boards.readSnapshotText(boardSubject(subject), userId);
      },
      &context.platform.crashReporter()};
  return new DiagnosticsPage(std::move(services));
}

// A logout from the settings waits for the board's saves as the classroom's own does.
BoardSavesWait boardSavesWait(ServiceRegistry& registry) {
  // The store is looked up while the page is being built, and the flush starts only when the
  // returned function is called, with 3000 ms as its wait. The lambda holds a reference to the
  // store itself, not to this function's local name for it.
  whiteboard::WhiteboardStore& boards = registry.get<whiteboard::WhiteboardStore>();
  return [&boards] { return boards.flush(kBoardSaveWaitAtLogout); };
}

// Makes one factory per document, with the type copied into it. The address is worked out from the
// configuration each time a page is built, not when the table is filled.
AppPages::Factory legalDocument(LegalDocumentType type) {
  return [type](const PageContext&) {
    return new WebContentPage(type, legalDocumentUrl(type, AppConfig::instance()));
  };
}

}  // namespace

// Returns the table by value. Each factory makes a new page per call, so nothing entered on an
// earlier page carries over through the table.
AppPages standardPages() {
  AppPages pages;
  pages.login = [](const PageContext& context) {
    return new LoginPage(context.registry, LoginPage::buildOptions());
  };
  pages.classroom = &buildClassroomPage;
  pages.terms = legalDocument(LegalDocumentType::termsOfService);
  pages.privacy = legalDocument(LegalDocumentType::privacyPolicy);
  // This page and the account deletion both receive the wait for the board's saves, so the two
  // ways out of an account use the same time limit.
  pages.settingsHome = [](const PageContext& context) {
    return new SettingsPage(context.registry.get<AuthRepository>(),
                            context.registry.get<PreferencesRepository>(),
                            context.platform.appUpdate(), boardSavesWait(context.registry));
  };
  // Needs nothing from the context; the configuration is read when the page is built.
  pages.settingsAbout = [](const PageContext&) { return new AboutPage(AppConfig::instance()); };
  pages.settingsAccountDeletion = [](const PageContext& context) {
    return new DeleteAccountPage(context.registry.get<AccountService>(),
                                 context.registry.get<AuthRepository>(),
                                 boardSavesWait(context.registry));
  };
  pages.settingsDiagnostic = &buildDiagnosticsPage;
  return pages;
}

}  // namespace solvane::app
