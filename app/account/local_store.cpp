/*
 * Splits what is kept between runs over two places: typed values go to a JSON file through file_,
 * tokens go to the secret store. File access passes through readNow and writeNow, which never
 * suspend; the coroutines suspend only while they wait for the secret store. A saved user is
 * stored in two halves, the record without its token in a list in the file and the token under a
 * key of its own, and loadSavedUsers joins them again. Changes to a saved user write the file
 * first and touch the secret only once that succeeded.
 */
#include "app/account/local_store.h"

#include "app/account/json_fields.h"
#include "toolkit/logging/app_logger.h"

namespace solvane::app {
namespace {

using logging::appLogger;

// Any T other than QStringList is called a String, which fits because only these two types are
// instantiated below.
template <class T>
std::string storeTypeName() {
  if constexpr (std::is_same_v<T, QStringList>) {
    return "List<String>";
  } else {
    return "String";
  }
}

// The value as a log line may show it: secrets and saved users are never printed.
template <class T>
std::string loggedValue(const QString& key, const std::optional<T>& value) {
  if (!value) return "null";
  // readNow and writeNow refuse this key before they format a value, so this is a second barrier.
  if (key == QLatin1String(LocalStore::kTokenKey)) return "<redacted>";
  if constexpr (std::is_same_v<T, QStringList>) {
    if (key == QLatin1String(LocalStore::kSavedUsersKey)) {
      // Only the count is shown: three entries print as "<3 saved users, redacted>".
      return QStringLiteral("<%1 saved users, redacted>").arg(value->size()).toStdString();
    }
    return QStringLiteral("[%1]").arg(value->join(QStringLiteral(", "))).toStdString();
  } else {
    return value->toStdString();
  }
}

AppErrorPtr secretKeyError(const QString& key) {
  return makeError("ArgumentError",
                   key.toStdString() + " is kept in the secret store, not in the preferences file");
}

}  // namespace

LocalStore::LocalStore(std::unique_ptr<SecretStore> secrets, QString filePath)
    : secrets_(std::move(secrets)), file_(std::move(filePath)) {}

QString LocalStore::preferencesKey(std::int64_t userId) {
  return QString::fromLatin1(kPreferencesKey) + QLatin1Char(':') + QString::number(userId);
}

// User 42 gives "SAVED_USERS:42". It shares its prefix with the list's key but is used in the
// secret store, so the two do not meet.
QString LocalStore::savedUserTokenKey(std::int64_t userId) {
  return QString::fromLatin1(kSavedUsersKey) + QLatin1Char(':') + QString::number(userId);
}

// Tells three outcomes apart: an error, ok with none for an absent key, and ok with the value.
template <class T>
Result<std::optional<T>> LocalStore::readNow(const QString& key) {
  using R = Result<std::optional<T>>;
  const std::string what = storeTypeName<T>() + " from " + kStoreName + ": " + key.toStdString();
  if (key == QLatin1String(kTokenKey)) {
    R failure = R::error(secretKeyError(key));
    appLogger().warning("Failed to get " + what, failure.error());
    return failure;
  }
  auto stored = file_.read(key);
  if (!stored) {
    appLogger().warning("Failed to get " + what, stored.error());
    return R::error(stored.error());
  }
  std::optional<T> value;
  if (stored.value()) {
    // get_if yields null when the key holds the other type, so asking for a QString where a list
    // is stored ends in a TypeError instead of a conversion.
    const auto* typed = std::get_if<T>(&*stored.value());
    if (!typed) {
      R failure = R::error(
          makeError("TypeError", key.toStdString() + " does not hold a " + storeTypeName<T>()));
      appLogger().warning("Failed to get " + what, failure.error());
      return failure;
    }
    value = *typed;
  }
  appLogger().debug("Retrieved " + what + " = " + loggedValue(key, value));
  return R::ok(std::move(value));
}

// None travels on to KeyValueFile::write as none, which removes the key.
template <class T>
VoidResult LocalStore::writeNow(const QString& key, std::optional<T> value) {
  const std::string what = storeTypeName<T>() + " to " + kStoreName + ": " + key.toStdString();
  if (key == QLatin1String(kTokenKey)) {
    VoidResult failure = VoidResult::error(secretKeyError(key));
    appLogger().warning("Failed to save " + what, failure.error());
    return failure;
  }
  // Formatted now because the value is moved into the file's variant below, while the last log
  // line still needs its text.
  const std::string shown = loggedValue(key, value);
  if (value) {
    appLogger().debug("Saving " + what + " = " + shown);
  } else {
    appLogger().debug("Removing " + storeTypeName<T>() + " from " + kStoreName + ": " +
                      key.toStdString());
  }
  std::optional<KeyValueFile::Value> stored;
  if (value) stored = KeyValueFile::Value(std::move(*value));
  // A failed write leaves the file store as it was, so the error can be returned with nothing to
  // undo.
  VoidResult result = file_.write(key, std::move(stored));
  if (!result) {
    appLogger().warning("Failed to save " + what, result.error());
    return result;
  }
  appLogger().debug("Saved " + what + " = " + shown);
  return result;
}

// There is no co_await in the body, so the whole file access runs in one go.
template <class T>
QCoro::Task<Result<std::optional<T>>> LocalStore::read(QString key) {
  co_return readNow<T>(key);
}

template <class T>
QCoro::Task<VoidResult> LocalStore::write(QString key, std::optional<T> value) {
  co_return writeNow<T>(key, std::move(value));
}

// The template bodies live in this source file, so other files can link only against the types
// listed here. A further T would also need a place in KeyValueFile::Value and a name in
// storeTypeName.
template QCoro::Task<Result<std::optional<QString>>> LocalStore::read<QString>(QString);
template QCoro::Task<Result<std::optional<QStringList>>> LocalStore::read<QStringList>(QString);
template QCoro::Task<VoidResult> LocalStore::write<QString>(QString, std::optional<QString>);
template QCoro::Task<VoidResult> LocalStore::write<QStringList>(QString,
                                                                std::optional<QStringList>);

Result<std::vector<LocalStore::SavedEntry>> LocalStore::readSavedEntries() {
  using R = Result<std::vector<SavedEntry>>;
  auto stored = readNow<QStringList>(QString::fromLatin1(kSavedUsersKey));
  if (!stored) return R::error(stored.error());
  std::vector<SavedEntry> entries;
  // An absent key counts as an empty list, so a first run is not an error.
  const QStringList texts = stored.value().value_or(QStringList{});
  for (qsizetype i = 0; i < texts.size(); ++i) {
    SavedEntry entry{texts[i], std::nullopt};
    auto user = json::readRecord<AuthUser>([&] {
      auto decoded = AuthUser::fromJson(json::parse(texts[i].toStdString()));
      // The lambda has to return a plain AuthUser, so a failed Result is turned into a throw.
      if (!decoded) throw json::ReadError("FormatException", decoded.error()->toString());
      return std::move(decoded).value();
    });
    if (user) {
      entry.user = std::move(user).value();
    } else {
      // One bad entry must not lock every saved user out; it stays stored as it is.
      appLogger().warning(
          "Skipping saved user entry " + std::to_string(i) + " that does not decode", user.error());
    }
    // Added whether or not it decoded, which keeps the stored order and lets writeSavedEntries put
    // an undecoded text back.
    entries.push_back(std::move(entry));
  }
  return R::ok(std::move(entries));
}

// The raw text is used only for entries without a user; the others are encoded afresh. An empty
// vector stores an empty list and does not remove the key.
VoidResult LocalStore::writeSavedEntries(const std::vector<SavedEntry>& entries) {
  QStringList texts;
  for (const SavedEntry& entry : entries) {
    if (!entry.user) {
      texts.append(entry.raw);
      continue;
    }
    AuthUser stored = *entry.user;
    stored.token.clear();  // the token lives in the secret store
    texts.append(QString::fromStdString(json::dump(stored.toJson())));
  }
  return writeNow<QStringList>(QString::fromLatin1(kSavedUsersKey), texts);
}

QCoro::Task<Result<std::vector<AuthUser>>> LocalStore::loadSavedUsers() {
  using R = Result<std::vector<AuthUser>>;
  auto entries = readSavedEntries();
  if (!entries) co_return R::error(entries.error());
  std::vector<AuthUser> users;
  for (const SavedEntry& entry : entries.value()) {
    // Undecoded entries are left out of the answer but remain in the file.
    if (entry.user) users.push_back(*entry.user);
  }
  // The watch and the plain pointer are taken before the first suspension, since this object may
  // be gone when the coroutine resumes.
  const Lifetime::Watch alive = lifetime_.watch();
  SecretStore* secrets = secrets_.get();
  for (AuthUser& user : users) {
    auto token = co_await secrets->read(savedUserTokenKey(user.id));
    // Must come before the next round of the loop: the secret store belongs to this object and
    // goes away with it.
    if (alive.ended()) co_return R::error(makeError("StateError", "local store closed"));
    if (!token) {
      // One unreadable token does not fail the load. If the second of three reads fails, all three
      // users are still returned, the second without a token from the secret store.
      appLogger().warning("Failed to read the token of saved user " + std::to_string(user.id),
                          token.error());
    } else if (token.value()) {
      user.token = *token.value();
    }
  }
  co_return R::ok(std::move(users));
}

QCoro::Task<VoidResult> LocalStore::upsertSavedUser(AuthUser user) {
  // The file's read-modify-write runs without a suspension, so overlapping calls cannot lose
  // each other's entries.
  auto entries = readSavedEntries();
  if (!entries) co_return VoidResult::error(entries.error());
  std::vector<SavedEntry> list = std::move(entries).value();
  // Entries that did not decode have no id to compare, so they are never matched or replaced.
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const SavedEntry& e) { return e.user && e.user->id == user.id; });
  if (it != list.end()) {
    // Replacing in place keeps the user's position in the list; the old raw text is ignored from
    // now on because user is set.
    it->user = user;
  } else {
    list.push_back(SavedEntry{QString(), user});
  }
  VoidResult written = writeSavedEntries(list);
  if (!written) co_return written;

  const Lifetime::Watch alive = lifetime_.watch();
  SecretStore* secrets = secrets_.get();
  VoidResult secret = VoidResult::ok();
  // An empty token deletes the stored one; otherwise the next loadSavedUsers would attach the old
  // token to this user again.
  if (user.token.isEmpty()) {
    secret = co_await secrets->remove(savedUserTokenKey(user.id));
  } else {
    secret = co_await secrets->write(savedUserTokenKey(user.id), user.token);
  }
  // The list is already written here, so a failure leaves the user saved and is reported to the
  // caller. Only the log line depends on the store still being there.
  if (!secret && !alive.ended()) {
    appLogger().warning("Failed to keep the token of saved user " + std::to_string(user.id) +
                            " in " + LocalStore::kSecretStoreName,
                        secret.error());
  }
  co_return secret;
}

