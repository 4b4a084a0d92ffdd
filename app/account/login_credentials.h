#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

namespace solvane::app {

// A sign-in request. Its JSON object is the body of the login call; the key "type" names the
// variant and takes no part in equality.
class LoginCredentials {
 public:
  static constexpr const char* kTypeName = "LoginCredentials";

  struct Phone {
    QString phone;
    QString code;
    bool operator==(const Phone&) const = default;
  };
  struct Password {
    QString phone;
    QString password;
    bool operator==(const Password&) const = default;
  };
  struct Huawei {
    QString authorizationCode;
    QString idToken;
    QString openId;
    QString unionId;
    bool operator==(const Huawei&) const = default;
  };
  using Variant = std::variant<Phone, Password, Huawei>;

  static LoginCredentials phone(QString phone, QString code);
  static LoginCredentials password(QString phone, QString password);
  static LoginCredentials huawei(QString authorizationCode, QString idToken, QString openId,
                                 QString unionId);

  const Variant& variant() const { return variant_; }
  QString type() const;

  bool operator==(const LoginCredentials&) const = default;
  // Secrets (code, password, tokens) are masked.
  std::string toString() const;
  nlohmann::ordered_json toJson() const;

 private:
  explicit LoginCredentials(Variant variant) : variant_(std::move(variant)) {}
  Variant variant_;
};

}  // namespace solvane::app
