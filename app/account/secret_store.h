#pragma once

#include "toolkit/core/result.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <map>
#include <optional>

namespace solvane::app {

// Where secrets (session tokens) are kept, by key. Reading a key that holds nothing gives none.
class SecretStore {
 public:
  SecretStore() = default;
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;
  virtual ~SecretStore() = default;

  virtual QCoro::Task<Result<std::optional<QString>>> read(QString key) = 0;
  virtual QCoro::Task<VoidResult> write(QString key, QString value) = 0;
  virtual QCoro::Task<VoidResult> remove(QString key) = 0;

  // Whether what is written now lasts only as long as this run, because the place that keeps
  // secrets between runs is not available (never by falling back to a file).
  virtual bool keepsOnlyForThisRun() const { return false; }
};

// Keeps secrets in memory for the life of the object.
class InMemorySecretStore final : public SecretStore {
 public:
  QCoro::Task<Result<std::optional<QString>>> read(QString key) override;
  QCoro::Task<VoidResult> write(QString key, QString value) override;
  QCoro::Task<VoidResult> remove(QString key) override;

  // What is held right now, without waiting.
  std::optional<QString> peek(const QString& key) const;
  const std::map<QString, QString>& entries() const { return values_; }

 private:
  std::map<QString, QString> values_;
};

}  // namespace solvane::app