QCoro::Task<VoidResult> LocalStore::removeSavedUser(std::int64_t userId) {
  auto entries = readSavedEntries();
  if (!entries) co_return VoidResult::error(entries.error());
  std::vector<SavedEntry> list = std::move(entries).value();
  // An unknown id erases nothing, yet the secret is still removed below. Calling again after a
  // failed token removal therefore retries it, although the entry has already left the list.
  std::erase_if(list, [&](const SavedEntry& e) { return e.user && e.user->id == userId; });
  VoidResult written = writeSavedEntries(list);
  if (!written) co_return written;

  const Lifetime::Watch alive = lifetime_.watch();
  SecretStore* secrets = secrets_.get();
  VoidResult secret = co_await secrets->remove(savedUserTokenKey(userId));
  if (!secret && !alive.ended()) {
    appLogger().warning("Failed to remove the token of saved user " + std::to_string(userId) +
                            " from " + LocalStore::kSecretStoreName,
                        secret.error());
  }
  co_return secret;
}

// None removes the token. What is used after the wait is local to the coroutine or a static
// constant, not a member of this object.
QCoro::Task<VoidResult> LocalStore::saveToken(std::optional<QString> token) {
  const std::string what =
      std::string("String to ") + LocalStore::kSecretStoreName + ": " + kTokenKey;
  const Lifetime::Watch alive = lifetime_.watch();
  SecretStore* secrets = secrets_.get();
  if (token) {
    appLogger().debug("Saving " + what + " = <redacted>");
  } else {
    appLogger().debug(std::string("Removing String from ") + LocalStore::kSecretStoreName + ": " +
                      kTokenKey);
  }
  VoidResult result = VoidResult::ok();
  if (token) {
    result = co_await secrets->write(QString::fromLatin1(kTokenKey), *token);
  } else {
    result = co_await secrets->remove(QString::fromLatin1(kTokenKey));
  }
  if (!result) {
    appLogger().warning("Failed to save " + what, result.error());
  } else if (!alive.ended()) {
    appLogger().debug("Saved " + what + " = " + (token ? "<redacted>" : "null"));
  }
  co_return result;
}

