/*
 * Checks how the local store divides its data between a JSON preferences file and a secret store,
 * and how per-user preferences sit on top of it. Each test gets a temporary folder and an
 * in-memory secret store, then compares what the store returns with the raw file bytes and the raw
 * secrets. That double view is what shows a token going to the secrets and staying out of the
 * file. The preferences tests reuse the same fixture and reach the file through a repository over
 * the same store.
 */
#include "account_test_support.h"

#include "app/account/local_store.h"
#include "app/account/preferences_repository.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

using testing::await;
using testing::LogCapture;

// Fields that are not parameters get fixed values, so two calls with the same arguments give equal
// users. The tests rely on this to compare a loaded user with a newly made one.
AuthUser makeUser(std::int64_t id, QString name, QString token) {
  AuthUser user;
  user.id = id;
  user.name = std::move(name);
  user.backgroundColor = 0xFF112233;
  user.clientId = QStringLiteral("client");
  user.token = std::move(token);
  return user;
}

// The store takes ownership of the secret store; secrets_ is a plain pointer kept for looking
// inside and is valid only while the store lives. The folder is declared before the store, so it
// exists when the path is built and is removed after the store is gone.
class LocalStoreTest : public ::testing::Test {
 protected:
  LocalStoreTest() {
    auto secrets = std::make_unique<InMemorySecretStore>();
    secrets_ = secrets.get();
    store = std::make_unique<LocalStore>(std::move(secrets), filePath());
  }

  QString filePath() const { return dir.path() + "/preferences.json"; }
  QByteArray fileBytes() const {
    QFile file(filePath());
    // A file that cannot be opened reads as empty, so a check that some text is absent needs a
    // companion check that other text is present.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  std::vector<std::int64_t> savedIds() {
    auto users = await(store->loadSavedUsers());
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one.
    EXPECT_TRUE(users.isOk()) << users.toString();
    std::vector<std::int64_t> ids;
    for (const AuthUser& user : users.value()) ids.push_back(user.id);
    return ids;
  }

  QTemporaryDir dir;
  InMemorySecretStore* secrets_ = nullptr;
  std::unique_ptr<LocalStore> store;
};

TEST_F(LocalStoreTest, NoSavedUsersGivesAnEmptyListAndUpsertWritesOne) {
  EXPECT_TRUE(savedIds().empty());
  ASSERT_TRUE(await(store->upsertSavedUser(makeUser(1, "A", "tok-a"))));
  EXPECT_EQ(savedIds(), std::vector<std::int64_t>{1});
}

