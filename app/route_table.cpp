#include "app/route_table.h"

#include "app/account/account_service.h"
#include "app/account/auth_repository.h"
#include "app/account/preferences_repository.h"
#include "app/classroom_route.h"
#include "app/config/app_config.h"
#include "app/login/login_page.h"
#include "app/settings/about_page.h"
#include "app/settings/delete_account_page.h"
#include "app/settings/settings_page.h"
#include "app/ui/platform_clients.h"
#include "app/ui/unavailable_page.h"
#include "toolkit/registry/service_registry.h"

namespace solvane::app {
namespace {

AppPages::Factory unavailable(const QString& title, bool offersWayBack) {
  return [title, offersWayBack](const PageContext&) {
    return new UnavailablePage(title, offersWayBack);
  };
}

}  // namespace

AppPages standardPages() {
  AppPages pages;
  pages.login = [](const PageContext& context) {
    return new LoginPage(context.registry, LoginPage::buildOptions());
  };
  pages.classroom = &buildClassroomPage;
  pages.terms = unavailable(QStringLiteral("用户协议"), true);
  pages.privacy = unavailable(QStringLiteral("隐私政策"), true);
  pages.settingsHome = [](const PageContext& context) {
    return new SettingsPage(context.registry.get<AuthRepository>(),
                            context.registry.get<PreferencesRepository>(),
                            context.platform.appUpdate());
  };
  pages.settingsAbout = [](const PageContext&) { return new AboutPage(AppConfig::instance()); };
  pages.settingsAccountDeletion = [](const PageContext& context) {
    return new DeleteAccountPage(context.registry.get<AccountService>(),
                                 context.registry.get<AuthRepository>());
  };
  pages.settingsDiagnostic = unavailable(QStringLiteral("收集诊断信息"), true);
  return pages;
}

}  // namespace solvane::app
