#pragma once

#include "app/account/auth_user.h"
#include "app/account/key_value_file.h"
#include "app/account/preferences.h"
#include "app/account/secret_store.h"
#include "toolkit/core/lifetime.h"
#include "toolkit/core/result.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace solvane::app {

// Everything kept between runs except the whiteboard files: the saved users, the session token
// and each user's preferences. Plain values live in a typed JSON file; the session token and
// the token of every saved user live in the secret store, never in the file.
class LocalStore final {
 public:
  static constexpr const char* kSavedUsersKey = "SAVED_USERS";
  static constexpr const char* kTokenKey = "TOKEN";
  static constexpr const char* kPreferencesKey = "PREFERENCES";
  static constexpr const char* kStoreName = "preferences.json";
  static constexpr const char* kSecretStoreName = "the secret store";

  explicit LocalStore(std::unique_ptr<SecretStore> secrets,
                      QString filePath = KeyValueFile::defaultPath());
  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;

  // "PREFERENCES:<id>".
  static QString preferencesKey(std::int64_t userId);
  // The secret-store key of a saved user's token.
  static QString savedUserTokenKey(std::int64_t userId);

  // Typed access to the file; T is QString or QStringList. None means absent / removes.
  template <class T>
  QCoro::Task<Result<std::optional<T>>> read(QString key);
  template <class T>
  QCoro::Task<VoidResult> write(QString key, std::optional<T> value);

  QCoro::Task<Result<std::vector<AuthUser>>> loadSavedUsers();
  QCoro::Task<VoidResult> upsertSavedUser(AuthUser user);
  QCoro::Task<VoidResult> removeSavedUser(std::int64_t userId);

  QCoro::Task<VoidResult> saveToken(std::optional<QString> token);
  QCoro::Task<Result<std::optional<QString>>> readToken();

  QCoro::Task<Result<std::optional<Preferences>>> readPreferences(std::int64_t userId);
  QCoro::Task<VoidResult> writePreferences(Preferences preferences, std::int64_t userId);

  SecretStore& secrets() { return *secrets_; }
  const QString& filePath() const { return file_.path(); }

 private:
  // One "SAVED_USERS" entry: its raw text as stored, and the user when it decodes.
  struct SavedEntry {
    QString raw;
    std::optional<AuthUser> user;
  };
  Result<std::vector<SavedEntry>> readSavedEntries();
  VoidResult writeSavedEntries(const std::vector<SavedEntry>& entries);

  template <class T>
  Result<std::optional<T>> readNow(const QString& key);
  template <class T>
  VoidResult writeNow(const QString& key, std::optional<T> value);

  std::unique_ptr<SecretStore> secrets_;
  KeyValueFile file_;
  Lifetime lifetime_;
};

}  // namespace solvane::app
