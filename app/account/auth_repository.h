#pragma once

#include "app/account/api_client.h"
#include "app/account/auth_types.h"
#include "app/account/auth_user.h"
#include "app/account/local_store.h"
#include "app/account/login_credentials.h"
#include "app/account/sign_in_ticket.h"
#include "app/config/chat_endpoint.h"
#include "toolkit/core/event_stream.h"
#include "toolkit/core/lifetime.h"
#include "toolkit/core/notifier.h"
#include "toolkit/core/result.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace solvane::crash {
class CrashReporter;
}

namespace solvane::app {

// The one place that knows who is signed in: the session token and the current user in
// memory, sign-in, quick sign-in by a saved user's token, restore at start, sign-out, the
// saved users, and the "authorization" header value for the REST client and the lesson socket.
// Listeners hear every change of the current user (before anything is written); the event
// stream announces loggedIn after the token and the saved user are written, and loggedOut on
// every logout. A sign-in whose ticket is withdrawn before it has finished ends with a
// SignInWithdrawnException and keeps nothing: no session, no stored token, no loggedIn.
class AuthRepository final : public Notifier {
 public:
  // Installs its header callback on `api` and `chatEndpoint`; removes it again when destroyed.
  AuthRepository(ApiClient& api, ChatEndpoint& chatEndpoint, LocalStore& store,
                 crash::CrashReporter* crashReporter = nullptr);
  ~AuthRepository() override;

  // "Token <token>", or none while signed out.
  std::optional<QString> authorizationHeader() const;

  const std::optional<QString>& token() const { return token_; }
  const std::optional<AuthUser>& currentUser() const { return currentUser_; }
  EventStream<AuthRepositoryEvent>& events() { return events_; }

  QCoro::Task<VoidResult> restoreSession();
  // A ticket withdrawn before the request sends nothing; one withdrawn while the request is
  // under way drops the service's answer; one withdrawn while the sign-in is being written
  // undoes it (the saved user, once written, stays, as after a logout).
  QCoro::Task<VoidResult> login(LoginCredentials credentials, SignInTicket ticket = {});
  // An empty token (a saved user whose token the keyring did not give back) is refused
  // without a request. The ticket works as for login().
  QCoro::Task<VoidResult> quickLogin(QString token, SignInTicket ticket = {});
  QCoro::Task<VoidResult> sendSmsCode(QString phone);
  QCoro::Task<Result<std::vector<AuthUser>>> loadSavedUsers();
  QCoro::Task<VoidResult> removeSavedUser(std::int64_t userId);
  // Answers the Result of clearing the stored token.
  QCoro::Task<VoidResult> logout(LogoutReason reason = LogoutReason::userInitiated);

  void setCurrentUser(std::optional<AuthUser> user);
  // The reason of the last logout, handed out once.
  std::optional<LogoutReason> takeLogoutReason();
  // Whether a sign-in of this run could not be kept for the next start (no system keyring):
  // true once per run, for the one notice that says so.
  bool takeSignInNotKept();

 private:
  // Takes the user the service accepted: the session in memory, then the token and the saved
  // user written, then loggedIn; the ticket is looked at after each write.
  QCoro::Task<VoidResult> keepSignIn(AuthUser user, QString token, SignInTicket ticket);
  // Ends a sign-in withdrawn while it was being written: signed out again, the stored token
  // cleared, no event.
  QCoro::Task<VoidResult> forgetSignIn(QString token);
  // Notes a token write that will not outlast this run (failed, or kept in memory only).
  void noteTokenKept(const VoidResult& written);

  ApiClient& api_;
  ChatEndpoint& chatEndpoint_;
  LocalStore& store_;
  crash::CrashReporter* crashReporter_;
  EventStream<AuthRepositoryEvent> events_;
  std::optional<QString> token_;
  std::optional<AuthUser> currentUser_;
  std::optional<LogoutReason> lastLogoutReason_;
  // A sign-in was not kept for the next start; the notice is owed (once per run).
  bool signInNotKept_ = false;
  bool signInNotKeptTold_ = false;
  Lifetime lifetime_;
};

}  // namespace solvane::app
