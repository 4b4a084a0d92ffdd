#pragma once

#include "toolkit/core/url_opener.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace solvane::app_update::client {
class AppUpdateService;
struct AppUpdateEvent;
}  // namespace solvane::app_update::client

namespace solvane::app {

class ClassRoomPage;

// The texts of the update offer, as the interactive check words it.
struct UpdateFindingTexts {
  static QString title() { return QStringLiteral("检查更新"); }
  // "发现新版本 v<release>\n当前版本 v<running>，是否前往下载页面？"
  static QString offer(const QString& release, const QString& running);
  // The same without the question, for a release whose page the host did not name.
  static QString found(const QString& release, const QString& running);
  static QString download() { return QStringLiteral("前往下载"); }
  static QString later() { return QStringLiteral("稍后"); }
};

// Shows the newer release that a background check found, in the app's alert over `page`, once
// per run and only while the page is quiet (no lesson dialog, no turn): a finding that arrives
// during a turn waits for its end. "前往下载" opens the release's page with `openUrl`. Lives as
// long as the page.
void offerUpdateFindings(ClassRoomPage& page, app_update::client::AppUpdateService& updates,
                         QString runningVersion, UrlOpener openUrl);

}  // namespace solvane::app
