#pragma once

#include "toolkit/channels/method_call.h"
#include "toolkit/core/app_error.h"

#include <optional>
#include <string>

namespace solvane::audio_kit::client {

// A call in the wrong state ("INVALID_STATE") or an error reply of an audio channel.
class AudioKitException final : public AppError {
 public:
  static constexpr const char* kInvalidState = "INVALID_STATE";

  AudioKitException(std::string code, std::optional<std::string> message)
      : code_(std::move(code)), message_(std::move(message)) {}

  const std::string& code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }
  std::string toString() const override {
    return "AudioKitException(" + code_ + "): " + message_.value_or("null");
  }

 private:
  std::string code_;
  std::optional<std::string> message_;
};

// The other end has no implementation of a method (not implemented, or no handler at all).
class MissingPluginException final : public AppError {
 public:
  MissingPluginException(std::string method, std::string channel)
      : method_(std::move(method)), channel_(std::move(channel)) {}

  std::string toString() const override {
    return "MissingPluginException(No implementation found for method " + method_ + " on channel " +
           channel_ + ")";
  }

 private:
  std::string method_;
  std::string channel_;
};

// The error a reply stands for, or null for a success.
AppErrorPtr audioErrorOf(const channels::MethodReply& reply, const std::string& method,
                         const std::string& channel);

}  // namespace solvane::audio_kit::client
