/*
 * Runs an AuthRepository against a lesson service inside the test process and checks what sign-in,
 * logout and restore leave behind: the session in memory, the secret store, the crash reporter's
 * user, the log and the requests the service received. The fixture collects the repository's
 * events, and its handler samples the stores as an event arrives, so tests can check order as well
 * as outcome. Tests drain the event loop before they read or clear the events, so that a queued
 * one is counted at the right step. Two table-driven suites cover failed restores and sign-ins
 * withdrawn at chosen moments.
 */
#include "account_test_support.h"

#include "app/account/api_failure.h"
#include "app/account/auth_repository.h"
#include "app/account/local_store.h"
#include "toolkit/crash/crash_reporter.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

using testing::await;

// Both values come from the service's own seed constants, so the tests and the service cannot
// drift apart.
const QString kPhone = QString::fromLatin1(lesson::AccountDirectory::kSeededPhone);
const QString kPassword = QString::fromLatin1(lesson::AccountDirectory::kSeededPassword);

// Secrets kept in memory, with a hook that runs as each write starts.
class WatchedSecretStore final : public SecretStore {
 public:
  QCoro::Task<Result<std::optional<QString>>> read(QString key) override {
    return held.read(std::move(key));
  }
  QCoro::Task<VoidResult> write(QString key, QString value) override {
    // Runs in the caller, before the value is held, and must stay ahead of the next line, which
    // moves the key away.
    if (onWrite) onWrite(key);
    return held.write(std::move(key), std::move(value));
  }
  QCoro::Task<VoidResult> remove(QString key) override { return held.remove(std::move(key)); }

  InMemorySecretStore held;
  std::function<void(const QString& key)> onWrite;
};

class AuthRepositoryTest : public testing::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    auto secrets = std::make_unique<WatchedSecretStore>();
    // Both raw pointers are taken before the move below. Moving the unique_ptr hands over
    // ownership but leaves the object at its address, so they stay usable while the store keeps
    // it.
    watched_ = secrets.get();
    secrets_ = &secrets->held;
    store = std::make_unique<LocalStore>(std::move(secrets), dir.path() + "/preferences.json");
    endpoint.socketBase = QUrl(QStringLiteral("ws://127.0.0.1:1"));
    repository = std::make_unique<AuthRepository>(*api, endpoint, *store, &crash);
    subscription = repository->events().subscribe([this](const AuthRepositoryEvent& event) {
      events.push_back(event);
      // What a listener finds when the event arrives.
      tokenAtEvent = secrets_->peek(LocalStore::kTokenKey);
      // Waits inside the handler, so the count belongs to the moment of the event and not to the
      // end of the test. A failed load counts as 0.
      auto saved = await(store->loadSavedUsers());
      savedAtEvent = saved ? saved.value().size() : 0;
    });
  }

  LoginCredentials seededCredentials() const {
    return LoginCredentials::password(kPhone, kPassword);
  }
  // Reads the preferences file straight from disk, past LocalStore. A file that cannot be opened
  // gives empty bytes, the same as an empty file.
  QByteArray fileBytes() const {
    QFile file(dir.path() + "/preferences.json");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void drain() { solvane::testing::drainEvents(); }

  // The order of these members matters, as they are destroyed in reverse: the subscription goes
  // before the repository, and the repository before the crash reporter, endpoint and store it was
  // built on. The directory outlasts the store that has its file there.
  QTemporaryDir dir;
  // This pointer and the next do not own anything; they look into the secret store that was handed
  // to LocalStore.
  WatchedSecretStore* watched_ = nullptr;
  InMemorySecretStore* secrets_ = nullptr;
  std::unique_ptr<LocalStore> store;
  ChatEndpoint endpoint;
  crash::CrashReporter crash;
  std::unique_ptr<AuthRepository> repository;
  EventStream<AuthRepositoryEvent>::Subscription subscription;
  std::vector<AuthRepositoryEvent> events;
  std::optional<QString> tokenAtEvent;
  std::size_t savedAtEvent = 0;
};

