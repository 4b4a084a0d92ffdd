#pragma once

#include "packages/app_update/linux/appcast.h"
#include "packages/app_update/linux/release_version.h"
#include "toolkit/core/url_opener.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace solvane::app_update {

// What a check found.
struct CheckOutcome {
  enum class Kind { upToDate, updateAvailable, failed };
  Kind kind = Kind::failed;
  std::optional<AppcastItem> release;  // with updateAvailable
  QString failure;                     // with failed: why, for the pupil
};

// How an interactive check shows itself. Implementations never block.
class UpdatePrompts {
 public:
  virtual ~UpdatePrompts() = default;
  virtual void showUpToDate(const ReleaseVersion& running) = 0;
  // `openDownloadPage` opens the release's page in the browser when the pupil accepts.
  virtual void offerUpdate(const AppcastItem& release, const ReleaseVersion& running,
                           std::function<void()> openDownloadPage) = 0;
  virtual void showCheckFailed(const QString& reason) = 0;
};

// Checks the update feed for a release newer than the running one. An interactive check shows
// what it found through the prompts and, on request, opens the release's download page in the
// browser; a background check only hands its outcome to the report callback. Nothing is ever
// downloaded or run. The feed must be https (plain http only on this machine, for local
// development), small, and answer in time: no traffic for the transfer timeout, or no whole
// answer by the fetch deadline, fails the check. TLS answers must chain to the trusted
// certificates, once App has named them (the ones REST and the lesson socket trust). A check
// asked for while one runs joins it (an interactive request makes it interactive, so its end is
// shown). Only releases for this platform count. Lives on the GUI thread.
class Updater final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(Updater)

 public:
  static constexpr qint64 kMaxFeedSize = 1024 * 1024;
  static constexpr std::chrono::milliseconds kTransferTimeout{15'000};
  static constexpr std::chrono::milliseconds kFetchDeadline{60'000};

  using FeedAddress = std::function<std::optional<QString>()>;
  // Opens the release's page outside the app; completes with whether it could.
  using UrlOpener = solvane::UrlOpener;
  using Report = std::function<void(const CheckOutcome&)>;

  Updater(ReleaseVersion running, FeedAddress feedAddress, std::unique_ptr<UpdatePrompts> prompts,
          UrlOpener openUrl, QObject* parent = nullptr);
  ~Updater() override;

  // Marks the updater started; it schedules nothing of its own (the app asks for its checks).
  void start() { started_ = true; }
  bool isStarted() const { return started_; }

  void checkForUpdates();              // interactive
  void checkForUpdatesInBackground();  // silent
  bool isChecking() const { return checking_; }

  void setBackgroundReport(Report report) { report_ = std::move(report); }
  void setTransferTimeout(std::chrono::milliseconds timeout) { transferTimeout_ = timeout; }
  void setFetchDeadline(std::chrono::milliseconds deadline) { fetchDeadline_ = deadline; }
  void setPlatform(Platform platform) { platform_ = std::move(platform); }
  // The authorities TLS answers must chain to; Qt's defaults (the system's) until set.
  void setTrustedCertificates(QList<QSslCertificate> certificates) {
    trusted_ = std::move(certificates);
  }

  // Whether `feed` may be fetched: https, or http to a loopback host.
  static bool isAllowedFeedAddress(const QUrl& feed);
  // Whether a release's page found in `feed` may be opened: https, or plain http when the feed
  // itself was plain http on this machine, so a secure feed never sends the pupil to an
  // insecure page.
  static bool isAllowedDownloadPage(const QUrl& page, const QUrl& feed);
  // The feed the last check read.
  const QUrl& lastFeed() const { return lastFeed_; }

 private:
  void requestCheck(bool interactive);
  QCoro::Task<void> runCheck();
  QCoro::Task<CheckOutcome> fetchAndCompare(QUrl feed);
  void finish(const CheckOutcome& outcome);
  QCoro::Task<void> openDownloadPage(AppcastItem release, QUrl feed);

  ReleaseVersion running_;
  FeedAddress feedAddress_;
  std::unique_ptr<UpdatePrompts> prompts_;
  UrlOpener openUrl_;
  Report report_;
  std::chrono::milliseconds transferTimeout_ = kTransferTimeout;
  std::chrono::milliseconds fetchDeadline_ = kFetchDeadline;
  Platform platform_ = Platform::current();
  std::optional<QList<QSslCertificate>> trusted_;
  bool started_ = false;
  bool checking_ = false;
  bool interactive_ = false;
  QUrl lastFeed_;
};

}  // namespace solvane::app_update
