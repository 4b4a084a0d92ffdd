/*
 * Builds a sign-in request of one of three kinds and turns it into a name, a masked text or the
 * JSON body. The constructor is private, so the static functions are the way to make one from its
 * parts. The three output methods each treat the last kind as the fallback, so a fourth kind needs
 * a branch in all of them.
 */
#include "app/account/login_credentials.h"

namespace solvane::app {

LoginCredentials LoginCredentials::phone(QString phone, QString code) {
  return LoginCredentials(Phone{std::move(phone), std::move(code)});
}

LoginCredentials LoginCredentials::password(QString phone, QString password) {
  return LoginCredentials(Password{std::move(phone), std::move(password)});
}

LoginCredentials LoginCredentials::huawei(QString authorizationCode, QString idToken,
                                          QString openId, QString unionId) {
  return LoginCredentials(Huawei{std::move(authorizationCode), std::move(idToken),
                                 std::move(openId), std::move(unionId)});
}

QString LoginCredentials::type() const {
  // The index follows the order in Variant: Phone is 0, Password 1, Huawei 2. Reordering that list
  // would change the names without a compile error.
  switch (variant_.index()) {
    case 0: return QStringLiteral("phone");
    case 1: return QStringLiteral("password");
    default: return QStringLiteral("huawei");
  }
}

std::string LoginCredentials::toString() const {
  if (const auto* v = std::get_if<Phone>(&variant_)) {
    return "LoginCredentials.phone(phone: " + v->phone.toStdString() + ", code: ***)";
  }
  if (const auto* v = std::get_if<Password>(&variant_)) {
    return "LoginCredentials.password(phone: " + v->phone.toStdString() + ", password: ***)";
  }
  return "LoginCredentials.huawei(authorizationCode: ***, idToken: ***, openId: ***, "
         "unionId: ***)";
}

nlohmann::ordered_json LoginCredentials::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  if (const auto* byCode = std::get_if<Phone>(&variant_)) {
    json["phone"] = byCode->phone.toStdString();
    json["code"] = byCode->code.toStdString();
  } else if (const auto* byPassword = std::get_if<Password>(&variant_)) {
    json["phone"] = byPassword->phone.toStdString();
    json["password"] = byPassword->password.toStdString();
  } else {
    // std::get throws on another kind, but both others are ruled out above.
    const auto& h = std::get<Huawei>(variant_);
    json["authorizationCode"] = h.authorizationCode.toStdString();
    json["idToken"] = h.idToken.toStdString();
    json["openId"] = h.openId.toStdString();
    json["unionId"] = h.unionId.toStdString();
  }
  // ordered_json keeps insertion order, so "type" comes last, as in
  // {"phone":"1","code":"2","type":"phone"}.
  json["type"] = type().toStdString();
  return json;
}

}  // namespace solvane::app