TEST_F(AuthRepositoryTest, LoginStoresTokenAndSavedUserBeforeAnnouncingIt) {
  // Starts with a value so that an empty result below proves the listener ran and found no token,
  // rather than that it was not called.
  std::optional<QString> tokenAtChange = QStringLiteral("unset");
  repository->addListener([&] { tokenAtChange = secrets_->peek(LocalStore::kTokenKey); });

  ASSERT_TRUE(await(repository->login(seededCredentials())));
  drain();

  ASSERT_TRUE(repository->token().has_value());
  const QString token = *repository->token();
  EXPECT_EQ(repository->currentUser()->id, lesson::AccountDirectory::kSeededId);
  EXPECT_EQ(tokenAtChange, std::nullopt) << "listeners hear the change before the writes";
  EXPECT_EQ(events, std::vector<AuthRepositoryEvent>{AuthRepositoryEvent::loggedIn});
  // The handler found the token already stored, while the listener above did not. So the order is:
  // change in memory, listeners, writes, event.
  EXPECT_EQ(tokenAtEvent, token);
  EXPECT_EQ(savedAtEvent, 1u);
  EXPECT_EQ(repository->authorizationHeader(), "Token " + token);
  EXPECT_EQ(endpoint.currentAuthorization(), "Token " + token);
  EXPECT_EQ(crash.user(), (crash::CrashUser{"10001", QStringLiteral("小明")}));
  // The saved user carries the token too, so this covers both writes: neither may put it into the
  // plain preferences file.
  EXPECT_FALSE(fileBytes().contains(token.toLatin1()));
}

TEST_F(AuthRepositoryTest, RequestsCarryTheTokenOnlyWhileSignedIn) {
  ASSERT_TRUE(await(api->getAuthUser()).isError());
  // The refused request still reaches the service and is recorded. An empty optional means that
  // the header was absent, not that it was sent blank.
  EXPECT_EQ(requestsTo("/api/user/").back().header("authorization"), std::nullopt);
  ASSERT_TRUE(await(repository->login(seededCredentials())));
  ASSERT_TRUE(await(api->getAuthUser()));
  EXPECT_EQ(requestsTo("/api/user/").back().header("authorization"),
            "Token " + repository->token()->toLatin1());
  ASSERT_TRUE(await(repository->logout()));
  ASSERT_TRUE(await(api->getAuthUser()).isError());
  EXPECT_EQ(requestsTo("/api/user/").back().header("authorization"), std::nullopt);
  EXPECT_EQ(endpoint.currentAuthorization(), std::nullopt);
}

TEST_F(AuthRepositoryTest, FailedLoginChangesNothing) {
  int changes = 0;
  repository->addListener([&] { ++changes; });
  VoidResult result = await(repository->login(LoginCredentials::password(kPhone, "wrong")));
  drain();
  // The error keeps its ApiFailure type, which shows that the service answered and refused.
  ASSERT_TRUE(result.errorAs<ApiFailure>());
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(repository->token().has_value());
}

TEST_F(AuthRepositoryTest, LogoutKeepsTheSavedUserAndHandsOutItsReasonOnce) {
  ASSERT_TRUE(await(repository->login(seededCredentials())));
  const QString token = *repository->token();
  ASSERT_TRUE(await(repository->logout(LogoutReason::kickedByOtherClient)));
  drain();

  EXPECT_EQ(events.back(), AuthRepositoryEvent::loggedOut);
  EXPECT_FALSE(repository->currentUser().has_value());
  EXPECT_EQ(secrets_->peek(LocalStore::kTokenKey), std::nullopt);
  auto saved = await(repository->loadSavedUsers());
  ASSERT_EQ(saved.value().size(), 1u);
  // Logout clears the stored session token but leaves this copy with the saved user, and it is
  // what a later quick login can use.
  EXPECT_EQ(saved.value()[0].token, token);
  EXPECT_EQ(crash.user(), std::nullopt);
  // Taking the reason also clears it, so the second call finds none.
  EXPECT_EQ(repository->takeLogoutReason(), LogoutReason::kickedByOtherClient);
  EXPECT_EQ(repository->takeLogoutReason(), std::nullopt);
}

