#pragma once

#include "app/account/secret_store.h"
#include "toolkit/core/lifetime.h"

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace solvane::app {

// Secrets in the desktop's Secret Service. When no Secret Service answers, the store keeps
// secrets in memory for the rest of the run (so a session still works) and says so once in
// the log; it never falls back to a plain-text file.
class KeychainSecretStore final : public SecretStore {
 public:
  static constexpr const char* kDefaultService = "Solvane";

  explicit KeychainSecretStore(QString service = QString::fromLatin1(kDefaultService));
  ~KeychainSecretStore() override;

  QCoro::Task<Result<std::optional<QString>>> read(QString key) override;
  QCoro::Task<VoidResult> write(QString key, QString value) override;
  QCoro::Task<VoidResult> remove(QString key) override;

  // Whether the store has given up on the Secret Service for this run.
  bool inMemoryOnly() const { return inMemoryOnly_; }
  bool keepsOnlyForThisRun() const override { return inMemoryOnly_; }

 private:
  void fallBackToMemory(const QString& reason);

  QString service_;
  bool inMemoryOnly_ = false;
  // Values known this run; none marks a key known to hold nothing.
  std::map<QString, std::optional<QString>> known_;
  // Keys this run has read from or written to the keyring and not removed since.
  std::set<QString> inKeyring_;
  Lifetime lifetime_;
};

}  // namespace solvane::app
