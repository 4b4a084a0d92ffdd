#include "tools/lesson_service/rest_handlers.h"

#include "solvane/version.h"

#include <QStringList>

namespace solvane::lesson {
namespace {

// The release after the running build (its minor version plus one), so the app always finds
// an update here, and one long before it.
QString nextVersion() {
  QStringList parts = QString::fromUtf8(build::kVersion).split(QLatin1Char('.'));
  while (parts.size() < 3) parts.append(QStringLiteral("0"));
  parts[1] = QString::number(parts[1].toInt() + 1);
  parts[2] = QStringLiteral("0");
  return parts.join(QLatin1Char('.'));
}

QString item(const QString& version, int buildNumber, const QString& link) {
  return QStringLiteral(
             "    <item>\n"
             "      <title>Solvane %1</title>\n"
             "      <version>%1</version>\n"
             "      <buildNumber>%2</buildNumber>\n"
             "      <link>%3</link>\n"
             "    </item>\n")
      .arg(version)
      .arg(buildNumber)
      .arg(link.toHtmlEscaped());
}

}  // namespace

ServiceResponse handleAppcast(ServiceState& state, const ServiceRequest& request) {
  const QString download = state.baseAddress(request) + QStringLiteral("/download/");
  const QString feed =
      QStringLiteral(
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
          "<rss version=\"2.0\">\n"
          "  <channel>\n"
          "    <title>Solvane</title>\n"
          "%1%2"
          "  </channel>\n"
          "</rss>\n")
          .arg(item(nextVersion(), 1, download), item(QStringLiteral("0.0.1"), 1, download));
  return ServiceResponse{200, "application/rss+xml; charset=utf-8", feed.toUtf8()};
}

ServiceResponse handleDownloadPage(ServiceState& /*state*/, const ServiceRequest& /*request*/) {
  const QString page = QStringLiteral(
      "<!doctype html><html lang=\"zh-CN\"><meta charset=\"utf-8\"><title>Solvane 下载</title>"
      "<p>这是本地课程服务的下载页面：本地开发时这里没有安装包。</p></html>\n");
  return ServiceResponse{200, "text/html; charset=utf-8", page.toUtf8()};
}

}  // namespace solvane::lesson
