/*
 * Defines the vocabulary of signing in and out: the events, the logout reasons, and the error for
 * a missing session token, which is an AppError and so can travel in a Result.
 */
#pragma once

#include "toolkit/core/app_error.h"

#include <optional>
#include <string>

namespace solvane::app {

enum class AuthRepositoryEvent { loggedIn, loggedOut };
enum class LogoutReason { userInitiated, kickedByOtherClient };

// "AuthRepositoryEvent.loggedIn" and so on.
std::string toString(AuthRepositoryEvent event);
// "LogoutReason.userInitiated" and so on.
std::string toString(LogoutReason reason);

// There is no usable session token.
class UnauthenticatedException final : public AppError {
 public:
  static constexpr const char* kTypeName = "UnauthenticatedException";

  explicit UnauthenticatedException(std::optional<std::string> message = std::nullopt)
      : message_(std::move(message)) {}

  const std::optional<std::string>& message() const { return message_; }
  // With no message the text ends in "null", as in "UnauthenticatedException: null"; an empty
  // message leaves nothing after the colon and space.
  std::string toString() const override {
    return std::string(kTypeName) + ": " + message_.value_or("null");
  }

 private:
  std::optional<std::string> message_;
};

}  // namespace solvane::app
