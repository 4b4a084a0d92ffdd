/*
 * Chains two steps into one sign-in: the kit's authorization, then the account login with the
 * values it gave. A failure of the first step ends the task before any login is sent.
 */
#include "app/login/sign_in_with_huawei.h"

#include "app/account/auth_repository.h"
#include "app/login/huawei_login_service.h"
#include "app/login/login_with_huawei_error.h"
#include "toolkit/logging/app_logger.h"

namespace solvane::app {

QCoro::Task<Result<bool>> signInWithHuawei(HuaweiLoginService& huawei, AuthRepository& auth,
                                           SignInTicket ticket) {
  auto request = huawei.requestAuthorization();
  const Result<HuaweiAuthorization> authorization = co_await std::move(request);
  if (!authorization) {
    // The order of the cases matters: errors of another kind pass unchanged, a cancel becomes a
    // plain false without a log entry, and only the remaining kit errors are logged and reworded,
    // as in "LoginWithHuaweiErrorCode.networkError: " and the message.
    const auto kitError = authorization.errorAs<LoginWithHuaweiException>();
    if (!kitError) co_return Result<bool>::error(authorization.error());
    if (kitError->code() == LoginWithHuaweiErrorCode::userCancel) co_return Result<bool>::ok(false);
    logging::appLogger().error("Huawei Sign-In failed: " + kitError->toString());
    co_return Result<bool>::error(
        makeError("Exception", toString(kitError->code()) + ": " + kitError->message()));
  }

  const HuaweiAuthorization& values = authorization.value();
  // The ticket goes to the login alone, so a withdrawal during the kit's step takes effect here.
  // The authorization lives in the coroutine's frame until the login has ended.
  auto login = auth.login(LoginCredentials::huawei(values.authorizationCode, values.idToken,
                                                   values.openId, values.unionId),
                          std::move(ticket));
  const VoidResult loggedIn = co_await std::move(login);
  if (!loggedIn) co_return Result<bool>::error(loggedIn.error());
  co_return Result<bool>::ok(true);
}

}  // namespace solvane::app
