#pragma once

#include "toolkit/crash/crash_outbox.h"
#include "toolkit/crash/envelope.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace solvane::app {

// Sends the crash-report outbox to the project address, one envelope per request over the
// REST client's exchange (a network client per request, the same authorities, inactivity
// timeout and overall deadline), oldest event first, one at a time, off the UI's critical path
// (nothing waits for it). An event leaves the outbox only when the service took it (2xx) or
// refused it for good (another 4xx); an event taken is never sent again. A failed send (no
// answer, 5xx) is retried with a growing pause; 429 waits as long as its Retry-After says.
// A file that is not an event is dropped (logged) and the rest is sent; the outbox is kept
// within its bounds before each round. Lives on the GUI thread.
class CrashReportSender final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(CrashReportSender)

 public:
  using ClientFactory = std::function<std::unique_ptr<QNetworkAccessManager>()>;
  struct Options {
    ClientFactory clientFactory;
    std::optional<QSslConfiguration> tls;
    std::chrono::milliseconds inactivityTimeout{30'000};
    std::chrono::milliseconds deadline{60'000};
    std::chrono::milliseconds firstRetry{5'000};
    std::chrono::milliseconds longestRetry{15 * 60'000};
    QString client;  // "name/version" for the authentication header
  };

  CrashReportSender(crash::ProjectAddress address, crash::CrashOutbox outbox, Options options,
                    QObject* parent = nullptr);
  ~CrashReportSender() override;

  // Sends what waits, now or when a pause under way ends.
  void wake();
  bool isSending() const { return sending_; }
  // Envelopes the service took during this run.
  int sentCount() const { return sent_; }
  // How long the current pause lasts, if one is under way.
  std::optional<std::chrono::milliseconds> pause() const;

 private:
  enum class Outcome { taken, refused, retryLater, rateLimited };
  QCoro::Task<> drain();
  // The event's envelope; none for a file that is not an event (unreadable, not a JSON object,
  // nested too deeply). Never throws.
  std::optional<QByteArray> envelopeFor(const crash::CrashOutbox::Entry& entry) const;
  void retryAfterBackoff();
  QCoro::Task<std::pair<Outcome, std::chrono::milliseconds>> send(QByteArray envelope);
  void pauseFor(std::chrono::milliseconds pause);

  crash::ProjectAddress address_;
  crash::CrashOutbox outbox_;
  Options options_;
  QTimer retry_;
  std::chrono::milliseconds nextBackoff_;
  std::set<QString> taken_;
  bool sending_ = false;
  bool again_ = false;
  int sent_ = 0;
};

// "Retry-After" as seconds or an HTTP date, relative to `now`; none when it does not read.
std::optional<std::chrono::milliseconds> retryAfterOf(const QByteArray& value,
                                                      const QDateTime& now);

}  // namespace solvane::app
