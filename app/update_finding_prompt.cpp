/*
 * Puts a pending update finding in front of the user as an alert over the page. A QObject parented
 * to the page reacts to signals from the update service and the page, and one check decides
 * whether to act on either. When it passes, the finding is taken from the service and handed to a
 * coroutine, which words the alert, awaits the answer and may open the download address.
 */
#include "app/update_finding_prompt.h"

#include "app/classroom/screen/classroom_page.h"
#include "app/ui/alert.h"
#include "packages/app_update/client/app_update_service.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"

#include <QPointer>

namespace solvane::app {
namespace {

using app_update::client::AppUpdateEvent;
using app_update::client::AppUpdateService;

// Watches the page and the service; shows the finding at the first quiet moment.
class UpdateFindingPrompt final : public QObject {
 public:
  UpdateFindingPrompt(ClassRoomPage& page, AppUpdateService& updates, QString running,
                      UrlOpener openUrl)
      : QObject(&page),
        page_(&page),
        updates_(&updates),
        running_(std::move(running)),
        openUrl_(std::move(openUrl)) {
    connect(&updates, &AppUpdateService::findingPending, this, &UpdateFindingPrompt::offer);
    connect(&page, &ClassRoomPage::quietChanged, this, &UpdateFindingPrompt::offer);
    offer();  // a finding may already wait from an earlier page of this run
  }

 private:
  void offer() {
    // Returning before the take leaves the finding with the service, so a later signal from either
    // side can try again.
    if (!page_ || !updates_ || !updates_->hasPendingFinding() || !page_->isQuiet()) return;
    const std::optional<AppUpdateEvent> finding = updates_->takePendingFinding();
    if (!finding) return;
    crash::spawn(show(page_, *finding, running_, openUrl_), "update finding");
  }

  // Static, with every argument held by value, so nothing after an await depends on the prompt
  // object still existing.
  static QCoro::Task<> show(QPointer<ClassRoomPage> page, AppUpdateEvent finding, QString running,
                            UrlOpener openUrl) {
    if (!page) co_return;
    // The version wins over the build number: with no version and build "340", the text reads
    // "v340".
    const QString release = finding.version.value_or(finding.buildNumber.value_or(QString()));
    const QUrl download(finding.downloadUrl.value_or(QString()), QUrl::StrictMode);
    // An address without a scheme, such as "downloads/app", is relative, so the alert then only
    // informs.
    const bool canOpen = download.isValid() && !download.isRelative();
    AlertOptions options;
    if (canOpen) {
      options.message = UpdateFindingTexts::offer(release, running);
      options.confirmText = UpdateFindingTexts::download();
      options.cancelText = UpdateFindingTexts::later();
    } else {
      options.message = UpdateFindingTexts::found(release, running);
    }
    const std::optional<bool> answer =
        co_await showAlert(page, UpdateFindingTexts::title(), std::move(options));
    // No answer and a refusal both end here, as does confirming an alert that offered no download.
    if (answer != true || !canOpen) co_return;
    if (!openUrl) co_return;
    auto opening = openUrl(download);
    if (!co_await opening) {
      logging::appLogger().warning("The download page could not be opened: " +
                                   download.toString().toStdString());
    }
  }

  QPointer<ClassRoomPage> page_;
  QPointer<AppUpdateService> updates_;
  QString running_;
  UrlOpener openUrl_;
};

}  // namespace

QString UpdateFindingTexts::offer(const QString& release, const QString& running) {
  // Both values go in with one call, so a "%2" inside the release text is not itself replaced.
  return QStringLiteral("发现新版本 v%1\n当前版本 v%2，是否前往下载页面？").arg(release, running);
}

QString UpdateFindingTexts::found(const QString& release, const QString& running) {
  return QStringLiteral("发现新版本 v%1\n当前版本 v%2").arg(release, running);
}

void offerUpdateFindings(ClassRoomPage& page, AppUpdateService& updates, QString runningVersion,
                         UrlOpener openUrl) {
  new UpdateFindingPrompt(page, updates, std::move(runningVersion), std::move(openUrl));
}

}  // namespace solvane::app
