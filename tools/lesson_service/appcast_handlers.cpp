#include "tools/lesson_service/rest_handlers.h"

#include "solvane/version.h"

#include <QStringList>

namespace solvane::lesson {
namespace {

// The feed holds the running build's own release, so the app finds itself up to date; when the
// service is asked to offer a newer release, also the one after it (its minor version plus one).
// Beside them: one long before it, and a release for another system that a Linux build never
// takes, though it is newer still.
QString nextVersion() {
  QStringList parts = QString::fromUtf8(build::kVersion).split(QLatin1Char('.'));
  while (parts.size() < 3) parts.append(QStringLiteral("0"));
  parts[1] = QString::number(parts[1].toInt() + 1);
  parts[2] = QStringLiteral("0");
  return parts.join(QLatin1Char('.'));
}

// The build after the running one (the running build number plus one, or 2 for a build number
// that is not a whole number).
QString nextBuild() {
  bool isNumber = false;
  const long long running = QString::fromUtf8(build::kBuildNumber).toLongLong(&isNumber);
  return QString::number(isNumber ? running + 1 : 2);
}

// One item whose versions and system are the enclosure's attributes; `link` is the release's
// page, the enclosure's url its (absent) package.
QString item(const QString& shortVersion, const QString& buildNumber, const QString& os,
             const QString& link) {
  return QStringLiteral(
             "    <item>\n"
             "      <title>Solvane %1</title>\n"
             "      <link>%4</link>\n"
             "      <enclosure url=\"%4solvane-%1-%3.tar.gz\" sparkle:os=\"%3\"\n"
             "                 sparkle:version=\"%2\" sparkle:shortVersionString=\"%1\"\n"
             "                 length=\"0\" type=\"application/octet-stream\"/>\n"
             "    </item>\n")
      .arg(shortVersion.toHtmlEscaped(), buildNumber.toHtmlEscaped(), os, link.toHtmlEscaped());
}

}  // namespace

ServiceResponse handleAppcast(ServiceState& state, const ServiceRequest& request) {
  const QString download = state.baseAddress(request) + QStringLiteral("/download/");
  const QString feed =
      QStringLiteral(
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
          "<rss version=\"2.0\" "
          "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
          "  <channel>\n"
          "    <title>Solvane</title>\n"
          "%1%2%3"
          "  </channel>\n"
          "</rss>\n")
          .arg(
              state.offersNewerRelease
                  ? item(nextVersion(), nextBuild(), QStringLiteral("linux"), download)
                  : item(QString::fromUtf8(build::kVersion), QString::fromUtf8(build::kBuildNumber),
                         QStringLiteral("linux"), download),
              item(QStringLiteral("9.0.0"), QStringLiteral("9000"), QStringLiteral("windows"),
                   download),
              item(QStringLiteral("0.0.1"), QStringLiteral("0"), QStringLiteral("linux"),
                   download));
  return ServiceResponse{200, "application/rss+xml; charset=utf-8", feed.toUtf8()};
}

ServiceResponse handleDownloadPage(ServiceState& /*state*/, const ServiceRequest& /*request*/) {
  const QString page = QStringLiteral(
      "<!doctype html><html lang=\"zh-CN\"><meta charset=\"utf-8\"><title>Solvane 下载</title>"
      "<p>这是本地课程服务的下载页面：本地开发时这里没有安装包。</p></html>\n");
  return ServiceResponse{200, "text/html; charset=utf-8", page.toUtf8()};
}

}  // namespace solvane::lesson
