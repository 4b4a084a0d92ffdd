#pragma once

#include "packages/permission_manager/shared/permission_kinds.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace solvane::permission_manager {

// The permissions of `numbers` in order, repeats kept, numbers naming none dropped.
std::vector<Permission> permissionsFromIntArray(const std::vector<std::int64_t>& numbers);

// A failure a strategy may complete a request with.
struct PermissionError {
  std::string code;
  std::optional<std::string> message;
  friend bool operator==(const PermissionError&, const PermissionError&) = default;
};

}  // namespace solvane::permission_manager
