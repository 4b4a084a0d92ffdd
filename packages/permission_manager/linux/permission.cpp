/*
 * Looks each number up separately, so unknown ones shorten the result, down to an empty list.
 */
#include "packages/permission_manager/linux/permission.h"

namespace solvane::permission_manager {

std::vector<Permission> permissionsFromIntArray(const std::vector<std::int64_t>& numbers) {
  std::vector<Permission> out;
  for (const std::int64_t n : numbers) {
    if (const auto p = permissionFromInt(n)) out.push_back(*p);
  }
  return out;
}

}  // namespace solvane::permission_manager
