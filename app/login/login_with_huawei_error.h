#pragma once

#include "toolkit/core/app_error.h"

#include <QString>

#include <string>
#include <string_view>

namespace solvane::app {

// The error codes of the Huawei account kit, in the kit's order.
enum class LoginWithHuaweiErrorCode {
  systemServiceError,
  notLoggedIn,
  unauthorized,
  invalidParameters,
  networkError,
  internalError,
  wrongFingerprint,
  userCancel,
  forbidden,
  requestRefuse,
  notSupported,
  wrongState,
  unknown,
};

// The kit's code text of a value ("USER_CANCEL").
std::string_view codeText(LoginWithHuaweiErrorCode code);
// The first value whose code text equals `code` exactly (case included); unknown when none does.
LoginWithHuaweiErrorCode loginWithHuaweiErrorCodeFromCode(std::string_view code);
// "LoginWithHuaweiErrorCode.userCancel".
std::string toString(LoginWithHuaweiErrorCode code);

// A Huawei sign-in that the platform answered with an error.
class LoginWithHuaweiException final : public AppError {
 public:
  static constexpr const char* kUnknownMessage = "An unknown error occurred.";

  LoginWithHuaweiException(LoginWithHuaweiErrorCode code, std::string message)
      : code_(code), message_(std::move(message)) {}

  LoginWithHuaweiErrorCode code() const { return code_; }
  const std::string& message() const { return message_; }
  // "LoginWithHuaweiException(code: LoginWithHuaweiErrorCode.networkError, message: …)".
  std::string toString() const override;

 private:
  LoginWithHuaweiErrorCode code_;
  std::string message_;
};

}  // namespace solvane::app