TEST_F(AuthRepositoryTest, LogoutWhileSignedOutStillAnnouncesIt) {
  testing::LogCapture log;
  ASSERT_TRUE(await(repository->logout()));
  drain();
  EXPECT_EQ(events, std::vector<AuthRepositoryEvent>{AuthRepositoryEvent::loggedOut});
  // With nobody signed in, the log has "null" where the user id would stand.
  EXPECT_NE(log.text().find("Logging out user null"), std::string::npos) << log.text();
  EXPECT_EQ(repository->takeLogoutReason(), LogoutReason::userInitiated);
}

TEST_F(AuthRepositoryTest, QuickLoginKeepsTheTokenItUsed) {
  ASSERT_TRUE(await(repository->login(seededCredentials())));
  const QString token = *repository->token();
  ASSERT_TRUE(await(repository->logout()));
  drain();
  // Drops the loggedIn and loggedOut events of the preparation, so that the whole vector can be
  // compared with a single event below.
  events.clear();

  // The service still accepts this token after the logout, so logging out in the repository does
  // not end the session there.
  ASSERT_TRUE(await(repository->quickLogin(token)));
  drain();
  EXPECT_EQ(repository->token(), token);
  EXPECT_EQ(secrets_->peek(LocalStore::kTokenKey), token);
  EXPECT_EQ(events, std::vector<AuthRepositoryEvent>{AuthRepositoryEvent::loggedIn});
  // Quick login asks for the user with the token it was given, so the latest request to this path
  // shows which token was used.
  EXPECT_EQ(requestsTo("/api/user/").back().header("authorization"), "Token " + token.toLatin1());
}

TEST_F(AuthRepositoryTest, QuickLoginWithAReplacedTokenFailsWith403) {
  ASSERT_TRUE(await(repository->login(seededCredentials())));
  const QString old = *repository->token();
  ASSERT_TRUE(await(repository->login(seededCredentials())));  // replaces the first session
  VoidResult result = await(repository->quickLogin(old));
  auto failure = result.errorAs<ApiFailure>();
  ASSERT_TRUE(failure) << result.toString();
  // The status tells a replaced session from a missing account: the restore cases below use 403
  // for the first and 401 for the second.
  EXPECT_EQ(failure->status(), 403);
}

