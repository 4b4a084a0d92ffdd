#pragma once

#include "toolkit/core/result.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace solvane::app {

// The service's error body {code, detail}; both keys are optional.
struct ApiErrorDetail {
  static constexpr const char* kTypeName = "ApiErrorDetail";

  std::optional<QString> code;
  std::optional<QString> detail;

  bool operator==(const ApiErrorDetail&) const = default;
  std::string toString() const;

  // Strict reader: an object whose "code" and "detail" are text or null.
  static Result<ApiErrorDetail> fromJson(const nlohmann::ordered_json& json);
  // Reader for the body of a failed call: none when the body is not a JSON object; a field
  // that is not text is left out, so the failure keeps its status whatever the body holds.
  static std::optional<ApiErrorDetail> fromErrorBody(const nlohmann::ordered_json& json);
  // Both keys, none written as null.
  nlohmann::ordered_json toJson() const;
};

}  // namespace solvane::app
