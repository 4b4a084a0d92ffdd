#include "app/route_table.h"

#include "app/classroom_route.h"
#include "app/login/login_page.h"
#include "app/ui/unavailable_page.h"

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
  pages.settingsHome = unavailable(QStringLiteral("设置"), false);
  pages.settingsAbout = unavailable(QStringLiteral("关于Solvane"), true);
  pages.settingsAccountDeletion = unavailable(QStringLiteral("注销账号"), true);
  pages.settingsDiagnostic = unavailable(QStringLiteral("收集诊断信息"), true);
  return pages;
}

}  // namespace solvane::app
