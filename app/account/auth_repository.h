#pragma once

#include "app/account/api_client.h"
#include "app/account/auth_types.h"
#include "app/account/auth_user.h"
#include "app/account/local_store.h"
#include "app/account/login_credentials.h"
#include "app/config/chat_endpoint.h"
#include "toolkit/core/event_stream.h"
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
// every logout.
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
  QCoro::Task<VoidResult> login(LoginCredentials credentials);
  // An empty token (a saved user whose token the keyring did not give back) is refused
  // without a request.
  QCoro::Task<VoidResult> quickLogin(QString token);
  QCoro::Task<VoidResult> sendSmsCode(QString phone);
  QCoro::Task<Result<std::vector<AuthUser>>> loadSavedUsers();
  QCoro::Task<VoidResult> removeSavedUser(std::int64_t userId);
  // Answers the Result of clearing the stored token.
  QCoro::Task<VoidResult> logout(LogoutReason reason = LogoutReason::userInitiated);

  void setCurrentUser(std::optional<AuthUser> user);
  // The reason of the last logout, handed out once.
  std::optional<LogoutReason> takeLogoutReason();

 private:
  ApiClient& api_;
  ChatEndpoint& chatEndpoint_;
  LocalStore& store_;
  crash::CrashReporter* crashReporter_;
  EventStream<AuthRepositoryEvent> events_;
  std::optional<QString> token_;
  std::optional<AuthUser> currentUser_;
  std::optional<LogoutReason> lastLogoutReason_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace solvane::app
