#pragma once

#include "toolkit/core/app_error.h"

#include <string>

namespace solvane::whiteboard {

// A format failure of the board's JSON: text that is not JSON, or an element whose
// "runtimeType" names no variant. The store turns it into an error result and logs it.
class ElementFormatError final : public AppError {
 public:
  ElementFormatError(std::string key, std::string typeName, std::string message)
      : key_(std::move(key)), typeName_(std::move(typeName)), message_(std::move(message)) {}

  const std::string& key() const { return key_; }
  const std::string& typeName() const { return typeName_; }
  const std::string& message() const { return message_; }
  std::string toString() const override;

 private:
  std::string key_;
  std::string typeName_;
  std::string message_;
};

// A type failure of the board's JSON: a required key missing, a value of the wrong JSON type,
// too few array entries, an unknown fill-style code, a number that is not finite or out of
// range, or a picture name that is not a bare file name.
class ElementTypeError final : public AppError {
 public:
  explicit ElementTypeError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  std::string toString() const override { return "TypeError: " + message_; }

 private:
  std::string message_;
};

}  // namespace solvane::whiteboard