// Updating user 2 after user 3 was added must leave the order 1, 2, 3: the new data goes into the
// old position, not to the end.
TEST_F(LocalStoreTest, UpsertReplacesInPlaceAndAppendsNewUsers) {
  ASSERT_TRUE(await(store->upsertSavedUser(makeUser(1, "A", "tok-a"))));
  ASSERT_TRUE(await(store->upsertSavedUser(makeUser(2, "B", "tok-b"))));
  ASSERT_TRUE(await(store->upsertSavedUser(makeUser(3, "C", "tok-c"))));
  ASSERT_TRUE(await(store->upsertSavedUser(makeUser(2, "B2", "tok-b2"))));

  auto users = await(store->loadSavedUsers());
  ASSERT_TRUE(users.isOk());
  ASSERT_EQ(users.value().size(), 3u);
  EXPECT_EQ(users.value()[1], makeUser(2, "B2", "tok-b2"));
  EXPECT_EQ(savedIds(), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(LocalStoreTest, RemoveDropsEveryEntryOfTheIdAndItsToken) {
  ASSERT_TRUE(await(store->upsertSavedUser(makeUser(1, "A", "tok-a"))));
  ASSERT_TRUE(await(store->upsertSavedUser(makeUser(2, "B", "tok-b"))));
  ASSERT_TRUE(await(store->removeSavedUser(1)));
  EXPECT_EQ(savedIds(), std::vector<std::int64_t>{2});
  EXPECT_FALSE(secrets_->peek(LocalStore::savedUserTokenKey(1)).has_value());

  // Removing an id that is not saved succeeds and leaves the file identical byte for byte.
  const QByteArray before = fileBytes();
  ASSERT_TRUE(await(store->removeSavedUser(99)));
  EXPECT_EQ(fileBytes(), before);
}

TEST_F(LocalStoreTest, TokensStayOutOfTheFile) {
  ASSERT_TRUE(await(store->saveToken(QStringLiteral("session-secret"))));
  ASSERT_TRUE(await(store->upsertSavedUser(makeUser(1, "A", "saved-secret"))));

  const QByteArray file = fileBytes();
  EXPECT_FALSE(file.contains("session-secret"));
  EXPECT_FALSE(file.contains("saved-secret"));
  EXPECT_TRUE(file.contains("SAVED_USERS"));
  // The quotation marks are part of the search, so only a key or text that is exactly TOKEN would
  // match, not a longer one containing it.
  EXPECT_FALSE(file.contains("\"TOKEN\""));
  EXPECT_EQ(secrets_->peek("TOKEN"), QStringLiteral("session-secret"));
  EXPECT_EQ(secrets_->peek(LocalStore::savedUserTokenKey(1)), QStringLiteral("saved-secret"));

  auto token = await(store->readToken());
  ASSERT_TRUE(token.isOk());
  EXPECT_EQ(token.value(), QStringLiteral("session-secret"));
  // Saving no token clears the stored one, and reading afterwards succeeds with an empty optional
  // instead of failing.
  ASSERT_TRUE(await(store->saveToken(std::nullopt)));
  EXPECT_EQ(await(store->readToken()).value(), std::nullopt);
}

TEST_F(LocalStoreTest, TheTokenKeyIsRefusedByThePlainFileAccess) {
  EXPECT_TRUE(await(store->write<QString>("TOKEN", QStringLiteral("x"))).isError());
  EXPECT_TRUE(await(store->read<QString>("TOKEN")).isError());
}

// A value of another type is reported as an error, not as absent, and the failed read leaves the
// stored list intact.
TEST_F(LocalStoreTest, ReadingAListAsATextFails) {
  ASSERT_TRUE(await(store->write<QStringList>("k", QStringList{"a"})));
  EXPECT_TRUE(await(store->read<QString>("k")).isError());
  auto list = await(store->read<QStringList>("k"));
  ASSERT_TRUE(list.isOk());
  EXPECT_EQ(list.value(), QStringList{"a"});
}

TEST_F(LocalStoreTest, AnUndecodableEntryIsSkippedAndKeptVerbatim) {
  ASSERT_TRUE(await(store->upsertSavedUser(makeUser(1, "A", "tok-a"))));
  auto stored = await(store->read<QStringList>(LocalStore::kSavedUsersKey));
  QStringList texts = stored.value().value();
  // The broken entry goes in front, so the later upsert has to carry it along while rewriting the
  // list. Afterwards there are 3 texts, the broken one still first, but only 2 users.
  texts.prepend(QStringLiteral("{not json"));
  ASSERT_TRUE(await(store->write<QStringList>(LocalStore::kSavedUsersKey, texts)));

  EXPECT_EQ(savedIds(), std::vector<std::int64_t>{1});
  ASSERT_TRUE(await(store->upsertSavedUser(makeUser(2, "B", "tok-b"))));
  auto after = await(store->read<QStringList>(LocalStore::kSavedUsersKey));
  ASSERT_EQ(after.value()->size(), 3);
  EXPECT_EQ(after.value()->at(0), QStringLiteral("{not json"));
  EXPECT_EQ(savedIds(), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(LocalStoreTest, SavedUsersSurviveANewStoreOverTheSameFileAndSecrets) {
  ASSERT_TRUE(await(store->upsertSavedUser(makeUser(5, "E", "tok-e"))));
  // The second store has its own secret store, so the token is written there by hand under the
  // same key. The name and other details can then come only from the file.
  auto secrets = std::make_unique<InMemorySecretStore>();
  ASSERT_TRUE(await(secrets->write(LocalStore::savedUserTokenKey(5), "tok-e")));
  LocalStore reopened(std::move(secrets), filePath());
  auto users = await(reopened.loadSavedUsers());
  ASSERT_TRUE(users.isOk());
  ASSERT_EQ(users.value().size(), 1u);
  EXPECT_EQ(users.value()[0], makeUser(5, "E", "tok-e"));
}

TEST_F(LocalStoreTest, LogsNeverCarryTokensOrSavedUsers) {
  LogCapture log;
  ASSERT_TRUE(await(store->saveToken(QStringLiteral("session-secret"))));
  ASSERT_TRUE(await(store->readToken()));
  ASSERT_TRUE(await(store->upsertSavedUser(makeUser(1, "A", "saved-secret"))));
  ASSERT_TRUE(await(store->loadSavedUsers()));
  // Finding the key in the log proves that the capture works and the operations were logged, which
  // gives the absence checks below their weight. The clientId check covers the saved user's
  // serialized fields.
  EXPECT_NE(log.text().find("SAVED_USERS"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("session-secret"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("saved-secret"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("clientId"), std::string::npos) << log.text();
}

class PreferencesRepositoryTest : public LocalStoreTest {
 protected:
  // The base fixture's constructor has already run when this member is initialised, so the store
  // exists by the time it is dereferenced.
  PreferencesRepository repository{*store};
};

TEST_F(PreferencesRepositoryTest, KeepsPreferencesPerUserWithDefaults) {
  EXPECT_EQ(await(repository.load(1)).value(), Preferences::defaults());
  ASSERT_TRUE(await(repository.save(Preferences{true, 65, true}, 1)));
  EXPECT_EQ(await(repository.load(1)).value(), (Preferences{true, 65, true}));
  EXPECT_EQ(await(repository.load(2)).value(), Preferences::defaults());
  EXPECT_TRUE(fileBytes().contains("PREFERENCES:1"));
}

// Text that is not JSON is an error and is not silently replaced by defaults, whereas a valid
// object without any fields loads as the defaults.
TEST_F(PreferencesRepositoryTest, StoredTextThatIsNotJsonIsAnError) {
  ASSERT_TRUE(await(store->write<QString>(LocalStore::preferencesKey(3), QStringLiteral("nope"))));
  EXPECT_TRUE(await(repository.load(3)).isError());
  ASSERT_TRUE(await(store->write<QString>(LocalStore::preferencesKey(3), QStringLiteral("{}"))));
  EXPECT_EQ(await(repository.load(3)).value(), Preferences::defaults());
}

TEST_F(PreferencesRepositoryTest, SaveNotifiesEvenWhenTheWriteFails) {
  int notified = 0;
  repository.addListener([&] { ++notified; });
  ASSERT_TRUE(await(repository.save(Preferences{}, 1)));
  EXPECT_EQ(notified, 1);

  // A folder where the file should be makes every write fail.
  QFile::remove(filePath());
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/blocked/preferences.json"));
  // The failing case gets its own store, repository and counter, so its single notification cannot
  // be confused with the one from the successful save.
  auto blockedSecrets = std::make_unique<InMemorySecretStore>();
  LocalStore blocked(std::move(blockedSecrets), dir.path() + "/blocked/preferences.json");
  PreferencesRepository failing(blocked);
  int failingNotified = 0;
  failing.addListener([&] { ++failingNotified; });
  EXPECT_TRUE(await(failing.save(Preferences{}, 1)).isError());
  EXPECT_EQ(failingNotified, 1);
}

}  // namespace
}  // namespace solvane::app
