#include "app/account/auth_repository.h"

#include "app/account/api_failure.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/logging/app_logger.h"

namespace solvane::app {
namespace {

using logging::appLogger;

AppErrorPtr closedError() { return makeError("StateError", "account store closed"); }

VoidResult withdrawnError() { return VoidResult::error(makeAppError<SignInWithdrawnException>()); }

// The service accepted a sign-in that nobody waits for any more: its answer is not kept.
VoidResult dropAnswer(std::int64_t userId) {
  appLogger().info("Sign-in of user " + std::to_string(userId) +
                   " answered after it was withdrawn; not kept");
  return withdrawnError();
}

// Remembering the saved user is best effort: the store logs a failure, and the pupil stays
// signed in for this run (a token that is not kept is noted for a notice, see noteTokenKept).
void bestEffort(const VoidResult& /*kept*/) {}

}  // namespace

AuthRepository::AuthRepository(ApiClient& api, ChatEndpoint& chatEndpoint, LocalStore& store,
                               crash::CrashReporter* crashReporter)
    : api_(api), chatEndpoint_(chatEndpoint), store_(store), crashReporter_(crashReporter) {
  auto header = [this] { return authorizationHeader(); };
  api_.setAuthorizationHeader(header);
  chatEndpoint_.authorizationHeader = header;
}

AuthRepository::~AuthRepository() {
  api_.setAuthorizationHeader({});
  chatEndpoint_.authorizationHeader = {};
}

std::optional<QString> AuthRepository::authorizationHeader() const {
  if (!token_) return std::nullopt;
  return QStringLiteral("Token ") + *token_;
}

void AuthRepository::setCurrentUser(std::optional<AuthUser> user) {
  currentUser_ = std::move(user);
  notifyListeners();
  if (!crashReporter_) return;
  if (currentUser_) {
    crashReporter_->setUser(
        crash::CrashUser{QString::number(currentUser_->id), currentUser_->name});
  } else {
    crashReporter_->setUser(std::nullopt);
  }
}

QCoro::Task<VoidResult> AuthRepository::restoreSession() {
  auto reading = lifetime_.guard(store_.readToken());
  const auto read = co_await reading;
  if (!read) co_return VoidResult::error(closedError());
  const auto& stored = *read;
  if (!stored) {
    token_.reset();
    setCurrentUser(std::nullopt);
    appLogger().error(std::string("Failed to get token from ") + LocalStore::kSecretStoreName +
                      ": " + stored.error()->toString());
    co_return VoidResult::error(stored.error());
  }
  token_ = stored.value();
  if (!token_) {
    setCurrentUser(std::nullopt);
    co_return VoidResult::error(makeAppError<UnauthenticatedException>());
  }

  auto asking = lifetime_.guard(api_.getAuthUser());
  const auto answered = co_await asking;
  if (!answered) co_return VoidResult::error(closedError());
  const auto& user = *answered;
  if (!user) {
    // Every failure counts alike; the stored token stays for the next attempt.
    token_.reset();
    setCurrentUser(std::nullopt);
    appLogger().debug("Session restore failed: " + user.error()->toString());
    co_return VoidResult::error(makeAppError<UnauthenticatedException>());
  }
  setCurrentUser(user.value());
  bestEffort(co_await store_.upsertSavedUser(user.value()));
  co_return VoidResult::ok();
}

QCoro::Task<VoidResult> AuthRepository::login(LoginCredentials credentials, SignInTicket ticket) {
  if (ticket.withdrawn()) co_return withdrawnError();
  auto asking = lifetime_.guard(api_.login(std::move(credentials)));
  const auto answered = co_await asking;
  if (!answered) co_return VoidResult::error(closedError());
  const auto& result = *answered;
  if (!result) co_return VoidResult::error(result.error());

  AuthUser user = result.value();
  if (ticket.withdrawn()) co_return dropAnswer(user.id);
  appLogger().info("Logged in user " + std::to_string(user.id));
  QString token = user.token;
  co_return co_await keepSignIn(std::move(user), std::move(token), std::move(ticket));
}

QCoro::Task<VoidResult> AuthRepository::quickLogin(QString token, SignInTicket ticket) {
  // A saved user whose token could not be read from the keyring has none: asking with an empty
  // one would be refused, and that refusal would cost the pupil the saved user.
  if (token.isEmpty()) {
    co_return VoidResult::error(
        makeAppError<UnauthenticatedException>("the saved login has no readable token"));
  }
  if (ticket.withdrawn()) co_return withdrawnError();
  auto asking = lifetime_.guard(api_.getAuthUser(token));
  const auto answered = co_await asking;
  if (!answered) co_return VoidResult::error(closedError());
  const auto& result = *answered;
  if (!result) {
    appLogger().error("Failed to quick login with token: " + result.error()->toString());
    co_return VoidResult::error(result.error());
  }

  // The token that was used is kept, not the one in the answer.
  AuthUser user = result.value();
  if (ticket.withdrawn()) co_return dropAnswer(user.id);
  appLogger().info("Quick logged in user " + std::to_string(user.id));
  co_return co_await keepSignIn(std::move(user), std::move(token), std::move(ticket));
}

QCoro::Task<VoidResult> AuthRepository::keepSignIn(AuthUser user, QString token,
                                                   SignInTicket ticket) {
  token_ = token;
  setCurrentUser(user);
  auto writing = lifetime_.guard(store_.saveToken(token));
  const auto written = co_await writing;
  if (!written) co_return VoidResult::error(closedError());
  const VoidResult& tokenWritten = *written;
  noteTokenKept(tokenWritten);
  // Withdrawn during the token write: the saved user is not written at all.
  if (ticket.withdrawn()) co_return co_await forgetSignIn(std::move(token));
  auto keeping = lifetime_.guard(store_.upsertSavedUser(user));
  const auto kept = co_await keeping;
  if (!kept) co_return VoidResult::error(closedError());
  bestEffort(*kept);
  if (ticket.withdrawn()) co_return co_await forgetSignIn(std::move(token));
  events_.publish(AuthRepositoryEvent::loggedIn);
  co_return VoidResult::ok();
}

QCoro::Task<VoidResult> AuthRepository::forgetSignIn(QString token) {
  // Only the session this sign-in set is undone; an overlapping sign-in may have replaced it.
  if (token_ != token) co_return withdrawnError();
  appLogger().info("Sign-in withdrawn while it was being kept; signing out again");
  token_.reset();
  setCurrentUser(std::nullopt);
  const Lifetime::Watch alive = lifetime_.watch();
  const VoidResult cleared = co_await store_.saveToken(std::nullopt);
  if (!cleared) appLogger().error("Failed to clear stored token: " + cleared.error()->toString());
  if (alive.ended()) co_return VoidResult::error(closedError());
  co_return withdrawnError();
}

QCoro::Task<VoidResult> AuthRepository::sendSmsCode(QString phone) {
  co_return co_await api_.sendSmsCode(std::move(phone));
}

QCoro::Task<Result<std::vector<AuthUser>>> AuthRepository::loadSavedUsers() {
  co_return co_await store_.loadSavedUsers();
}

QCoro::Task<VoidResult> AuthRepository::removeSavedUser(std::int64_t userId) {
  co_return co_await store_.removeSavedUser(userId);
}

QCoro::Task<VoidResult> AuthRepository::logout(LogoutReason reason) {
  appLogger().info("Logging out user " +
                   (currentUser_ ? std::to_string(currentUser_->id) : std::string("null")));
  lastLogoutReason_ = reason;
  const Lifetime::Watch alive = lifetime_.watch();
  VoidResult cleared = co_await store_.saveToken(std::nullopt);
  if (!cleared) appLogger().error("Failed to clear stored token: " + cleared.error()->toString());
  if (alive.ended()) co_return cleared;
  token_.reset();
  setCurrentUser(std::nullopt);
  events_.publish(AuthRepositoryEvent::loggedOut);
  co_return cleared;
}

void AuthRepository::noteTokenKept(const VoidResult& written) {
  // The pupil stays signed in for this run either way; what is lost is the next start's.
  if (written && !store_.secrets().keepsOnlyForThisRun()) return;
  appLogger().warning(
      "The sign-in is not kept for the next start: " +
      (written ? std::string("the system keyring is not available") : written.error()->toString()));
  if (!signInNotKeptTold_) signInNotKept_ = true;
}

bool AuthRepository::takeSignInNotKept() {
  if (!signInNotKept_) return false;
  signInNotKept_ = false;
  signInNotKeptTold_ = true;
  return true;
}

std::optional<LogoutReason> AuthRepository::takeLogoutReason() {
  return std::exchange(lastLogoutReason_, std::nullopt);
}

}  // namespace solvane::app
