#pragma once

#include "toolkit/core/result.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <string>

namespace solvane::app {

// Where to upload one diagnostics object; every key is required.
struct PresignResult {
  static constexpr const char* kTypeName = "PresignResult";

  QString url;        // absolute upload address, used as given
  QString method;     // named by the service; the upload is always a PUT
  QString objectKey;  // the stored object's key, reported back to the user

  bool operator==(const PresignResult&) const = default;
  std::string toString() const;

  static Result<PresignResult> fromJson(const nlohmann::ordered_json& json);
  nlohmann::ordered_json toJson() const;
};

}  // namespace solvane::app
