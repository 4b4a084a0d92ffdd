#include "app/route_table.h"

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
  pages.login = unavailable(QStringLiteral("登录"), true);
  pages.classroom = unavailable(QStringLiteral("课堂"), false);
  pages.terms = unavailable(QStringLiteral("用户协议"), true);
  pages.privacy = unavailable(QStringLiteral("隐私政策"), true);
  pages.settingsHome = unavailable(QStringLiteral("设置"), false);
  pages.settingsAbout = unavailable(QStringLiteral("关于Solvane"), true);
  pages.settingsAccountDeletion = unavailable(QStringLiteral("注销账号"), true);
  pages.settingsDiagnostic = unavailable(QStringLiteral("收集诊断信息"), true);
  return pages;
}

}  // namespace solvane::app
