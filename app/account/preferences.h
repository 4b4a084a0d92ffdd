#pragma once

#include "toolkit/core/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace solvane::app {

// One user's settings. Every key has a default when it is missing or null.
struct Preferences {
  static constexpr const char* kTypeName = "Preferences";

  bool physicalPttEnabled = false;
  std::int64_t pttKeyboardKeyId = 32;  // the space bar
  bool boardPressureEnabled = false;

  bool operator==(const Preferences&) const = default;
  std::string toString() const;

  static const Preferences& defaults();
  static Result<Preferences> fromJson(const nlohmann::ordered_json& json);
  nlohmann::ordered_json toJson() const;
};

}  // namespace solvane::app
