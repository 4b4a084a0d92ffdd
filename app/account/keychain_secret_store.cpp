#include "app/account/keychain_secret_store.h"

#include "toolkit/core/work_in_flight.h"
#include "toolkit/logging/app_logger.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>

namespace solvane::app {
namespace {

// Jobs finish inside their own signal; they are released once control is back in the loop.
struct JobDeleter {
  void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <class J>
using JobPtr = std::unique_ptr<J, JobDeleter>;

template <class J>
JobPtr<J> makeJob(const QString& service, const QString& key) {
  JobPtr<J> job(new J(service));
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

// The errors that mean "no usable Secret Service" rather than "this entry".
bool serviceUnavailable(QKeychain::Error error) {
  switch (error) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::OtherError: return true;
    default: return false;
  }
}

// Starts `job` and waits until it finishes; answers whether the store that made it is still
// there. Quitting lets the job finish (a token saved or removed as the program quits still
// reaches the keyring).
QCoro::Task<bool> runJob(QKeychain::Job& job, Lifetime::Watch store) {
  const WorkInFlight::Token working;
  job.start();
  co_await qCoro(&job, &QKeychain::Job::finished);
  co_return !store.ended();
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : service_(std::move(service)) {}

KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::fallBackToMemory(const QString& reason) {
  if (inMemoryOnly_) return;
  inMemoryOnly_ = true;
  logging::appLogger().warning("No Secret Service available (" + reason.toStdString() +
                               "); the session token is kept in memory only for this run");
}

QCoro::Task<Result<std::optional<QString>>> KeychainSecretStore::read(QString key) {
  using R = Result<std::optional<QString>>;
  if (auto it = known_.find(key); it != known_.end()) co_return R::ok(it->second);
  if (inMemoryOnly_) co_return R::ok(std::nullopt);

  auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
  if (!co_await runJob(*job, lifetime_.watch()))
    co_return R::error(makeError("StateError", "secret store closed"));

  const QKeychain::Error error = job->error();
  if (error == QKeychain::NoError) {
    known_[key] = job->textData();
    inKeyring_.insert(key);
    co_return R::ok(job->textData());
  }
  if (error == QKeychain::EntryNotFound) {
    known_[key] = std::nullopt;
    co_return R::ok(std::nullopt);
  }
  if (serviceUnavailable(error)) {
    fallBackToMemory(job->errorString());
    co_return R::ok(known_.count(key) ? known_[key] : std::nullopt);
  }
  co_return R::error(makeError("SecretStoreError", job->errorString().toStdString()));
}

QCoro::Task<VoidResult> KeychainSecretStore::write(QString key, QString value) {
  known_[key] = value;
  if (inMemoryOnly_) co_return VoidResult::ok();

  auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
  job->setTextData(value);
  if (!co_await runJob(*job, lifetime_.watch()))
    co_return VoidResult::error(makeError("StateError", "secret store closed"));

  const QKeychain::Error error = job->error();
  if (error == QKeychain::NoError) {
    inKeyring_.insert(key);
    co_return VoidResult::ok();
  }
  if (serviceUnavailable(error)) {
    fallBackToMemory(job->errorString());
    co_return VoidResult::ok();
  }
  co_return VoidResult::error(makeError("SecretStoreError", job->errorString().toStdString()));
}

QCoro::Task<VoidResult> KeychainSecretStore::remove(QString key) {
  known_[key] = std::nullopt;
  // A secret this run saw in the keyring must really go, even after the service went away:
  // otherwise the next start would bring back a session the pupil ended.
  if (inMemoryOnly_ && !inKeyring_.count(key)) co_return VoidResult::ok();

  auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
  if (!co_await runJob(*job, lifetime_.watch()))
    co_return VoidResult::error(makeError("StateError", "secret store closed"));

  const QKeychain::Error error = job->error();
  if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) {
    inKeyring_.erase(key);
    co_return VoidResult::ok();
  }
  if (serviceUnavailable(error)) {
    fallBackToMemory(job->errorString());
    if (!inKeyring_.count(key)) co_return VoidResult::ok();
  }
  co_return VoidResult::error(
      makeError("SecretStoreError",
                "the stored secret could not be removed: " + job->errorString().toStdString()));
}

}  // namespace solvane::app
