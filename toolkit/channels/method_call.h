#pragma once

#include "toolkit/channels/channel_value.h"

#include <optional>
#include <ostream>
#include <string>

namespace solvane::channels {

// One call on a method channel: a method name (matched exactly) and its arguments
// (null when there are none).
struct MethodCall {
  std::string method;
  ChannelValue arguments;

  std::string toString() const {
    return "MethodCall(" + method + ", " + arguments.toString() + ")";
  }
  friend bool operator==(const MethodCall&, const MethodCall&) = default;
  friend std::ostream& operator<<(std::ostream& out, const MethodCall& c) {
    return out << c.toString();
  }
};

// The answer to a call: a success value, an error {code, optional message, details}, the
// not-implemented marker, or "no handler" when nothing listens on the other side.
class MethodReply {
 public:
  enum class Kind { success, error, notImplemented, noHandler };

  MethodReply() = default;  // success(null)

  static MethodReply success(ChannelValue value = {});
  static MethodReply error(std::string code, std::optional<std::string> message = std::nullopt,
                           ChannelValue details = {});
  static MethodReply notImplemented();
  static MethodReply noHandler();

  Kind kind() const { return kind_; }
  bool isSuccess() const { return kind_ == Kind::success; }
  bool isError() const { return kind_ == Kind::error; }
  bool isNotImplemented() const { return kind_ == Kind::notImplemented; }
  bool isNoHandler() const { return kind_ == Kind::noHandler; }

  const ChannelValue& value() const { return value_; }  // success: the value
  const std::string& errorCode() const { return code_; }
  const std::optional<std::string>& errorMessage() const { return message_; }
  const ChannelValue& errorDetails() const { return value_; }

  std::string toString() const;
  friend bool operator==(const MethodReply&, const MethodReply&) = default;
  friend std::ostream& operator<<(std::ostream& out, const MethodReply& r) {
    return out << r.toString();
  }

 private:
  explicit MethodReply(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::success;
  ChannelValue value_;  // the success value, or the error details
  std::string code_;
  std::optional<std::string> message_;
};

}  // namespace solvane::channels