// The failure line keeps the failure's own text; only credentials are masked.
TEST_F(AuthRepositoryTest, AFailedQuickLoginLogsWhatFailed) {
  ASSERT_TRUE(await(repository->login(seededCredentials())));
  const QString old = *repository->token();
  ASSERT_TRUE(await(repository->login(seededCredentials())));
  testing::LogCapture log;
  ASSERT_TRUE(await(repository->quickLogin(old)).isError());
  std::string text = log.text();
  // The logger wraps long lines, so a break can fall inside the phrase or the token. Stripping
  // breaks and spaces makes both searchable, and the expected text is therefore written without
  // spaces: "Failed to quick login" becomes "Failedtoquicklogin".
  std::erase(text, '\n');
  std::erase(text, ' ');
  EXPECT_NE(text.find("Failedtoquickloginwithtoken:HttpClientException:GetAuthUserfailed"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(text.find(old.toStdString()), std::string::npos);
}

TEST_F(AuthRepositoryTest, RestoreWithoutATokenMakesNoRequestAndNoEvent) {
  // Empties the record first, so that an empty list afterwards proves that the restore itself sent
  // nothing.
  service.clearRequests();
  VoidResult result = await(repository->restoreSession());
  drain();
  EXPECT_TRUE(result.errorAs<UnauthenticatedException>());
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(AuthRepositoryTest, RestoreWithAValidTokenUpdatesTheSavedUserSilently) {
  ASSERT_TRUE(await(repository->login(seededCredentials())));
  const QString token = *repository->token();
  service.state().accounts.registerPhone("13600000000");  // unrelated change in the service
  // A second repository on the same store plays the next start of the app: it can learn the token
  // only from what the first one stored. It gets no crash reporter, as that argument may be left
  // out.
  AuthRepository restarted(*api, endpoint, *store);
  auto subscriptionAfter =
      restarted.events().subscribe([&](const auto& e) { events.push_back(e); });
  // The first repository's loggedIn event may still be queued; it has to arrive before the clear,
  // or it would be taken for one from the restore.
  drain();
  events.clear();

  ASSERT_TRUE(await(restarted.restoreSession()));
  drain();
  EXPECT_EQ(restarted.token(), token);
  EXPECT_EQ(restarted.currentUser()->id, lesson::AccountDirectory::kSeededId);
  EXPECT_TRUE(events.empty());
}

struct RejectedRestoreCase {
  // Becomes the last part of the test's name, so it must be unique within its list and use only
  // letters, digits and underscores.
  const char* name;
  // Makes the next restore fail. It returns void because a fatal assertion such as ASSERT_TRUE
  // needs that, and such an assertion leaves just this function, not the test that called it.
  std::function<void(lesson::LessonService&, AuthRepository&, ApiClient&)> reject;
};

class RestoreRejected : public AuthRepositoryTest,
                        public ::testing::WithParamInterface<RejectedRestoreCase> {};

TEST_P(RestoreRejected, ClearsTheSessionButKeepsTheStoredToken) {
  ASSERT_TRUE(await(repository->login(seededCredentials())));
  const QString token = *repository->token();
  GetParam().reject(service, *repository, *api);
  drain();
  events.clear();

  VoidResult result = await(repository->restoreSession());
  drain();
  EXPECT_TRUE(result.errorAs<UnauthenticatedException>()) << result.toString();
  EXPECT_FALSE(repository->token().has_value());
  EXPECT_FALSE(repository->currentUser().has_value());
  // Unlike a logout, a failed restore drops the session in memory but not the stored token, so a
  // later start can try it again.
  EXPECT_EQ(secrets_->peek(LocalStore::kTokenKey), token);
  EXPECT_TRUE(events.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreRejected,
    ::testing::Values(
        RejectedRestoreCase{"Unauthorized401",
                            [](lesson::LessonService&, AuthRepository&, ApiClient& api) {
                              // Deletes the account with the signed-in session's own token, which
                              // then belongs to nobody.
                              ASSERT_TRUE(await(api.deleteAccount()));
                            }},
        RejectedRestoreCase{"Forbidden403",
                            [](lesson::LessonService& service, AuthRepository&, ApiClient&) {
                              // Opens another session for the same user, which replaces the one
                              // the repository holds, as a second login would.
                              service.state().accounts.openSession(
                                  lesson::AccountDirectory::kSeededId);
                            }},
        RejectedRestoreCase{"ServiceDown",
                            [](lesson::LessonService& service, AuthRepository&, ApiClient&) {
                              // Stops listening, so the restore gets no answer. It still has to
                              // end in the same UnauthenticatedException as a refusal.
                              service.http().servers().first()->close();
                            }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(AuthRepositoryTest, SavedUsersCanBeRemoved) {
  ASSERT_TRUE(await(repository->login(seededCredentials())));
  ASSERT_TRUE(await(repository->removeSavedUser(lesson::AccountDirectory::kSeededId)));
  EXPECT_TRUE(await(repository->loadSavedUsers()).value().empty());
}

TEST_F(AuthRepositoryTest, NoTokenReachesTheLog) {
  // Capturing starts before the login, so the check covers login, logout, quick login and restore
  // together.
  testing::LogCapture log;
  ASSERT_TRUE(await(repository->login(seededCredentials())));
  const QString token = *repository->token();
  ASSERT_TRUE(await(repository->logout()));
  ASSERT_TRUE(await(repository->quickLogin(token)));
  ASSERT_TRUE(await(repository->restoreSession()));
  // Proves that the capture recorded these steps; without it, the search for the token would also
  // pass on an empty log.
  EXPECT_NE(log.text().find("Quick logged in user 10001"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find(token.toStdString()), std::string::npos) << log.text();
}

// The pupil leaves the login page at some moment of a sign-in that the service accepts. Whatever
// the moment, the sign-in keeps nothing and tells nobody: the page closed without success, so
// the classroom stays signed out, and the next start finds no session either.
enum class WithdrawnAt {
  // The moments follow the order of a sign-in. Here the ticket is withdrawn before the call, so no
  // request may be sent.
  beforeTheRequest,
  whileTheRequestIsUnderWay,
  // In this case and the next, the service has accepted and the ticket is withdrawn from the
  // secret store's hook as the write starts. The write itself still goes through, so the
  // repository has to undo what must not stay.
  duringTheTokenWrite,
  duringTheSavedUserWrite
};
enum class SignInWay { login, quickLogin };

struct WithdrawalCase {
  const char* name;
  SignInWay way;
  WithdrawnAt moment;
};

class WithdrawnSignIn : public AuthRepositoryTest,
                        public ::testing::WithParamInterface<WithdrawalCase> {
 protected:
  // Starts either kind of sign-in with the given ticket. The test keeps its own copy and withdraws
  // that one, so copies of a ticket must share one state for the repository to notice.
  QCoro::Task<VoidResult> signIn(SignInWay way, const QString& savedToken, SignInTicket ticket) {
    return way == SignInWay::login ? repository->login(seededCredentials(), std::move(ticket))
                                   : repository->quickLogin(savedToken, std::move(ticket));
  }
  QString requestPath(SignInWay way) const {
    return way == SignInWay::login ? QStringLiteral("/api/auth/login/")
                                   : QStringLiteral("/api/user/");
  }
};

TEST_P(WithdrawnSignIn, KeepsNothingAndAnnouncesNothing) {
  const WithdrawalCase& row = GetParam();
  // Fetched before the request list is cleared, so nothing it may send is counted below.
  const QString savedToken = row.way == SignInWay::quickLogin ? seededToken() : QString();
  service.clearRequests();
  SignInTicket ticket;
  int changes = 0;
  repository->addListener([&] { ++changes; });
  watched_->onWrite = [&](const QString& key) {
    // The token has a key of its own; a write under another key is taken to be the saved user's.
    // The token is written first, which is why a withdrawal during that write leaves no saved
    // user.
    const bool tokenWrite = key == LocalStore::kTokenKey;
    if ((row.moment == WithdrawnAt::duringTheTokenWrite && tokenWrite) ||
        (row.moment == WithdrawnAt::duringTheSavedUserWrite && !tokenWrite)) {
      ticket.withdraw();
    }
  };
  testing::LogCapture log;

  if (row.moment == WithdrawnAt::beforeTheRequest) ticket.withdraw();
  // Passes a copy of the ticket and does not wait yet, which leaves room to withdraw between
  // sending the request and reading its answer.
  auto signingIn = signIn(row.way, savedToken, ticket);
  // The request has gone out (the task runs up to its first wait); its answer has not come.
  if (row.moment == WithdrawnAt::whileTheRequestIsUnderWay) ticket.withdraw();
  const VoidResult result = await(std::move(signingIn));
  drain();

  EXPECT_TRUE(result.errorAs<SignInWithdrawnException>()) << result.toString();
  // A ticket withdrawn beforehand gives 0 requests on the path; the other three moments give 1, as
  // the request had already left.
  const bool sent = row.moment != WithdrawnAt::beforeTheRequest;
  EXPECT_EQ(requestsTo(requestPath(row.way)).size(), sent ? 1u : 0u);
  // The log line proves that the service did accept, so the failure comes from the ticket and not
  // from a refusal. Listener calls are checked here because at the two later moments the change
  // may already have been told to them, ahead of the writes.
  if (row.moment == WithdrawnAt::whileTheRequestIsUnderWay) {
    std::string text = log.text();  // the logger wraps at 80 columns
    std::erase(text, '\n');
    std::erase(text, ' ');
    EXPECT_NE(text.find("answeredafteritwaswithdrawn;notkept"), std::string::npos)
        << "the service did not accept: " << log.text();
    EXPECT_EQ(changes, 0);
  }
  EXPECT_FALSE(repository->token().has_value());
  EXPECT_FALSE(repository->currentUser().has_value());
  EXPECT_EQ(repository->authorizationHeader(), std::nullopt);
  EXPECT_EQ(crash.user(), std::nullopt);
  EXPECT_TRUE(events.empty());
  // In the two write cases the token had reached the store, so this holds only if the repository
  // removed it again.
  EXPECT_EQ(secrets_->peek(LocalStore::kTokenKey), std::nullopt);
  // Once written, the saved user stays, as after any logout; up to then it is never written.
  const auto saved = await(repository->loadSavedUsers());
  ASSERT_TRUE(saved) << saved.toString();
  EXPECT_EQ(saved.value().size(), row.moment == WithdrawnAt::duringTheSavedUserWrite ? 1u : 0u);

  // A fresh repository on the same store must find no token to restore.
  AuthRepository nextStart(*api, endpoint, *store);
  EXPECT_TRUE(await(nextStart.restoreSession()).errorAs<UnauthenticatedException>());
}

// Two ways times four moments make eight rows; a new moment needs a row for each way.
INSTANTIATE_TEST_SUITE_P(
    Moments, WithdrawnSignIn,
    ::testing::Values(WithdrawalCase{"LoginBeforeTheRequest", SignInWay::login,
                                     WithdrawnAt::beforeTheRequest},
                      WithdrawalCase{"LoginWhileUnderWay", SignInWay::login,
                                     WithdrawnAt::whileTheRequestIsUnderWay},
                      WithdrawalCase{"LoginDuringTheTokenWrite", SignInWay::login,
                                     WithdrawnAt::duringTheTokenWrite},
                      WithdrawalCase{"LoginDuringTheSavedUserWrite", SignInWay::login,
                                     WithdrawnAt::duringTheSavedUserWrite},
                      WithdrawalCase{"QuickLoginBeforeTheRequest", SignInWay::quickLogin,
                                     WithdrawnAt::beforeTheRequest},
                      WithdrawalCase{"QuickLoginWhileUnderWay", SignInWay::quickLogin,
                                     WithdrawnAt::whileTheRequestIsUnderWay},
                      WithdrawalCase{"QuickLoginDuringTheTokenWrite", SignInWay::quickLogin,
                                     WithdrawnAt::duringTheTokenWrite},
                      WithdrawalCase{"QuickLoginDuringTheSavedUserWrite", SignInWay::quickLogin,
                                     WithdrawnAt::duringTheSavedUserWrite}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(AuthRepositoryTest, DestroyingTheRepositoryRemovesItsHeaderCallback) {
  ASSERT_TRUE(await(repository->login(seededCredentials())));
  // The subscription belongs to the repository's event stream, so it is ended first, in the same
  // order as the fixture's own teardown.
  subscription.cancel();
  repository.reset();
  // The endpoint and the API client outlive the repository. A callback left behind would reach
  // into a destroyed object, so both must be back to sending no header.
  EXPECT_EQ(endpoint.currentAuthorization(), std::nullopt);
  ASSERT_TRUE(await(api->getAuthUser()).isError());
  EXPECT_EQ(requestsTo("/api/user/").back().header("authorization"), std::nullopt);
}

}  // namespace
}  // namespace solvane::app
