/*
 * Runs at most one update check at a time: a request sets flags and spawns a coroutine that vets
 * the feed address, fetches and parses the feed, and compares its newest release with the running
 * version. Failures travel as outcome values, so they reach the same final step as successes,
 * which resets the flags and picks the prompts or the report callback. The coroutines can outlive
 * the updater, so they look at a guard after waiting and before touching members. Opening the
 * download page is a separate coroutine, started from the update prompt.
 */
#include "packages/app_update/linux/updater.h"

#include "toolkit/core/lifetime.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/logging/logger.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace solvane::app_update {
namespace {

logging::Logger& log() { return logging::Logger::get("app_update"); }

CheckOutcome failed(QString reason) {
  return CheckOutcome{CheckOutcome::Kind::failed, std::nullopt, std::move(reason)};
}

bool isLoopbackHost(const QString& host) {
  if (host == QLatin1String("localhost")) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace

Updater::Updater(ReleaseVersion running, FeedAddress feedAddress,
                 std::unique_ptr<UpdatePrompts> prompts, UrlOpener openUrl, QObject* parent)
    : QObject(parent),
      running_(std::move(running)),
      feedAddress_(std::move(feedAddress)),
      prompts_(std::move(prompts)),
      openUrl_(std::move(openUrl)) {}

Updater::~Updater() = default;

bool Updater::isAllowedFeedAddress(const QUrl& feed) {
  if (!feed.isValid() || feed.host().isEmpty()) return false;
  if (feed.scheme() == QLatin1String("https")) return true;
  return feed.scheme() == QLatin1String("http") && isLoopbackHost(feed.host());
}

bool Updater::isAllowedDownloadPage(const QUrl& page, const QUrl& feed) {
  if (page.scheme() == QLatin1String("https")) return true;
  // The feed has already passed isAllowedFeedAddress, so plain http here implies a loopback feed.
  return page.scheme() == QLatin1String("http") && feed.scheme() == QLatin1String("http");
}

void Updater::checkForUpdates() { requestCheck(true); }

void Updater::checkForUpdatesInBackground() { requestCheck(false); }

void Updater::requestCheck(bool interactive) {
  // Merged before the early return, so a joining interactive request counts and a background one
  // never silences a running interactive check.
  interactive_ = interactive_ || interactive;
  if (checking_) return;
  // Set before runCheck is called: the task starts at once and, with a refused address, reaches
  // finish before returning. Setting it afterwards would leave the updater checking for ever.
  checking_ = true;
  crash::spawn(runCheck(), "update check");
}

QCoro::Task<void> Updater::runCheck() {
  const QPointer<Updater> self(this);
  const std::optional<QString> address = feedAddress_ ? feedAddress_() : std::nullopt;
  CheckOutcome outcome;
  if (!address) {
    outcome = failed(QStringLiteral("尚未设置更新地址"));
  } else {
    const QUrl feed(*address, QUrl::StrictMode);
    if (!isAllowedFeedAddress(feed)) {
      outcome = failed(QStringLiteral("更新地址不安全：%1").arg(*address));
    } else {
      lastFeed_ = feed;
      auto fetch = fetchAndCompare(feed);
      outcome = co_await std::move(fetch);
      if (!self) co_return;
    }
  }
  finish(outcome);
}

QCoro::Task<CheckOutcome> Updater::fetchAndCompare(QUrl feed) {
  // A network client of this check's own, released once control is back in the event loop
  // (the check ends inside the reply's signal), so the updater may go meanwhile.
  std::shared_ptr<QNetworkAccessManager> network(
      new QNetworkAccessManager, [](QNetworkAccessManager* n) { n->deleteLater(); });
  // Redirects must keep scheme, host and port, so the address check made on the feed also holds
  // for what is finally fetched.
  network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
  QNetworkRequest request(feed);
  request.setTransferTimeout(static_cast<int>(transferTimeout_.count()));
  request.setRawHeader("Accept", "application/rss+xml, application/xml, text/xml");
  if (trusted_) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(*trusted_);
    request.setSslConfiguration(tls);
  }
  // The manager owns the reply and the reply owns the timer, so releasing the manager ends them
  // all.
  QNetworkReply* reply = network->get(request);
  // However slowly the feed trickles in, the whole answer comes by the deadline.
  auto pastDeadline = std::make_shared<bool>(false);
  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  connect(deadline, &QTimer::timeout, reply, [reply, pastDeadline] {
    *pastDeadline = true;
    // The flag is set first because abort emits finished and can resume the waiting coroutine
    // inside this call.
    reply->abort();
  });
  deadline->start(fetchDeadline_);
  // A feed is a small text; a body that is announced or grows larger is cut off unread.
  auto tooLarge = std::make_shared<bool>(false);
  const auto cutOffWhen = [reply, tooLarge](bool oversized) {
    if (!oversized || *tooLarge) return;
    *tooLarge = true;
    reply->abort();
  };
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cutOffWhen] {
    // A missing length reads as 0 and passes here; the readyRead check then catches the body as it
    // grows.
    cutOffWhen(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxFeedSize);
  });
  // Nothing is read before the end, so the bytes available are the whole body so far.
  connect(reply, &QNetworkReply::readyRead, reply,
          [reply, cutOffWhen] { cutOffWhen(reply->bytesAvailable() > kMaxFeedSize); });
  const QPointer<Updater> self(this);
  co_await reply;
  if (!self) co_return failed({});

  // Tested before the error code, since this abort also yields OperationCanceledError and would be
  // reported as a timeout.
  if (*tooLarge) co_return failed(QStringLiteral("更新信息过大"));
  // Without an HTTP response the attribute converts to 0, which fails the range test below.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
    const bool timedOut = *pastDeadline || reply->error() == QNetworkReply::OperationCanceledError;
    const QString reason = timedOut ? QStringLiteral("连接超时") : reply->errorString();
    log().warning("The update feed could not be read: " + reason.toStdString());
    co_return failed(QStringLiteral("无法获取更新信息：%1").arg(reason));
  }
  const Result<std::vector<AppcastItem>> items = readAppcast(reply->readAll());
  if (items.isError()) {
    log().warning("The update feed is malformed", items.error());
    co_return failed(QStringLiteral("更新信息格式错误"));
  }
  const std::optional<AppcastItem> newest = newestItem(items.value(), platform_);
  if (newest && newest->version.isNewerThan(running_)) {
    co_return CheckOutcome{CheckOutcome::Kind::updateAvailable, newest, {}};
  }
  co_return CheckOutcome{CheckOutcome::Kind::upToDate, std::nullopt, {}};
}