QCoro::Task<Result<std::optional<QString>>> LocalStore::readToken() {
  const std::string what =
      std::string("String from ") + LocalStore::kSecretStoreName + ": " + kTokenKey;
  // secrets_ is read before the suspension; afterwards only locals are used.
  auto result = co_await secrets_->read(QString::fromLatin1(kTokenKey));
  if (!result) {
    appLogger().warning("Failed to get " + what, result.error());
  } else {
    appLogger().debug("Retrieved " + what + " = " + (result.value() ? "<redacted>" : "null"));
  }
  co_return result;
}

QCoro::Task<Result<std::optional<Preferences>>> LocalStore::readPreferences(std::int64_t userId) {
  using R = Result<std::optional<Preferences>>;
  auto text = readNow<QString>(preferencesKey(userId));
  if (!text) co_return R::error(text.error());
  // No stored preferences is a success with none, which callers can tell from damaged text,
  // reported as an error below.
  if (!text.value()) co_return R::ok(std::nullopt);
  // The preferences are JSON text inside a string of the JSON file, hence this second parse. The
  // false argument turns exceptions off, so bad text comes back as a discarded value.
  const auto json = json::Json::parse(text.value()->toStdString(), nullptr, false);
  if (json.is_discarded()) {
    AppErrorPtr error = makeError("FormatException", "stored preferences are not valid JSON");
    appLogger().warning("Failed to parse preferences of user " + std::to_string(userId), error);
    co_return R::error(error);
  }
  auto preferences = Preferences::fromJson(json);
  if (!preferences) co_return R::error(preferences.error());
  co_return R::ok(std::move(preferences).value());
}

// Replaces the user's whole stored text; nothing is merged with earlier preferences.
QCoro::Task<VoidResult> LocalStore::writePreferences(Preferences preferences, std::int64_t userId) {
  co_return writeNow<QString>(preferencesKey(userId),
                              QString::fromStdString(json::dump(preferences.toJson())));
}

}  // namespace solvane::app
