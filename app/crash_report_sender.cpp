/*
 * Sends stored crash events one at a time over HTTP and removes each from the outbox once the
 * service has taken or refused it. wake() starts the drain() coroutine or, while one is running,
 * asks it for another round. drain() turns entries into envelopes, and send() reduces each reply
 * to an outcome. A rate limit or a passing failure leaves the event stored, ends the drain and
 * starts the retry timer, whose timeout calls wake() again. The sending_ flag keeps drains from
 * overlapping, and an active timer keeps a new one from starting.
 */
#include "app/crash_report_sender.h"

#include "toolkit/core/json_reader.h"
#include "toolkit/core/lifetime.h"
#include "toolkit/core/work_in_flight.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"

#include <QDateTime>
#include <QLocale>
#include <QNetworkReply>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

#include <nlohmann/json.hpp>

namespace solvane::app {
namespace {

using std::chrono::milliseconds;

logging::AppLogger& log() { return logging::appLogger(); }

// Wraps the wait for a reply in a task, the form in which send() passes it to guard().
QCoro::Task<> finishing(QNetworkReply* reply) { co_await reply; }

}  // namespace

// Accepts both forms of Retry-After, a number of seconds or an HTTP date, and limits the pause to
// one day. Anything else, including a negative number, gives nullopt.
std::optional<milliseconds> retryAfterOf(const QByteArray& value, const QDateTime& now) {
  const QByteArray trimmed = value.trimmed();
  bool isNumber = false;
  const qint64 seconds = trimmed.toLongLong(&isNumber);
  // Capped before the multiplication, so a huge number cannot overflow: "120" gives 120,000 ms and
  // "999999" gives 86,400,000 ms.
  if (isNumber && seconds >= 0) return milliseconds(std::min<qint64>(seconds, 24 * 3600) * 1000);
  // The C locale reads the English day and month names whatever the user's language is.
  const QDateTime at = QLocale::c().toDateTime(QString::fromLatin1(trimmed),
                                               QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
  if (!at.isValid()) return std::nullopt;
  QDateTime utc = at;
  // 'GMT' is only literal text in the pattern, so the parsed time counts as local. This relabels
  // the same clock reading as UTC without shifting it; otherwise the pause would be off by the
  // zone's offset.
  utc.setTimeSpec(Qt::UTC);
  // A date already past gives 0; one 90 seconds ahead gives 90,000 ms.
  return milliseconds(std::clamp<qint64>(now.msecsTo(utc), 0, 24 * 3600 * 1000));
}

CrashReportSender::CrashReportSender(crash::ProjectAddress address, crash::CrashOutbox outbox,
                                     Options options, QObject* parent)
    : QObject(parent),
      address_(std::move(address)),
      outbox_(std::move(outbox)),
      options_(std::move(options)),
      nextBackoff_(options_.firstRetry) {
  retry_.setSingleShot(true);
  // The pause a service asked for (Retry-After) is never cut short.
  retry_.setTimerType(Qt::PreciseTimer);
  connect(&retry_, &QTimer::timeout, this, &CrashReportSender::wake);
}

CrashReportSender::~CrashReportSender() = default;

std::optional<milliseconds> CrashReportSender::pause() const {
  if (!retry_.isActive()) return std::nullopt;
  return milliseconds(retry_.remainingTime());
}

void CrashReportSender::wake() {
  if (retry_.isActive()) return;  // the pause ends first
  if (sending_) {
    again_ = true;
    return;
  }
  // Set before drain() is called, because a QCoro task runs at once up to its first suspension and
  // may already have cleared the flag on return. Setting it afterwards would leave the sender
  // marked busy for good.
  sending_ = true;
  crash::spawn(drain(), "send the crash reports");
}

void CrashReportSender::pauseFor(milliseconds pause) { retry_.start(pause); }

// Any nullopt from here, whether the event is missing, malformed or threw while being read, makes
// drain() drop the entry.
std::optional<QByteArray> CrashReportSender::envelopeFor(
    const crash::CrashOutbox::Entry& entry) const {
  try {
    const std::optional<QByteArray> text = outbox_.read(entry);
    if (!text) return std::nullopt;
    // Read with the nesting bounded: copying and printing the event recurse once per level.
    auto event =
        readJson(std::string_view(text->constData(), static_cast<std::size_t>(text->size())),
                 crash::kMaxEventNesting);
    if (!event.isOk() || !event.value().is_object()) return std::nullopt;
    return crash::envelopeOf(event.value(), address_,
                             QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
  } catch (const std::exception& error) {
    log().warning("Crash-report outbox: the event " + entry.id.toStdString() +
                  " could not be read: " + error.what());
    return std::nullopt;
  }
}

QCoro::Task<> CrashReportSender::drain() {
  const QPointer<CrashReportSender> alive(this);
  std::optional<std::string> failure;
  try {
    do {
      // Cleared before the outbox is listed, so a wake() during the round sets it again and earns
      // another pass. Clearing it after the round would lose that request.
      again_ = false;
      // Events left from earlier runs are kept within the bounds before any is sent.
      outbox_.enforceBounds();
      for (const crash::CrashOutbox::Entry& entry : outbox_.pending()) {
        if (taken_.count(entry.id) != 0) {  // taken, but its file would not go: never again
          outbox_.remove(entry);
          continue;
        }
        const std::optional<QByteArray> envelope = envelopeFor(entry);
        if (!envelope) {
          log().warning("Crash-report outbox: dropped the unreadable event " +
                        entry.id.toStdString());
          outbox_.remove(entry);
          continue;
        }
        auto sending = send(*envelope);
        const auto [outcome, pause] = co_await std::move(sending);
        // The sender may have been destroyed during the wait, so no member may be touched before
        // this check.
        if (!alive) co_return;
        switch (outcome) {
          case Outcome::taken:
            taken_.insert(entry.id);
            ++sent_;
            // A delivery ends the run of failures, so the next backoff starts again from the
            // shortest pause.
            nextBackoff_ = options_.firstRetry;
            outbox_.remove(entry);
            break;
          case Outcome::refused:
            log().warning("The crash-report service refused the event " + entry.id.toStdString());
            outbox_.remove(entry);
            break;
          case Outcome::rateLimited:
            // The early return skips the reset at the end of the function. With the flag left set,
            // later wakes would only set again_ and nothing more would be sent.
            sending_ = false;
            pauseFor(pause);
            co_return;
          case Outcome::retryLater:
            sending_ = false;
            retryAfterBackoff();
            co_return;
        }
      }
    } while (again_);
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown exception";
  }
  if (!alive) co_return;
  sending_ = false;
  if (failure) {
    // Logged, not reported: a report of it would wake this drain again into the same failure.
    log().error("Sending the crash reports failed: " + *failure);
    retryAfterBackoff();
  }
}

void CrashReportSender::retryAfterBackoff() {
  // Uses the current step, then doubles it for next time: a first retry of 30 s with a longest of
  // 100 s gives 30, 60, 100, 100.
  pauseFor(nextBackoff_);
  nextBackoff_ = std::min(nextBackoff_ * 2, options_.longestRetry);
}

QCoro::Task<std::pair<CrashReportSender::Outcome, milliseconds>> CrashReportSender::send(
    QByteArray envelope) {
  const WorkInFlight::Token working;
  // Deletion is deferred to the event loop because this coroutine may be resumed from within a
  // signal of the reply, which the manager owns.
  std::shared_ptr<QNetworkAccessManager> network(
      options_.clientFactory ? options_.clientFactory().release() : new QNetworkAccessManager,
      [](QNetworkAccessManager* n) { n->deleteLater(); });
  QNetworkRequest request(address_.envelopeUrl());
  request.setRawHeader("Content-Type", "application/x-sentry-envelope");
  request.setRawHeader(crash::ProjectAddress::kAuthHeader,
                       address_.authHeaderValue(options_.client));
  // This limit covers only silence: each bit of progress restarts it. The deadline timer below
  // bounds the whole exchange, so a reply that trickles in cannot hold the drain indefinitely.
  request.setTransferTimeout(static_cast<int>(options_.inactivityTimeout.count()));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::SameOriginRedirectPolicy);
  if (options_.tls) request.setSslConfiguration(*options_.tls);
  QNetworkReply* reply = network->post(request, envelope);
  // Being a child of the reply, the timer goes with it and cannot fire on a deleted one. abort()
  // makes the reply finish, which ends the wait below.
  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  deadline->setTimerType(Qt::PreciseTimer);
  connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
  deadline->start(options_.deadline);
  // The reply goes with `network`, which this frame holds; the sender may go meanwhile.
  auto answering = guard(this, finishing(reply));
  // No member is used on this path, as the sender may be gone; drain() checks that for itself
  // before it acts on the outcome.
  if (!co_await answering) co_return std::pair{Outcome::retryLater, milliseconds(0)};
  // Without an HTTP answer, as after a failed connection, the attribute is empty and the status is
  // 0, which falls through to retryLater.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status >= 200 && status <= 299) co_return std::pair{Outcome::taken, milliseconds(0)};
  if (status == 429) {
    const auto wait =
        retryAfterOf(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
    co_return std::pair{Outcome::rateLimited, wait.value_or(options_.firstRetry)};
  }
  // Repeating a request the service rejects would not help, so the event is given up. 408 is a
  // timeout and is retried, as are 5xx answers; 429 was handled above.
  if (status >= 400 && status <= 499 && status != 408) {
    co_return std::pair{Outcome::refused, milliseconds(0)};
  }
  log().info("Crash reports not sent for now: " +
             (status ? "status " + std::to_string(status) : reply->errorString().toStdString()));
  co_return std::pair{Outcome::retryLater, milliseconds(0)};
}

}  // namespace solvane::app
