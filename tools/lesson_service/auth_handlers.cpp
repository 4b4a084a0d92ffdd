/*
 * Answers the sign-in and user requests of the REST service. A client asks for an SMS code,
 * exchanges it or a password for a session, and then sends that session's token with its later
 * requests. authenticate() turns the token into an account and session or into a ready refusal,
 * which the user handlers return unchanged. The accounts and sessions themselves live in
 * `state.accounts`.
 */
#include "tools/lesson_service/rest_handlers.h"

namespace solvane::lesson {
namespace {

bool isJsonRequest(const ServiceRequest& request) {
  // Compared in lower case and by prefix, so "Application/JSON; charset=utf-8" passes.
  const QByteArray type = request.header("content-type").value_or(QByteArray()).toLower();
  return type.startsWith("application/json");
}

std::optional<Json> jsonObjectBody(const ServiceRequest& request) {
  if (!isJsonRequest(request)) return std::nullopt;
  // The last argument turns parse exceptions off: broken JSON comes back as a discarded value and
  // leads to a 400 answer.
  Json body = Json::parse(request.body.toStdString(), nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

ServiceResponse badRequest() {
  return ServiceResponse::error(400, "invalid_request", QStringLiteral("请求格式错误"));
}

ServiceResponse invalidPhone() {
  return ServiceResponse::error(400, "invalid_phone", QStringLiteral("手机号格式不正确"));
}

// Call this only once the credentials are proven, as opening the session replaces the account's
// earlier ones.
ServiceResponse signedIn(ServiceState& state, const Account& account) {
  const Session& session = state.accounts.openSession(account.id);
  return ServiceResponse::json(200, AccountDirectory::userJson(account, session));
}

}  // namespace

// Fills in either `refusal` or both pointers, so callers must test `refusal` before using
// `account` or `session`. A replaced session gets 403 instead of 401, which lets the app tell the
// pupil about the other sign-in.
Authenticated authenticate(const ServiceState& state, const ServiceRequest& request) {
  const auto check = state.accounts.checkAuthorization(request.header("authorization"));
  Authenticated result;
  switch (check.state) {
    case AccountDirectory::TokenState::missing:
      result.refusal =
          ServiceResponse::error(401, "not_authenticated", QStringLiteral("身份认证信息未提供。"));
      break;
    case AccountDirectory::TokenState::malformed:
    case AccountDirectory::TokenState::unknown:
      result.refusal =
          ServiceResponse::error(401, "authentication_failed", QStringLiteral("认证令牌无效。"));
      break;
    case AccountDirectory::TokenState::replaced:
      result.refusal = ServiceResponse::error(403, "session_replaced",
                                              QStringLiteral("账号已在其他设备登录，请重新登录"));
      break;
    case AccountDirectory::TokenState::valid:
      result.account = check.account;
      result.session = check.session;
      break;
  }
  return result;
}

ServiceResponse handleLogin(ServiceState& state, const ServiceRequest& request) {
  const auto body = jsonObjectBody(request);
  if (!body) return badRequest();
  const QString type = jsonText(*body, "type");
  const QString phone = jsonText(*body, "phone");

  if (type == QLatin1String("phone")) {
    if (!isValidPhone(phone)) return invalidPhone();
    // The code is consumed before the account is looked up, so an unknown number is registered
    // only after its code has matched. A code that passes here cannot be used for a second
    // sign-in.
    if (!state.accounts.consumeSmsCode(phone, jsonText(*body, "code"), state.now())) {
      return ServiceResponse::error(400, "invalid_code", QStringLiteral("验证码错误或已过期"));
    }
    const Account* account = state.accounts.accountByPhone(phone);
    return signedIn(state, account ? *account : state.accounts.registerPhone(phone));
  }
  if (type == QLatin1String("password")) {
    if (!isValidPhone(phone)) return invalidPhone();
    const Account* account = state.accounts.accountByPhone(phone);
    // An unknown number, an account without a password and a wrong password share one answer, so
    // the reply does not tell which it was.
    if (!account || !account->password || *account->password != jsonText(*body, "password")) {
      return ServiceResponse::error(400, "invalid_credentials", QStringLiteral("手机号或密码错误"));
    }
    return signedIn(state, *account);
  }
  // This type is recognised but refused with an error code of its own, while an unknown type falls
  // through to the general bad request.
  if (type == QLatin1String("huawei")) {
    return ServiceResponse::error(400, "unsupported_login_type",
                                  QStringLiteral("暂不支持该登录方式"));
  }
  return badRequest();
}

// The number needs no account yet, because handleLogin() registers it once the code comes back.
ServiceResponse handleSendSmsCode(ServiceState& state, const ServiceRequest& request) {
  const auto body = jsonObjectBody(request);
  if (!body) return badRequest();
  const QString phone = jsonText(*body, "phone");
  if (!isValidPhone(phone)) return invalidPhone();
  const std::optional<QString> code = state.accounts.issueSmsCode(phone, state.now());
  if (!code) {
    return ServiceResponse::error(429, "throttled",
                                  QStringLiteral("验证码发送过于频繁，请稍后再试"));
  }
  // The code goes to the console, when one is set, and the reply carries no body.
  if (state.console) state.console(QStringLiteral("SMS code for %1: %2").arg(phone, *code));
  return ServiceResponse::noContent();
}

ServiceResponse handleGetUser(ServiceState& state, const ServiceRequest& request) {
  const Authenticated auth = authenticate(state, request);
  if (auth.refusal) return *auth.refusal;
  return ServiceResponse::json(200, AccountDirectory::userJson(*auth.account, *auth.session));
}

ServiceResponse handleDeleteUser(ServiceState& state, const ServiceRequest& request) {
  const Authenticated auth = authenticate(state, request);
  if (auth.refusal) return *auth.refusal;
  // The id is copied first, because `auth.account` points into the directory and dangles once
  // deleteAccount() has erased the entry.
  const std::int64_t id = auth.account->id;
  state.accounts.deleteAccount(id);
  if (state.console) state.console(QStringLiteral("deleted account %1").arg(id));
  return ServiceResponse::noContent();
}

}  // namespace solvane::lesson
