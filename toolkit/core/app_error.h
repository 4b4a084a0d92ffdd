#pragma once

#include <memory>
#include <string>

namespace solvane {

// Base of every failure that crosses a service boundary inside a Result. The text form is
// deliberate: screens show it to the pupil as it is.
class AppError {
 public:
  virtual ~AppError() = default;
  virtual std::string toString() const = 0;
};

using AppErrorPtr = std::shared_ptr<const AppError>;

// A failure without a type of its own: a parse error, an I/O error, an exception caught at a
// boundary. Its text form is "<kind>: <message>", as in "FormatException: unexpected end".
class GenericError final : public AppError {
 public:
  GenericError(std::string kind, std::string message)
      : kind_(std::move(kind)), message_(std::move(message)) {}

  const std::string& kind() const { return kind_; }
  const std::string& message() const { return message_; }
  std::string toString() const override {
    return message_.empty() ? kind_ : kind_ + ": " + message_;
  }

 private:
  std::string kind_;
  std::string message_;
};

inline AppErrorPtr makeError(std::string kind, std::string message) {
  return std::make_shared<const GenericError>(std::move(kind), std::move(message));
}

template <class E, class... Args>
AppErrorPtr makeAppError(Args&&... args) {
  return std::make_shared<const E>(std::forward<Args>(args)...);
}

}  // namespace solvane