void Updater::finish(const CheckOutcome& outcome) {
  const bool interactive = interactive_;
  // Both flags are cleared before any callback runs, so a callback may request a new check at
  // once.
  checking_ = false;
  interactive_ = false;
  if (!interactive) {
    if (outcome.kind == CheckOutcome::Kind::failed) {
      log().info("Background update check failed: " + outcome.failure.toStdString());
    }
    if (report_) report_(outcome);
    return;
  }
  switch (outcome.kind) {
    case CheckOutcome::Kind::upToDate: prompts_->showUpToDate(running_); break;
    case CheckOutcome::Kind::updateAvailable: {
      // Copied because the prompt may be answered after the outcome is gone and after a later
      // check has replaced lastFeed_.
      const AppcastItem release = *outcome.release;
      const QUrl feed = lastFeed_;
      QPointer<Updater> self(this);
      prompts_->offerUpdate(release, running_, [self, release, feed] {
        if (self) crash::spawn(self->openDownloadPage(release, feed), "the download page");
      });
      break;
    }
    case CheckOutcome::Kind::failed: prompts_->showCheckFailed(outcome.failure); break;
  }
}

QCoro::Task<void> Updater::openDownloadPage(AppcastItem release, QUrl feed) {
  const QUrl page = release.downloadPage;
  if (!isAllowedDownloadPage(page, feed)) {
    log().warning("Refused to open the download page " + page.toString().toStdString());
    prompts_->showCheckFailed(QStringLiteral("下载地址不安全：%1").arg(page.toString()));
    co_return;
  }
  bool opened = false;
  if (openUrl_) {
    auto opening = guard(this, openUrl_(page));
    const auto answer = co_await opening;
    // Nobody is left to tell once the updater has gone.
    if (!answer) co_return;
    opened = *answer;
  }
  // A missing opener and an opener that answers false both end here.
  if (!opened) {
    prompts_->showCheckFailed(QStringLiteral("无法打开下载页面：%1").arg(page.toString()));
  }
}

}  // namespace solvane::app_update
